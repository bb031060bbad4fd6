// The edit control tests' fixture: a host window that records the
// notifications, a bordered auto-scrolling box on it with the focus, and
// EditTest, which owns the headless device and offers keys, typing and pixel
// readers. Test-only; included by the edit control's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/testing/windows.h"
#include "device/user/edit_control.h"
#include "device/user/user.h"

namespace edit_test {

using device::backend::HeadlessDevice;

struct Notification {
    WORD code;
    HWND from;
};
inline std::vector<Notification> notes;

inline LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND) notes.push_back({HIWORD(wp), reinterpret_cast<HWND>(lp)});
    return DefWindowProcW(w, m, wp, lp);
}

inline int count_notes(WORD code) {
    int n = 0;
    for (const auto& note : notes) n += note.code == code;
    return n;
}

inline bool dark(std::uint32_t pixel) {
    const int sum = static_cast<int>((pixel >> 16) & 0xFF) + static_cast<int>((pixel >> 8) & 0xFF) +
                    static_cast<int>(pixel & 0xFF);
    return sum < 3 * 0x80;
}

// The box sits at (10, 100) of the host's client area, which starts below
// the 26-pixel navigation bar of a 240 × 320 screen.
constexpr int kLeft = 10;
constexpr int kTop = 126;
constexpr int kWidth = 200;
constexpr int kHeight = 24;
constexpr int kTextStart = kLeft + 1 + 2;  // border, then the margin
constexpr int kMiddle = kTop + kHeight / 2;

class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        notes.clear();
        ASSERT_NE(device::testing::register_class(u"EditHost", HostProc, device::testing::white_background()), 0);
        host = device::testing::default_window(u"EditHost", u"Host");
        ASSERT_NE(host, nullptr);
        edit = make_edit(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL);
        ASSERT_NE(edit, nullptr);
        SetFocus(edit);
        device.run();
        notes.clear();
    }

    HWND make_edit(DWORD style, LPCWSTR class_name = u"edit", int y = 100) {
        return CreateWindowExW(0, class_name, u"", style, kLeft, y, kWidth, kHeight, host,
                               reinterpret_cast<HMENU>(std::uintptr_t{1000}), nullptr, nullptr);
    }

    std::u16string text_of(HWND w) {
        std::u16string buffer(40000, u'\0');
        const int n = GetWindowTextW(w, buffer.data(), static_cast<int>(buffer.size()));
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
    std::u16string text() { return text_of(edit); }

    void key(int vk) {
        device.key(vk);
        device.run();
    }
    void type(std::u16string_view s) {
        device.type(s);
        device.run();
    }

    // Keys in a script: < > left and right, ^ Home, $ End, # Delete, ~ Backspace;
    // everything else is typed.
    void play(std::u16string_view script) {
        for (char16_t c : script) {
            switch (c) {
                case u'<': device.key(VK_LEFT); break;
                case u'>': device.key(VK_RIGHT); break;
                case u'^': device.key(VK_HOME); break;
                case u'$': device.key(VK_END); break;
                case u'#': device.key(VK_DELETE); break;
                case u'~': device.key(VK_BACK); break;
                default: device.type(std::u16string(1, c)); break;
            }
        }
        device.run();
    }

    int dark_pixels(int left, int top, int right, int bottom) {
        // One copy of the presented screen: the device copies it on every read.
        const std::vector<std::uint32_t> frame = device.host().frame();
        const int width = device.host().frame_width();
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += dark(frame[static_cast<std::size_t>(y * width + x)]);
        return n;
    }

    // Dark pixels of one column inside the box.
    int dark_in_column(int x) { return dark_pixels(x, kTop + 1, x + 1, kTop + kHeight - 1); }

    int text_width(const std::u16string& s) { return device::testing::system_font_width(s); }

    HeadlessDevice device{{240, 320}};
    HWND host = nullptr;
    HWND edit = nullptr;
};

}  // namespace edit_test
