// The decoders of the resources a .res file holds: menu bars, menus, dialog
// templates, accelerator tables, icon groups and string-table blocks, each
// from its bytes alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/user/resource_bytes.h"
#include "device/user/resources.h"

namespace device::user {

using resource_bytes::KeyRead;
using resource_bytes::read_key;
using resource_bytes::Reader;
using resource_bytes::Slot;
using resource_bytes::slot_text;
using resource_bytes::string_slots;

std::optional<MenuBarTemplate> decode_menu_bar(std::span<const std::uint8_t> data) {
    Reader in(data);
    MenuBarTemplate bar;
    WORD count = 0;
    if (!in.word(bar.menu_id) || !in.word(count)) return std::nullopt;
    // Each button takes seven 16-bit values, 14 bytes, so a count of 2 needs exactly 28 bytes
    // left. Because this check comes first, the reads in the loop cannot run short and their
    // results need no test.
    if (in.left() != std::size_t{count} * 14) return std::nullopt;
    for (WORD i = 0; i < count; ++i) {
        MenuBarButton b;
        in.short16(b.image);
        in.word(b.command);
        in.word(b.state);
        in.word(b.style);
        in.word(b.text_id);
        in.word(b.reserved);
        in.word(b.popup_index);
        bar.buttons.push_back(b);
    }
    return bar;
}

namespace {

// The recursion in read_menu_level follows the nesting of the data, so this limit bounds the stack
// that malformed input can use.
constexpr int kMaxMenuDepth = 8;

// Reads items up to and including the one flagged as the end of its level, leaving the reader just
// after it. At least one item is read, so data that stops where a level should begin is refused.
// The top level is called with depth 1; a pop-up at depth 8 would open level 9, which fails.
bool read_menu_level(Reader& in, std::vector<MenuItem>& items, int depth) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        MenuItem item;
        if (!in.word(item.flags)) return false;
        // The two kinds of item are stored differently: a pop-up has flags, text and then its own
        // items, while a command has an id between flags and text. Reading an id for a pop-up
        // would shift everything after it.
        if ((item.flags & MENU_FLAG_POPUP) != 0) {
            if (!in.string(item.text) || !read_menu_level(in, item.items, depth + 1)) return false;
        } else if (!in.word(item.command) || !in.string(item.text)) {
            return false;
        }
        // Taken before the move below, so that the item is not consulted once its contents have
        // gone into the list.
        const bool last = (item.flags & MENU_FLAG_END) != 0;
        items.push_back(std::move(item));
        if (last) return true;
    }
}

}  // namespace

std::optional<MenuTemplate> decode_menu(std::span<const std::uint8_t> data) {
    Reader in(data);
    WORD version = 0;
    WORD header_extra = 0;
    if (!in.word(version) || !in.word(header_extra) || version != 0) return std::nullopt;
    // The header states how many further bytes lie before the first item; they are stepped over
    // without being interpreted. Bytes left after the top level's last item are not examined.
    std::span<const std::uint8_t> skipped;
    if (!in.bytes(header_extra, skipped)) return std::nullopt;
    MenuTemplate menu;
    if (!read_menu_level(in, menu.items, 1)) return std::nullopt;
    return menu;
}

std::optional<DialogTemplate> decode_dialog(std::span<const std::uint8_t> data) {
    Reader in(data);
    DialogTemplate d;
    WORD count = 0;
    if (!in.dword(d.style) || !in.dword(d.ex_style)) return std::nullopt;
    // The extended layout begins with the words 1 and 0xFFFF, which read as a little-endian style
    // give 0xFFFF0001. Its later fields are arranged differently, so going on would yield nonsense
    // values.
    if ((d.style & 0xFFFF) == 0x0001 && (d.style >> 16) == 0xFFFF) return std::nullopt;  // the extended layout
    if (!in.word(count) || !in.short16(d.x) || !in.short16(d.y) || !in.short16(d.cx) || !in.short16(d.cy)) {
        return std::nullopt;
    }
    ResourceKey key;
    // Menu and class are each a lone 0, a number or a string. They have to be read in this order
    // even when absent, since their lengths vary and decide where the title starts.
    switch (read_key(in, key, true)) {
        case KeyRead::Bad: return std::nullopt;
        case KeyRead::Key: d.menu = key; break;
        case KeyRead::None: break;
    }
    switch (read_key(in, key, true)) {
        case KeyRead::Bad: return std::nullopt;
        case KeyRead::Key: d.window_class = key; break;
        case KeyRead::None: break;
    }
    if (!in.string(d.title)) return std::nullopt;
    // Point size and face are present only when the style has this flag; reading them without it
    // would consume the start of the first item.
    if ((d.style & DIALOG_STYLE_SETFONT) != 0 && (!in.word(d.point_size) || !in.string(d.face))) return std::nullopt;
    for (WORD i = 0; i < count; ++i) {
        DialogItemTemplate item;
        // Each item starts on a four-byte boundary counted from the start of the template, so one
        // that ends at byte 50 is followed by the next at byte 52. Strings and creation data have
        // varying lengths, hence the alignment on every pass.
        if (!in.align4() || !in.dword(item.style) || !in.dword(item.ex_style) || !in.short16(item.x) ||
            !in.short16(item.y) || !in.short16(item.cx) || !in.short16(item.cy) || !in.word(item.id)) {
            return std::nullopt;
        }
        // An item's class and title may both be numbers or strings; an empty
        // title is stored as a lone 0.
        if (read_key(in, item.window_class, false) != KeyRead::Key) return std::nullopt;
        if (read_key(in, item.title, true) == KeyRead::Bad) return std::nullopt;
        WORD extra = 0;
        std::span<const std::uint8_t> creation;
        if (!in.word(extra) || !in.bytes(extra, creation)) return std::nullopt;
        // Copied out, so the decoded template does not depend on the resource bytes staying alive.
        item.creation_data.assign(creation.begin(), creation.end());
        d.items.push_back(std::move(item));
    }
    return d;
}

