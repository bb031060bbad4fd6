#include "device/user/resources.h"

#include <map>
#include <memory>
#include <mutex>

#include "device/core/crt.h"
#include "device/core/system.h"

namespace device::user {
namespace {

// A cursor over outside bytes: every read says whether it fitted.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}

    std::size_t position() const { return at_; }
    std::size_t left() const { return at_ <= bytes_.size() ? bytes_.size() - at_ : 0; }

    bool word(WORD& out) {
        if (left() < 2) return false;
        out = static_cast<WORD>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool dword(DWORD& out) {
        WORD low = 0;
        WORD high = 0;
        if (left() < 4) return false;
        word(low);
        word(high);
        out = static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
        return true;
    }
    bool short16(std::int16_t& out) {
        WORD w = 0;
        if (!word(w)) return false;
        out = static_cast<std::int16_t>(w);
        return true;
    }
    // UTF-16 units up to a terminating 0, which is consumed.
    bool string(std::u16string& out) {
        out.clear();
        for (;;) {
            WORD unit = 0;
            if (!word(unit)) return false;
            if (unit == 0) return true;
            out.push_back(static_cast<char16_t>(unit));
        }
    }
    bool bytes(std::size_t count, std::span<const std::uint8_t>& out) {
        if (left() < count) return false;
        out = bytes_.subspan(at_, count);
        at_ += count;
        return true;
    }
    // Skips to the next multiple of four from the start of the bytes.
    bool align4() {
        const std::size_t next = (at_ + 3) & ~std::size_t{3};
        if (next > bytes_.size()) return false;
        at_ = next;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

// A type or name in a .res header, or a sz_Or_Ord of a template: 0xFFFF and
// a number, or a terminated string. `allow_none` takes a lone 0 as absent.
enum class KeyRead { Bad, None, Key };
KeyRead read_key(Reader& in, ResourceKey& key, bool allow_none) {
    WORD first = 0;
    if (!in.word(first)) return KeyRead::Bad;
    key = ResourceKey{};
    if (first == 0xFFFF) return in.word(key.id) ? KeyRead::Key : KeyRead::Bad;
    if (first == 0) return allow_none ? KeyRead::None : KeyRead::Bad;
    key.text.push_back(static_cast<char16_t>(first));
    std::u16string rest;
    if (!in.string(rest)) return KeyRead::Bad;
    key.text += rest;
    return KeyRead::Key;
}

bool keys_match(const ResourceKey& wanted, const ResourceKey& stored) {
    if (wanted.is_number() || stored.is_number()) {
        return wanted.is_number() && stored.is_number() && wanted.id == stored.id;
    }
    return _wcsicmp(wanted.text.c_str(), stored.text.c_str()) == 0;
}

// The key a caller means by an LPCWSTR; nullopt for one that names nothing
// (null, an empty string, "#" with no number).
std::optional<ResourceKey> key_from(LPCWSTR p) {
    if (p == nullptr) return std::nullopt;
    ResourceKey key;
    if (IS_INTRESOURCE(p)) {
        key.id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(p));
        return key;
    }
    if (p[0] == u'#') {
        unsigned value = 0;
        std::size_t i = 1;
        for (; p[i] >= u'0' && p[i] <= u'9'; ++i) {
            value = value * 10 + static_cast<unsigned>(p[i] - u'0');
            if (value > 0xFFFF) return std::nullopt;
        }
        if (i == 1 || p[i] != 0) return std::nullopt;
        key.id = static_cast<WORD>(value);
        return key;
    }
    key.text = p;
    if (key.text.empty()) return std::nullopt;
    return key;
}

ResourceKey number(WORD id) {
    ResourceKey key;
    key.id = id;
    return key;
}

// ---- The registry ----------------------------------------------------------
//
// Handles are numbers, not pointers: a module's serial, a kind bit and an
// index, so that a stale or made-up handle is simply not found.

constexpr int kIndexBits = 20;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
constexpr std::uintptr_t kIconBit = std::uintptr_t{1} << kIndexBits;
constexpr int kSerialShift = kIndexBits + 1;

struct Module {
    std::uintptr_t serial = 0;
    std::vector<std::uint8_t> bytes;
    ResourceFile file;
    std::map<std::size_t, std::vector<IconImage>> icons;  // by group entry index
};

struct Registry {
    std::mutex lock;
    std::uintptr_t next_serial = 1;
    std::map<HINSTANCE, std::unique_ptr<Module>> modules;

    static Registry& get() {
        static Registry registry;
        return registry;
    }

    Module* module(HINSTANCE instance) {
        auto it = modules.find(instance);
        return it == modules.end() ? nullptr : it->second.get();
    }
    Module* by_serial(std::uintptr_t serial) {
        for (auto& [instance, module] : modules) {
            if (module->serial == serial) return module.get();
        }
        return nullptr;
    }
};

template <typename Handle>
Handle make_handle(const Module& module, std::size_t index, bool icon) {
    const std::uintptr_t value = (module.serial << kSerialShift) | (icon ? kIconBit : 0) | (index + 1);
    return reinterpret_cast<Handle>(value);
}

// The entry a resource handle names, with its module; null when unknown.
// `instance` null accepts any module (LockResource has none to name).
const ResourceEntry* entry_of(Registry& registry, const void* handle, const HINSTANCE* instance,
                              Module** owner = nullptr) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value & kIconBit) != 0 || (value & kIndexMask) == 0) return nullptr;
    Module* module = registry.by_serial(value >> kSerialShift);
    if (module == nullptr) return nullptr;
    if (instance != nullptr && registry.module(*instance) != module) return nullptr;
    const std::size_t index = (value & kIndexMask) - 1;
    if (index >= module->file.entries.size()) return nullptr;
    if (owner) *owner = module;
    return &module->file.entries[index];
}

