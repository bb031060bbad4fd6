// The shell's tests' fixture: a hand-made .res file like the program's (a
// QUIT and MENU bar, the menu, the strings), a main window that makes its bar
// at WM_CREATE and records what it hears, a dialog and a child class, screen
// readers, and ShellTest, which owns the device, the classes and the module.
// Test-only; included by the shell's tests and the chat window's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/shell/shell.h"
#include "device/shell/shell_device.h"
#include "device/testing/windows.h"
#include "device/user/message_box.h"
#include "device/user/resources.h"
#include "device/user/user.h"
#include "device/user/window_system.h"

namespace shell_test {

using device::backend::HeadlessDevice;

constexpr WORD kQuit = 40000;
constexpr WORD kMenu = 40001;
constexpr WORD kAbout = 40002;
constexpr WORD kHelp = 32771;
constexpr int kF1 = VK_F1;
constexpr int kF2 = VK_F2;

// The test window's own colour, so that what the shell draws over it shows.
constexpr COLORREF kMainColour = RGB(0xC8, 0xE6, 0xC8);
constexpr std::uint32_t kMainPixel = 0x00C8E6C8;
constexpr std::uint32_t kBarPixel = 0x00212121;
constexpr std::uint32_t kNavigationPixel = 0x001C3F94;

// ---- A hand-made .res file ----------------------------------------------------

class ResBuilder {
public:
    ResBuilder() { entry(0, 0, {}, 0); }  // the empty entry that marks the format

    ResBuilder& entry(WORD type, WORD name, const std::vector<std::uint8_t>& data, WORD language = 0x0409) {
        put32(static_cast<std::uint32_t>(data.size()));
        put32(32);
        put16(0xFFFF);
        put16(type);
        put16(0xFFFF);
        put16(name);
        put32(0);
        put16(0x1030);
        put16(language);
        put32(0);
        put32(0);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        while (bytes_.size() % 4) bytes_.push_back(0);
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void put16(WORD v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void put32(std::uint32_t v) {
        put16(static_cast<WORD>(v));
        put16(static_cast<WORD>(v >> 16));
    }
    std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> words(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

inline void append_text(std::vector<std::uint8_t>& out, std::u16string_view text, bool terminate) {
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (terminate) out.insert(out.end(), {0, 0});
}

// The program's menu bar: QUIT (40000) and the drop-down MENU (40001) whose
// pop-up is the first of menu 102; the 32 bytes the resource compiler makes.
inline std::vector<std::uint8_t> menu_bar_data(int popup_index = 0) {
    return words({102, 2, -2, kQuit, 4, 0x10, 103, 0, 0xFFFF, -2, kMenu, 4, 0x18, 104, 0, popup_index});
}

// Menu 102: POPUP "MENU" { "&Help" 32771, "&About" 40002 }.
inline std::vector<std::uint8_t> menu_data() {
    std::vector<std::uint8_t> out = words({0, 0, 0x90});
    append_text(out, u"MENU", true);
    auto help = words({0, kHelp});
    out.insert(out.end(), help.begin(), help.end());
    append_text(out, u"&Help", true);
    auto about = words({0x80, kAbout});
    out.insert(out.end(), about.begin(), about.end());
    append_text(out, u"&About", true);
    return out;
}

// String block 7 (ids 96 to 111) with 103 "QUIT" and 104 "MENU".
inline std::vector<std::uint8_t> strings_data() {
    std::vector<std::uint8_t> out;
    for (int id = 96; id < 112; ++id) {
        const std::u16string text = id == 103 ? u"QUIT" : id == 104 ? u"MENU" : u"";
        auto length = words({static_cast<int>(text.size())});
        out.insert(out.end(), length.begin(), length.end());
        append_text(out, text, false);
    }
    return out;
}

inline std::vector<std::uint8_t> program_like_res() {
    ResBuilder res;
    res.entry(10, 102, menu_bar_data()).entry(4, 102, menu_data()).entry(6, 7, strings_data());
    return res.bytes();
}

// ---- The test's main window ----------------------------------------------------

inline HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x5A0000});

inline std::vector<WORD> commands;         // WM_COMMAND's low words, as the main window got them
inline std::vector<UINT> main_taps;        // WM_LBUTTONUP of the main window
inline std::vector<int> child_key_ups;     // WM_KEYUP of the main window's child
inline std::u16string child_chars;         // WM_CHAR of the main window's child
inline bool make_bar_at_create = true;
inline bool quit_closes = false;  // Quit closes the window, as the program's does
inline HWND created_bar = nullptr;
inline SHACTIVATEINFO activation{};

inline LRESULT MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_CREATE:
            if (make_bar_at_create) {
                SHMENUBARINFO info{};
                info.cbSize = 36;
                info.hwndParent = w;
                info.nToolBarId = 102;
                info.hInstRes = kModule;
                created_bar = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
            }
            return 0;
        case WM_COMMAND:
            commands.push_back(LOWORD(wp));
            if (quit_closes && LOWORD(wp) == kQuit) SendMessageW(w, WM_CLOSE, 0, 0);
            return 0;
        case WM_ACTIVATE: SHHandleWMActivate(w, wp, lp, &activation, 0); return 0;
        case WM_SETTINGCHANGE: SHHandleWMSettingChange(w, wp, lp, &activation); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONUP: main_taps.push_back(m); return 0;
        case WM_PAINT: device::testing::paint_client(w, kMainColour); return 0;
        default: return DefWindowProcW(w, m, wp, lp);
    }
}

// A dialog's procedure that knows nothing of the shell.
inline LRESULT DialogProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND) commands.push_back(LOWORD(wp));
    if (m == WM_PAINT || m == WM_ERASEBKGND) return MainProc(w, m, wp, lp);
    return DefWindowProcW(w, m, wp, lp);
}

