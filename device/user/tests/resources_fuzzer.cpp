// Outside bytes as a .res file: parsing, registering and every call and
// decoder over what was parsed must never crash, read out of bounds or hang.
#include <cstddef>
#include <cstdint>
#include <span>

#include "device/user/resources.h"

namespace {

void decode_all(std::span<const std::uint8_t> data) {
    (void)device::user::decode_menu_bar(data);
    (void)device::user::decode_menu(data);
    (void)device::user::decode_dialog(data);
    (void)device::user::decode_accelerators(data);
    (void)device::user::decode_icon_group(data);
    (void)device::user::decode_string_block(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> input(bytes, size);
    // The raw bytes as each kind of resource data, too.
    decode_all(input);

    const auto file = device::user::parse_resource_file(input);
    if (!file) return 0;
    for (const auto& entry : file->entries) decode_all(entry.data);

    auto* module = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
    if (!device::user::register_module_resources(module, bytes, size)) __builtin_trap();
    char16_t buffer[64];
    for (UINT id = 0; id < 64; ++id) (void)LoadStringW(module, id, buffer, 64);
    // What a caller cannot name: number 0 is a null pointer, "#12" the number 12.
    auto nameable = [](const device::user::ResourceKey& key) {
        return key.is_number() ? key.id != 0 : key.text[0] != u'#';
    };
    for (const auto& entry : file->entries) {
        if (!nameable(entry.type) || !nameable(entry.name)) continue;
        // Look each entry up again by its own type and name.
        const LPCWSTR type = entry.type.is_number() ? MAKEINTRESOURCEW(entry.type.id) : entry.type.text.c_str();
        const LPCWSTR name = entry.name.is_number() ? MAKEINTRESOURCEW(entry.name.id) : entry.name.text.c_str();
        HRSRC found = FindResourceW(module, name, type);
        if (found == nullptr) __builtin_trap();
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
        decode_all({data, SizeofResource(module, found)});
        if (entry.type.is_number() && entry.type.id == 14) {
            for (const auto& image : device::user::icon_images(LoadIconW(module, name))) {
                volatile std::uint8_t sum = 0;
                for (std::uint8_t b : image.bytes) sum = static_cast<std::uint8_t>(sum + b);
            }
        }
    }
    device::user::unregister_module_resources(module);
    return 0;
}
