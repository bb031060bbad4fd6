// A module's resources: the reader of compiled resource files (.res, as GNU
// windres writes them), the decoders of the resource kinds the program
// carries, and the platform's resource calls over the modules registered
// with the device.
//
// The device has no executable image to read resources from: the program's
// build compiles its resource script into a .res file and embeds its bytes,
// and the device's main registers them for the module instance it passes to
// WinMain (device/main/win_main.h). Tests register their own bytes.
//
//   device::user::register_module_resources(instance, bytes, size);
//   HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(129), RT_DIALOG);
//   const void* dialog = LockResource(LoadResource(instance, found));
//
// Every byte read here comes from outside: every length, offset and count is
// checked, and malformed input is refused (nullopt, null, 0), never trusted.
//
// Owner: the process. The registered modules are the process's (the program
// has one module, registered before WinMain and kept until the process
// ends), so they outlive any window system; one registry under its own lock.
//
// Threads: every call may come from any thread. Registered bytes are copied;
// the pointers and handles handed out (HRSRC, HGLOBAL, LockResource's data,
// HICON) stay valid until the module is unregistered or registered again,
// and the data they point to is read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/core/module.h"
#include "device/core/types.h"

// A resource type or name is either a 16-bit number carried in a pointer's
// low bits (MAKEINTRESOURCEW) or a terminated string. String names and types
// are compared without regard to case; "#123" is the number 123.
#define MAKEINTRESOURCEW(id) (reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)

#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

constexpr LANGID LANG_NEUTRAL_ID = 0x0000;

// The resource of that name and type in the module, in the best language it
// has: the device's language (GetSystemDefaultLangID), then the neutral
// language, then another variant of the device's language, then US English,
// then the first one listed. Null when the module has no such resource.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The same in exactly that language.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// A handle to the resource's data; null for a resource of another module.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The data itself (read-only), or null for a null or unknown handle.
void* LockResource(HGLOBAL data);
// The data's length in bytes; 0 for an unknown resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Copies string `id` of the module's string table into `buffer`: at most
// bufferMax - 1 characters and a terminator. Returns the characters copied
// without the terminator; 0 when the string is missing or empty (the buffer
// then holds an empty string), or the buffer is null. bufferMax 0 writes a read-only pointer to the string
// itself (not terminated) into the buffer, which must then hold an LPCWSTR,
// and returns the string's length.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax);

// The module's icon group `name`, as a handle that names it (the window
// system draws from it; device::user::icon_images). Loading the same group
// again gives the same handle; it needs no destroying. Null when the group
// is missing or malformed, or when none of its images is there, and for a
// null module (the platform's own icons are not provided).
HICON LoadIconW(HINSTANCE module, LPCWSTR name);

namespace device::user {

// ---- Registration ---------------------------------------------------------

// Makes the resources of a .res file the module's (a copy of the bytes),
// replacing any the module had: every handle of the earlier ones becomes
// unknown. False, and the module keeps what it had, when the bytes are not a
// well-formed .res file.
[[nodiscard]] bool register_module_resources(HINSTANCE module, const unsigned char* bytes, std::size_t size);
// Forgets the module's resources (no-op when it has none).
void unregister_module_resources(HINSTANCE module);

// ---- The .res file --------------------------------------------------------

// A type or name: a number when `text` is empty, else the string as stored.
struct ResourceKey {
    WORD id = 0;
    std::u16string text;

    bool is_number() const { return text.empty(); }
    friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};

struct ResourceEntry {
    ResourceKey type;
    ResourceKey name;
    WORD language = 0;
    WORD memory_flags = 0;
    DWORD data_version = 0;
    DWORD version = 0;
    DWORD characteristics = 0;
    std::span<const std::uint8_t> data;  // into the file's bytes
};

// The entries of a .res file, in file order; the leading empty entry that
// marks the format is not listed. The entries' data points into the bytes
// given to parse, which must outlive the result.
struct ResourceFile {
    std::vector<ResourceEntry> entries;