// The table has no stored count; it follows from the size, and the end flag must agree with it. In
// 24 bytes there are three entries, and the flag is accepted on the third and nowhere else.
std::optional<std::vector<Accelerator>> decode_accelerators(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() % 8 != 0) return std::nullopt;
    Reader in(data);
    std::vector<Accelerator> table;
    const std::size_t count = data.size() / 8;
    for (std::size_t i = 0; i < count; ++i) {
        Accelerator a;
        WORD pad = 0;
        in.word(a.flags);
        in.word(a.key);
        in.word(a.command);
        // The entry's last two bytes carry nothing that is kept, but they must be consumed for the
        // next entry to start in the right place.
        in.word(pad);
        const bool last = (a.flags & ACCEL_LAST) != 0;
        if (last != (i + 1 == count)) return std::nullopt;
        a.flags = static_cast<WORD>(a.flags & ~ACCEL_LAST);
        table.push_back(a);
    }
    return table;
}

std::optional<std::vector<IconGroupEntry>> decode_icon_group(std::span<const std::uint8_t> data) {
    Reader in(data);
    WORD reserved = 0;
    WORD kind = 0;
    WORD count = 0;
    if (!in.word(reserved) || !in.word(kind) || !in.word(count)) return std::nullopt;
    // An entry is 14 bytes: four single bytes, two words, a dword and a word. With the length
    // settled here, the unchecked reads below and the indexing of `sizes` stay within the data.
    if (reserved != 0 || kind != 1 || in.left() != std::size_t{count} * 14) return std::nullopt;
    std::vector<IconGroupEntry> group;
    for (WORD i = 0; i < count; ++i) {
        std::span<const std::uint8_t> sizes;
        in.bytes(4, sizes);
        IconGroupEntry e;
        // One byte holds at most 255, so 0 stands for 256; a stored 48 stays 48. The fourth byte
        // of `sizes` is not used.
        e.width = sizes[0] == 0 ? 256 : sizes[0];
        e.height = sizes[1] == 0 ? 256 : sizes[1];
        e.colour_count = sizes[2];
        in.word(e.planes);
        in.word(e.bits_per_pixel);
        in.dword(e.bytes);
        in.word(e.icon_id);
        group.push_back(e);
    }
    return group;
}

namespace resource_bytes {

std::optional<std::vector<Slot>> string_slots(std::span<const std::uint8_t> data) {
    Reader in(data);
    std::vector<Slot> slots;
    for (int i = 0; i < 16; ++i) {
        WORD length = 0;
        std::span<const std::uint8_t> text;
        if (!in.word(length)) return std::nullopt;
        // Taken after the length word, so it points at the first character. If the first string
        // has 2 characters, its offset is 2 and the second string's is 8, after 4 bytes of text
        // and another length word.
        const std::size_t offset = in.position();
        if (!in.bytes(std::size_t{length} * 2, text)) return std::nullopt;
        slots.push_back({offset, length});
    }
    return slots;
}

// Joins the characters from single bytes, low byte first, so the data needs no particular
// alignment. There is no bounds check here: the slot must come from string_slots on the same data.
std::u16string slot_text(std::span<const std::uint8_t> data, const Slot& slot) {
    std::u16string text;
    for (std::size_t i = 0; i < slot.length; ++i) {
        const std::size_t at = slot.offset + 2 * i;
        text.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));
    }
    return text;
}

}  // namespace resource_bytes

std::optional<std::vector<std::u16string>> decode_string_block(std::span<const std::uint8_t> data) {
    const auto slots = string_slots(data);
    if (!slots) return std::nullopt;
    std::vector<std::u16string> strings;
    for (const Slot& s : *slots) strings.push_back(slot_text(data, s));
    return strings;
}

}  // namespace device::user