inline LRESULT ChildProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_KEYUP) child_key_ups.push_back(static_cast<int>(wp));
    if (m == WM_CHAR) child_chars.push_back(static_cast<char16_t>(wp));
    if (m == WM_PAINT || m == WM_ERASEBKGND) return MainProc(w, m, wp, lp);
    return DefWindowProcW(w, m, wp, lp);
}

inline void register_test_classes() {
    device::testing::register_class(u"ShellTestMain", MainProc);
    device::testing::register_class(u"ShellTestChild", ChildProc);
    device::testing::register_class(u"ShellTestDialog", DialogProc);
}

// The program's way: visible, placed by default, the bar made at WM_CREATE.
inline HWND create_main(LPCWSTR title = u"VARN Engine") {
    return device::testing::default_window(u"ShellTestMain", title, WS_VISIBLE, kModule);
}

inline RECT window_rect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

inline std::string describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

inline bool bright(std::uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0; }
inline bool dark(std::uint32_t p) { return ((p >> 16) & 0xFF) < 0x70 && ((p >> 8) & 0xFF) < 0x70 && (p & 0xFF) < 0x70; }

// The presented screen, read once (HeadlessDevice::pixel copies the frame).
class Frame {
public:
    explicit Frame(HeadlessDevice& device) : pixels_(device.host().frame()), width_(device.host().frame_width()) {}
    std::uint32_t at(LONG x, LONG y) const {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    }

private:
    std::vector<std::uint32_t> pixels_;
    int width_;
};

template <typename Test>
inline int count_pixels(HeadlessDevice& device, RECT area, Test test) {
    const Frame frame(device);
    int n = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) n += test(frame.at(x, y)) ? 1 : 0;
    return n;
}

// The rightmost column in `area` with a pixel that passes `test`, or -1.
template <typename Test>
inline int rightmost(HeadlessDevice& device, RECT area, Test test) {
    const Frame frame(device);
    for (LONG x = area.right - 1; x >= area.left; --x)
        for (LONG y = area.top; y < area.bottom; ++y)
            if (test(frame.at(x, y))) return x;
    return -1;
}

inline void save_screen(const HeadlessDevice& device, const char* name) {
    if (const char* folder = std::getenv("VARN_SCREENSHOT_DIR")) {
        EXPECT_TRUE(device.write_png(std::string(folder) + "/" + name));
    }
}

// The shell's tests: a headless device of their own with the test's window
// classes registered, and the program-like resources of kModule.
class ShellTest : public ::testing::Test {
protected:
    // A new device (the previous one goes first) with the test's classes.
    HeadlessDevice& start(device::user::ScreenSize screen = {240, 320}) {
        device_.reset();
        device_.emplace(screen);
        register_test_classes();
        return *device_;
    }

    void SetUp() override {
        commands.clear();
        main_taps.clear();
        child_key_ups.clear();
        child_chars.clear();
        make_bar_at_create = true;
        quit_closes = false;
        created_bar = nullptr;
        activation = SHACTIVATEINFO{};
        activation.cbSize = 12;
        const auto res = program_like_res();
        ASSERT_TRUE(device::user::register_module_resources(kModule, res.data(), res.size()));
    }
    void TearDown() override {
        device_.reset();
        device::user::unregister_module_resources(kModule);
    }

private:
    std::optional<HeadlessDevice> device_;
};

// The pop-up above the bar: its top edge (the border colour) in column x.
struct PopupBox {
    int top = -1;
    int item_centre(int index, int s) const { return top + s + 24 * s * index + 12 * s; }
};

inline PopupBox find_popup(HeadlessDevice& device, int x, int bar_top) {
    PopupBox box;
    const Frame frame(device);
    for (int y = 0; y < bar_top; ++y)
        if (frame.at(x, y) == 0x00404040) {
            box.top = y;
            break;
        }
    return box;
}

}  // namespace shell_test
