// What the device's modal loops (message box, dialogs) share. Internal to
// device/user.
#pragma once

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

}  // namespace device::user
