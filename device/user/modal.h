// What the device's modal loops (message box, dialogs) share. Internal to
// device/user.
#pragma once

#include <optional>

#include "device/user/user.h"

namespace device::user {

// Keys and stylus messages: the ones a modal box keeps from the windows
// outside it.
inline bool is_input_message(UINT message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE: return true;
        default: return false;
    }
}

// Whether `window` is `box` or lies inside it.
inline bool belongs_to(HWND window, HWND box) {
    for (HWND w = window; w; w = GetParent(w))
        if (w == box) return true;
    return false;
}

// A modal box's own message loop on the device's one queue: every window
// keeps painting and its timers keep running, but input for windows outside
// `box` is dropped. `takeInput(msg)` sees the box's own input first and
// returns true when it dealt with a message itself. Runs until `done()` or
// the box is gone; returns the code of a WM_QUIT that ended it (the caller
// posts it again for the outer loop).
template <typename Done, typename TakeInput>
std::optional<int> run_modal_loop(HWND box, Done done, TakeInput takeInput) {
    MSG msg{};
    while (!done() && IsWindow(box)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(msg.wParam);
        if (got == -1) break;
        if (is_input_message(msg.message)) {
            if (!belongs_to(msg.hwnd, box)) continue;
            if (takeInput(msg)) continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return std::nullopt;
}

}  // namespace device::user
