// The window tests' fixture: a recording window class whose procedure notes
// every message and paints its client one colour, and WindowTest, which owns
// the headless device and the class. Test-only; included by the window tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/testing/windows.h"
#include "device/user/user.h"

namespace window_test {

using device::backend::HeadlessDevice;

// What the recording procedure saw, in order.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
inline std::vector<Seen> seen;
inline COLORREF paint_colour = RGB(0, 0, 255);

inline LRESULT RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    seen.push_back({w, m, wp, lp});
    if (m == WM_PAINT) {
        device::testing::paint_client(w, paint_colour);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

inline std::vector<UINT> messages_of(HWND w) {
    std::vector<UINT> out;
    for (const auto& s : seen)
        if (s.window == w) out.push_back(s.message);
    return out;
}

inline int count_of(HWND w, UINT m) {
    int n = 0;
    for (const auto& s : seen) n += s.window == w && s.message == m;
    return n;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        paint_colour = RGB(0, 0, 255);
        ASSERT_NE(device::testing::register_class(u"Recorder", RecordingProc, device::testing::white_background()), 0);
    }

    HWND top(DWORD style = WS_VISIBLE) {
        return device::testing::default_window(u"Recorder", u"Top", style);
    }
    HWND child(HWND parent, int x, int y, int w, int h, int id = 1) {
        return CreateWindowExW(0, u"Recorder", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    }

    HeadlessDevice device{{240, 320}};
};

}  // namespace window_test
