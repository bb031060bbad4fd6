// The registry of the modules' resources, the .res file's parser and the
// platform's resource calls. What the resources hold is decoded in
// resource_decoders.cpp.
#include "device/user/resources.h"

#include <map>
#include <memory>
#include <mutex>

#include "device/core/crt.h"
#include "device/core/system.h"
#include "device/user/resource_bytes.h"

namespace device::user {
namespace {

using resource_bytes::KeyRead;
using resource_bytes::read_key;
using resource_bytes::Reader;

// A number matches only an equal number, never a string. An empty text counts as a number, which
// is why key_from refuses an empty string: it would otherwise match number 0.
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
        // The limit is tested after each digit, so `value` cannot overflow however long the text
        // is. "#129" gives 129; "#65536" is refused at its last digit.
        for (; p[i] >= u'0' && p[i] <= u'9'; ++i) {
            value = value * 10 + static_cast<unsigned>(p[i] - u'0');
            if (value > 0xFFFF) return std::nullopt;
        }
        // Refuses "#" alone and trailing characters such as "#12a", rather than treating them as
        // string names.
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
// A handle holds index + 1 in bits 0 to 19, the icon bit in bit 20 and the serial from bit 21 up.
// Module 1's entry 0 is 0x200001 as a resource and 0x300001 as an icon.
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;
constexpr std::uintptr_t kIconBit = std::uintptr_t{1} << kIndexBits;
constexpr int kSerialShift = kIndexBits + 1;

// The entries in `file` and the images in `icons` are spans into `bytes`, so `bytes` must not
// change once it has been parsed. Modules are held by pointer and stay in place while the map
// changes.
struct Module {
    std::uintptr_t serial = 0;
    std::vector<std::uint8_t> bytes;
    ResourceFile file;
    std::map<std::size_t, std::vector<IconImage>> icons;  // by group entry index
};

// The two lookup methods do not lock; the caller holds `lock` for as long as it uses the Module
// they return, since another thread could otherwise unregister it.
struct Registry {
    std::mutex lock;
    // Starts at 1, so no module has serial 0 and a small made-up handle such as 5, whose upper
    // bits are zero, finds nothing.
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
    // The index is stored plus one, so that the low bits are nonzero in every handle made here;
    // entry_of and icon_images refuse a zero there and subtract the one again.
    const std::uintptr_t value = (module.serial << kSerialShift) | (icon ? kIconBit : 0) | (index + 1);
    return reinterpret_cast<Handle>(value);
}

// The entry a resource handle names, with its module; null when unknown.
// `instance` null accepts any module (LockResource has none to name).
const ResourceEntry* entry_of(Registry& registry, const void* handle, const HINSTANCE* instance,
                              Module** owner = nullptr) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // An icon handle carries an index of the same range, so without the test of the kind bit it
    // would be taken for the resource at that index.
    if ((value & kIconBit) != 0 || (value & kIndexMask) == 0) return nullptr;
    Module* module = registry.by_serial(value >> kSerialShift);
    if (module == nullptr) return nullptr;
    // The serial found the module that made the handle; this makes sure the caller's instance is
    // registered to that same module. A null `instance` pointer skips the test, whereas a pointer
    // to a null instance does not.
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
    // One place per rank, from 0 for the device's exact language to 4 for any other. With a device
    // language of 0x0407 and entries in 0x0409 and 0x0807, the second wins: it shares the primary
    // language (rank 2), while US English is rank 3.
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
        // The first entry of a rank is kept, so file order decides between equals.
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
    // An exact match on all three parts, with no fallback to another language; the first match in
    // file order wins. The pointer refers into `entries` and holds only while that vector is
    // unchanged.
    for (const ResourceEntry& e : entries) {
        if (e.language == language && keys_match(type, e.type) && keys_match(name, e.name)) return &e;
    }
    return nullptr;
}

// Walks the entries one by one: two sizes, then the variable-length type and name, the fixed
// fields and the data. The first problem ends the parse with nothing returned, and `error` gives
// the offset of the entry it was found in, not of the faulty field.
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
        // Compared with what is left rather than by adding to `at`, so a huge stored size cannot
        // wrap around. The minimum of 8 covers the two sizes already read.
        if (header_size < 8 || header_size > bytes.size() - at) return fail("header size out of range", at);
        const std::size_t header_end = at + header_size;
        // Names are read within the header alone.
        Reader header(bytes.first(header_end), in.position());
        ResourceEntry entry;
        if (read_key(header, entry.type, false) != KeyRead::Key) return fail("bad resource type", at);
        if (read_key(header, entry.name, false) != KeyRead::Key) return fail("bad resource name", at);
        WORD flags = 0;
        // The fixed fields start on a four-byte boundary after the names and take 16 bytes. The
        // header therefore ends on a multiple of four, and so the data begins on one.
        if (!header.align4() || !header.dword(entry.data_version) || !header.word(flags) ||
            !header.word(entry.language) || !header.dword(entry.version) || !header.dword(entry.characteristics)) {
            return fail("truncated entry header", at);
        }
        entry.memory_flags = flags;
        // The stated size must equal what the fields used; otherwise the data would be taken from
        // the wrong place.
        if (header.position() != header_end) return fail("header size does not match its fields", at);
        if (data_size > bytes.size() - header_end) return fail("data runs past the end", at);
        // A view, not a copy: it stays valid only as long as the bytes passed in.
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
        // Data ending at byte 70 puts the next header at 72, and data ending at 72 adds nothing.
        // When the final padding is missing, `at` passes the size and the loop simply ends.
        at = end + ((4 - end % 4) % 4);
    }
    // Reached with `first` still set only when there were no bytes at all. A file holding just the
    // marker entry is accepted and has no entries.
    if (first) return fail("not a resource file: empty", 0);
    return file;
}