    // The entry of that type, name and language, or null.
    const ResourceEntry* find(const ResourceKey& type, const ResourceKey& name, WORD language) const;
};

// Refuses (with a reason in `error` when given) anything that is not a
// sequence of complete, well-formed entries: a header or data running past
// the end, a header size that does not match its fields, an unterminated
// name, a first entry that is not the empty marker entry.
[[nodiscard]] std::optional<ResourceFile> parse_resource_file(std::span<const std::uint8_t> bytes,
                                                              std::string* error = nullptr);

// ---- Decoders of resource kinds -------------------------------------------
// Each takes a resource's data and refuses anything short, overlong where the
// layout fixes the length, or inconsistent.

// The shell's menu-bar data (raw data of 16-bit values): the menu that
// holds the pop-ups, then per button its image, command, state, style, text
// string, a reserved value and the pop-up's index in that menu.
struct MenuBarButton {
    std::int16_t image = 0;  // -2: text only
    WORD command = 0;
    WORD state = 0;
    WORD style = 0;
    WORD text_id = 0;
    WORD reserved = 0;
    WORD popup_index = 0;  // 0xFFFF: none
};
struct MenuBarTemplate {
    WORD menu_id = 0;
    std::vector<MenuBarButton> buttons;
};
// The data must be exactly the header and the buttons it counts.
[[nodiscard]] std::optional<MenuBarTemplate> decode_menu_bar(std::span<const std::uint8_t> data);

constexpr WORD MENU_FLAG_GRAYED = 0x0001;
constexpr WORD MENU_FLAG_DISABLED = 0x0002;
constexpr WORD MENU_FLAG_CHECKED = 0x0008;
constexpr WORD MENU_FLAG_POPUP = 0x0010;
constexpr WORD MENU_FLAG_END = 0x0080;  // the last item of its level

// A menu template (the classic layout): items, each a command or a pop-up
// with items of its own. A separator is an item with no text and command 0.
struct MenuItem {
    WORD flags = 0;   // as stored, MENU_FLAG_END included
    WORD command = 0;  // 0 for a pop-up
    std::u16string text;
    std::vector<MenuItem> items;  // a pop-up's
};
struct MenuTemplate {
    std::vector<MenuItem> items;
};
// A menu has at most 8 levels, the top one included.
[[nodiscard]] std::optional<MenuTemplate> decode_menu(std::span<const std::uint8_t> data);

// A dialog template (the classic layout; the extended one is refused).
struct DialogItemTemplate {
    DWORD style = 0;
    DWORD ex_style = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t cx = 0;
    std::int16_t cy = 0;
    WORD id = 0;
    ResourceKey window_class;  // a number is a predefined class (0x0080 button ...)
    ResourceKey title;
    std::vector<std::uint8_t> creation_data;
};
struct DialogTemplate {
    DWORD style = 0;
    DWORD ex_style = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t cx = 0;
    std::int16_t cy = 0;
    std::optional<ResourceKey> menu;          // none when absent
    std::optional<ResourceKey> window_class;  // none: the default dialog class
    std::u16string title;
    WORD point_size = 0;  // with DS_SETFONT only
    std::u16string face;
    std::vector<DialogItemTemplate> items;
};
constexpr DWORD DIALOG_STYLE_SETFONT = 0x40;
[[nodiscard]] std::optional<DialogTemplate> decode_dialog(std::span<const std::uint8_t> data);

constexpr WORD ACCEL_VIRTKEY = 0x01;
constexpr WORD ACCEL_NOINVERT = 0x02;
constexpr WORD ACCEL_SHIFT = 0x04;
constexpr WORD ACCEL_CONTROL = 0x08;
constexpr WORD ACCEL_ALT = 0x10;
constexpr WORD ACCEL_LAST = 0x80;

struct Accelerator {
    WORD flags = 0;  // without ACCEL_LAST
    WORD key = 0;
    WORD command = 0;
};
// 8-byte entries; the last one, and only it, carries ACCEL_LAST.
[[nodiscard]] std::optional<std::vector<Accelerator>> decode_accelerators(std::span<const std::uint8_t> data);

// An icon group's directory: which icon resources hold its images.
struct IconGroupEntry {
    int width = 0;  // a stored 0 is 256
    int height = 0;
    BYTE colour_count = 0;  // 0 for 256 colours and more
    WORD planes = 0;
    WORD bits_per_pixel = 0;
    DWORD bytes = 0;
    WORD icon_id = 0;  // the RT_ICON resource of the image
};
[[nodiscard]] std::optional<std::vector<IconGroupEntry>> decode_icon_group(std::span<const std::uint8_t> data);

// The string slots of a string table block (block n holds ids (n-1)*16 to
// (n-1)*16 + 15): 16 strings, empty ones included. Refuses a block shorter
// than its slots say.
[[nodiscard]] std::optional<std::vector<std::u16string>> decode_string_block(std::span<const std::uint8_t> data);

// ---- Icons ----------------------------------------------------------------

struct IconImage {
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    std::span<const std::uint8_t> bytes;  // the image as in an icon file
};
// The images of an icon from LoadIconW, in the group's order; empty for an
// unknown handle. The bytes stay valid while the module stays registered.
std::vector<IconImage> icon_images(HICON icon);

}  // namespace device::user