// The index of the best entry of that type and name by the language order of
// FindResourceW, or nullopt.
std::optional<std::size_t> best_entry(const Module& module, const ResourceKey& type, const ResourceKey& name) {
    const LANGID device = GetSystemDefaultLangID();
    std::optional<std::size_t> ranked[5];
    const auto& entries = module.file.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ResourceEntry& e = entries[i];
        if (!keys_match(type, e.type) || !keys_match(name, e.name)) continue;
        int rank = 4;
        if (e.language == device) {
            rank = 0;
        } else if (e.language == LANG_NEUTRAL_ID) {
            rank = 1;
        } else if (PRIMARYLANGID(e.language) == PRIMARYLANGID(device)) {
            rank = 2;
        } else if (e.language == 0x0409) {
            rank = 3;
        }
        if (!ranked[rank]) ranked[rank] = i;
    }
    for (const auto& r : ranked) {
        if (r) return r;
    }
    return std::nullopt;
}

}  // namespace

// ---- The .res file ---------------------------------------------------------

const ResourceEntry* ResourceFile::find(const ResourceKey& type, const ResourceKey& name, WORD language) const {
    for (const ResourceEntry& e : entries) {
        if (e.language == language && keys_match(type, e.type) && keys_match(name, e.name)) return &e;
    }
    return nullptr;
}

std::optional<ResourceFile> parse_resource_file(std::span<const std::uint8_t> bytes, std::string* error) {
    auto fail = [error](const char* why, std::size_t at) -> std::optional<ResourceFile> {
        if (error) *error = std::string(why) + " (at byte " + std::to_string(at) + ")";
        return std::nullopt;
    };
    ResourceFile file;
    std::size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
        Reader in(bytes, at);
        DWORD data_size = 0;
        DWORD header_size = 0;
        if (!in.dword(data_size) || !in.dword(header_size)) return fail("truncated entry header", at);
        if (header_size < 8 || header_size > bytes.size() - at) return fail("header size out of range", at);
        const std::size_t header_end = at + header_size;
        // Names are read within the header alone.
        Reader header(bytes.first(header_end), in.position());
        ResourceEntry entry;
        if (read_key(header, entry.type, false) != KeyRead::Key) return fail("bad resource type", at);
        if (read_key(header, entry.name, false) != KeyRead::Key) return fail("bad resource name", at);
        WORD flags = 0;
        if (!header.align4() || !header.dword(entry.data_version) || !header.word(flags) ||
            !header.word(entry.language) || !header.dword(entry.version) || !header.dword(entry.characteristics)) {
            return fail("truncated entry header", at);
        }
        entry.memory_flags = flags;
        if (header.position() != header_end) return fail("header size does not match its fields", at);
        if (data_size > bytes.size() - header_end) return fail("data runs past the end", at);
        entry.data = bytes.subspan(header_end, data_size);
        if (first) {
            // The marker entry that opens every .res file: no data, type 0, name 0.
            if (data_size != 0 || !entry.type.is_number() || entry.type.id != 0 || !entry.name.is_number() ||
                entry.name.id != 0) {
                return fail("not a resource file: the empty first entry is missing", at);
            }
            first = false;
        } else {
            file.entries.push_back(std::move(entry));
        }
        // The next header starts on a four-byte boundary; the last entry's
        // padding may be missing.
        const std::size_t end = header_end + data_size;
        at = end + ((4 - end % 4) % 4);
    }
    if (first) return fail("not a resource file: empty", 0);
    return file;
}