// ---- Registration ----------------------------------------------------------

bool register_module_resources(HINSTANCE instance, const unsigned char* bytes, std::size_t size) {
    if (bytes == nullptr && size != 0) return false;
    auto module = std::make_unique<Module>();
    module->bytes.assign(bytes, bytes + size);
    // Parsed from the module's own copy, not the caller's bytes, because the entries keep pointing
    // into what was parsed. All this happens before the lock is taken, so a refused file leaves
    // the registry untouched.
    auto file = parse_resource_file(module->bytes);
    // The entry count is kept below the index mask so that index + 1 fits the handle's 20 bits
    // without reaching the icon bit.
    if (!file || file->entries.size() >= kIndexMask) return false;
    module->file = std::move(*file);

    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    // A new serial for each registration, even of the same instance, is what makes handles from
    // the replaced module unknown. The assignment below destroys the old module with its bytes and
    // icon lists.
    module->serial = registry.next_serial++;
    registry.modules[instance] = std::move(module);
    return true;
}

void unregister_module_resources(HINSTANCE instance) {
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    // Frees the module's bytes, so pointers from LockResource, string views from LoadStringW and
    // spans from icon_images must no longer be used.
    registry.modules.erase(instance);
}

std::vector<IconImage> icon_images(HICON icon) {
    const auto value = reinterpret_cast<std::uintptr_t>(icon);
    if ((value & kIconBit) == 0 || (value & kIndexMask) == 0) return {};
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    Module* module = registry.by_serial(value >> kSerialShift);
    if (module == nullptr) return {};
    // Only groups that LoadIconW has already decoded are listed here; a handle with a plausible
    // index but no loaded group gives an empty result. The list is copied under the lock, though
    // its spans still refer to the module's bytes.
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
    // `pick` runs with the registry locked, and the mutex is not recursive, so it must not call
    // anything that takes the lock again, such as FindResourceW.
    const std::optional<std::size_t> index = pick(*module, *type_key, *name_key);
    return index ? device::user::make_handle<HRSRC>(*module, *index, false) : nullptr;
}

}  // namespace

HRSRC FindResourceExW(HMODULE instance, LPCWSTR type, LPCWSTR name, WORD language) {
    const auto in_language = [language](const Module& module, const ResourceKey& type_key,
                                        const ResourceKey& name_key) -> std::optional<std::size_t> {
        const ResourceEntry* found = module.file.find(type_key, name_key, language);
        if (found == nullptr) return std::nullopt;
        // The handle needs an index, which is the distance of the found entry from the start of
        // the vector.
        return static_cast<std::size_t>(found - module.file.entries.data());
    };
    return find_entry(instance, type, name, in_language);
}

HRSRC FindResourceW(HMODULE instance, LPCWSTR name, LPCWSTR type) {
    // The two platform calls take type and name in opposite orders; find_entry expects the type
    // first.
    return find_entry(instance, type, name, device::user::best_entry);
}

HGLOBAL LoadResource(HMODULE instance, HRSRC resource) {
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    if (device::user::entry_of(registry, resource, &instance) == nullptr) return nullptr;
    // Nothing is loaded, as the bytes are already in memory: the same value is returned under the
    // other type, and LockResource decodes it again.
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
    // Done before anything can fail, so a missing string leaves an empty one. With bufferMax 0 the
    // buffer is room for a pointer instead, and it is left unwritten unless the string is found.
    if (bufferMax > 0) buffer[0] = 0;
    if (id > 0xFFFF) return 0;
    Registry& registry = Registry::get();
    std::lock_guard hold(registry.lock);
    Module* module = registry.module(instance);
    if (module == nullptr) return 0;
    // Strings are stored in blocks of 16, numbered from 1. Id 100 is in block 100 / 16 + 1 = 7, at
    // slot 100 % 16 = 4. The largest id, 65535, gives block 4096, which fits a WORD.
    const auto block = device::user::best_entry(*module, device::user::number(6),
                                                device::user::number(static_cast<WORD>(id / 16 + 1)));
    if (!block) return 0;
    const auto data = module->file.entries[*block].data;
    const auto slots = device::user::resource_bytes::string_slots(data);
    if (!slots) return 0;
    const device::user::resource_bytes::Slot& slot = (*slots)[id % 16];
    if (bufferMax == 0) {
        // The platform's read-only view: a pointer to the stored characters.
        // Resource data starts on a four-byte boundary of the module's bytes,
        // so the characters are aligned for char16_t.
        const auto* text = reinterpret_cast<LPCWSTR>(data.data() + slot.offset);
        *reinterpret_cast<LPCWSTR*>(buffer) = text;
        return static_cast<int>(slot.length);
    }
    const std::u16string text = device::user::resource_bytes::slot_text(data, slot);
    // One place is kept for the terminator: with bufferMax 5, a six-character string is cut to
    // four. bufferMax is at least 1 here, since 0 returned above, so the subtraction does not go
    // negative.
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
    // Type 14 is the group, a directory of sizes and ids; the images themselves are separate
    // entries of type 3, looked up below by id.
    const auto group_index = device::user::best_entry(*module, device::user::number(14), *name_key);
    if (!group_index) return nullptr;
    // Each group is decoded once and kept under its entry index, which is also the index in the
    // handle, so loading it again does no further work. Failures are not kept.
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
            // An image that cannot be found is left out, so the list may be shorter than the
            // directory. Size and depth come from the directory entry, not from the image bytes.
            if (image != nullptr) images.push_back({e.width, e.height, e.bits_per_pixel, image->data});
        }
        if (images.empty()) return nullptr;
        module->icons.emplace(*group_index, std::move(images));
    }
    return device::user::make_handle<HICON>(*module, *group_index, true);
}