// ---- Decoders --------------------------------------------------------------

std::optional<MenuBarTemplate> decode_menu_bar(std::span<const std::uint8_t> data) {
    Reader in(data);
    MenuBarTemplate bar;
    WORD count = 0;
    if (!in.word(bar.menu_id) || !in.word(count)) return std::nullopt;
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

constexpr int kMaxMenuDepth = 8;

bool read_menu_level(Reader& in, std::vector<MenuItem>& items, int depth) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        MenuItem item;
        if (!in.word(item.flags)) return false;
        if ((item.flags & MENU_FLAG_POPUP) != 0) {
            if (!in.string(item.text) || !read_menu_level(in, item.items, depth + 1)) return false;
        } else if (!in.word(item.command) || !in.string(item.text)) {
            return false;
        }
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
    if ((d.style & 0xFFFF) == 0x0001 && (d.style >> 16) == 0xFFFF) return std::nullopt;  // the extended layout
    if (!in.word(count) || !in.short16(d.x) || !in.short16(d.y) || !in.short16(d.cx) || !in.short16(d.cy)) {
        return std::nullopt;
    }
    ResourceKey key;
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
    if ((d.style & DIALOG_STYLE_SETFONT) != 0 && (!in.word(d.point_size) || !in.string(d.face))) return std::nullopt;
    for (WORD i = 0; i < count; ++i) {
        DialogItemTemplate item;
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
        item.creation_data.assign(creation.begin(), creation.end());
        d.items.push_back(std::move(item));
    }
    return d;
}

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
    if (reserved != 0 || kind != 1 || in.left() != std::size_t{count} * 14) return std::nullopt;
    std::vector<IconGroupEntry> group;
    for (WORD i = 0; i < count; ++i) {
        std::span<const std::uint8_t> sizes;
        in.bytes(4, sizes);
        IconGroupEntry e;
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

namespace {

struct Slot {
    std::size_t offset = 0;  // of the first character, in bytes
    std::size_t length = 0;  // in characters
};

std::optional<std::vector<Slot>> string_slots(std::span<const std::uint8_t> data) {
    Reader in(data);
    std::vector<Slot> slots;
    for (int i = 0; i < 16; ++i) {
        WORD length = 0;
        std::span<const std::uint8_t> text;
        if (!in.word(length)) return std::nullopt;
        const std::size_t offset = in.position();
        if (!in.bytes(std::size_t{length} * 2, text)) return std::nullopt;
        slots.push_back({offset, length});
    }
    return slots;
}

std::u16string slot_text(std::span<const std::uint8_t> data, const Slot& slot) {
    std::u16string text;
    for (std::size_t i = 0; i < slot.length; ++i) {
        const std::size_t at = slot.offset + 2 * i;
        text.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));
    }
    return text;
}

}  // namespace

std::optional<std::vector<std::u16string>> decode_string_block(std::span<const std::uint8_t> data) {
    const auto slots = string_slots(data);
    if (!slots) return std::nullopt;
    std::vector<std::u16string> strings;
    for (const Slot& s : *slots) strings.push_back(slot_text(data, s));
    return strings;
}

// ---- Registration ----------------------------------------------------------

bool register_module_resources(HINSTANCE instance, const unsigned char* bytes, std::size_t size) {
    if (bytes == nullptr && size != 0) return false;
    auto module = std::make_unique<Module>();
    module->bytes.assign(bytes, bytes + size);
    auto file = parse_resource_file(module->bytes);
    if (!file || file->entries.size() >= kIndexMask) return false;
    module->file = std::move(*file);

    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    module->serial = registry.next_serial++;
    registry.modules[instance] = std::move(module);
    return true;
}

void unregister_module_resources(HINSTANCE instance) {
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    registry.modules.erase(instance);
}

std::vector<IconImage> icon_images(HICON icon) {
    const auto value = reinterpret_cast<std::uintptr_t>(icon);
    if ((value & kIconBit) == 0 || (value & kIndexMask) == 0) return {};
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    Module* module = registry.by_serial(value >> kSerialShift);
    if (module == nullptr) return {};
    auto it = module->icons.find((value & kIndexMask) - 1);
    return it == module->icons.end() ? std::vector<IconImage>{} : it->second;
}

}  // namespace device::user

// ---- The platform calls ------------------------------------------------------

using device::user::Module;
using device::user::Registry;
using device::user::ResourceEntry;
using device::user::ResourceKey;

namespace {

// The handle of the entry that `pick` chooses (its index, or none) among the
// resources of `instance`, given the type and name keys; null when either
// name is malformed, the module is unknown or nothing is chosen.
template <typename Pick>
HRSRC find_entry(HMODULE instance, LPCWSTR type, LPCWSTR name, Pick pick) {
    const auto type_key = device::user::key_from(type);
    const auto name_key = device::user::key_from(name);
    if (!type_key || !name_key) return nullptr;
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    Module* module = registry.module(instance);
    if (module == nullptr) return nullptr;
    const std::optional<std::size_t> index = pick(*module, *type_key, *name_key);
    return index ? device::user::make_handle<HRSRC>(*module, *index, false) : nullptr;
}

}  // namespace

HRSRC FindResourceExW(HMODULE instance, LPCWSTR type, LPCWSTR name, WORD language) {
    const auto in_language = [language](const Module& module, const ResourceKey& type_key,
                                        const ResourceKey& name_key) -> std::optional<std::size_t> {
        const ResourceEntry* found = module.file.find(type_key, name_key, language);
        if (found == nullptr) return std::nullopt;
        return static_cast<std::size_t>(found - module.file.entries.data());
    };
    return find_entry(instance, type, name, in_language);
}

HRSRC FindResourceW(HMODULE instance, LPCWSTR name, LPCWSTR type) {
    return find_entry(instance, type, name, device::user::best_entry);
}

HGLOBAL LoadResource(HMODULE instance, HRSRC resource) {
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    if (device::user::entry_of(registry, resource, &instance) == nullptr) return nullptr;
    return reinterpret_cast<HGLOBAL>(resource);
}

void* LockResource(HGLOBAL data) {
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    const ResourceEntry* entry = device::user::entry_of(registry, data, nullptr);
    if (entry == nullptr) return nullptr;
    // The module owns the bytes; callers read them through this pointer only.
    return const_cast<std::uint8_t*>(entry->data.data());
}

DWORD SizeofResource(HMODULE instance, HRSRC resource) {
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    const ResourceEntry* entry = device::user::entry_of(registry, resource, &instance);
    return entry ? static_cast<DWORD>(entry->data.size()) : 0;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax < 0) return 0;
    if (bufferMax > 0) buffer[0] = 0;
    if (id > 0xFFFF) return 0;
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    Module* module = registry.module(instance);
    if (module == nullptr) return 0;
    const auto block = device::user::best_entry(*module, device::user::number(6),
                                                device::user::number(static_cast<WORD>(id / 16 + 1)));
    if (!block) return 0;
    const auto data = module->file.entries[*block].data;
    const auto slots = device::user::string_slots(data);
    if (!slots) return 0;
    const device::user::Slot& slot = (*slots)[id % 16];
    if (bufferMax == 0) {
        // The platform's read-only view: a pointer to the stored characters.
        // Resource data starts on a four-byte boundary of the module's bytes,
        // so the characters are aligned for char16_t.
        const auto* text = reinterpret_cast<LPCWSTR>(data.data() + slot.offset);
        *reinterpret_cast<LPCWSTR*>(buffer) = text;
        return static_cast<int>(slot.length);
    }
    const std::u16string text = device::user::slot_text(data, slot);
    const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(bufferMax - 1));
    text.copy(buffer, copied);
    buffer[copied] = 0;
    return static_cast<int>(copied);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    const auto name_key = device::user::key_from(name);
    if (instance == nullptr || !name_key) return nullptr;
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    Module* module = registry.module(instance);
    if (module == nullptr) return nullptr;
    const auto group_index = device::user::best_entry(*module, device::user::number(14), *name_key);
    if (!group_index) return nullptr;
    if (!module->icons.contains(*group_index)) {
        const ResourceEntry& group_entry = module->file.entries[*group_index];
        const auto group = device::user::decode_icon_group(group_entry.data);
        if (!group) return nullptr;
        std::vector<device::user::IconImage> images;
        for (const auto& e : *group) {
            const device::user::ResourceKey icon_type = device::user::number(3);
            const device::user::ResourceKey icon_name = device::user::number(e.icon_id);
            // The image in the group's own language first.
            const ResourceEntry* image = module->file.find(icon_type, icon_name, group_entry.language);
            if (image == nullptr) {
                const auto any = device::user::best_entry(*module, icon_type, icon_name);
                if (any) image = &module->file.entries[*any];
            }
            if (image != nullptr) images.push_back({e.width, e.height, e.bits_per_pixel, image->data});
        }
        if (images.empty()) return nullptr;
        module->icons.emplace(*group_index, std::move(images));
    }
    return device::user::make_handle<HICON>(*module, *group_index, true);
}
