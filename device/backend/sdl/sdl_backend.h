// The SDL2 screen: a desktop window that shows the device's whole screen one
// to one, with the keyboard, the mouse as stylus, resizing as the screen
// changing size and the close button as WM_CLOSE.
//
// Threads: made, used and destroyed on the UI thread (SDL's video thread);
// wake() from any thread.
#pragma once

#include <memory>
#include <string>

#include "device/backend/backend.h"

namespace device::backend {

// Null (with `error` set to one line) when SDL cannot open a window.
[[nodiscard]] std::unique_ptr<Backend> make_sdl(user::ScreenSize size, std::string& error);

}  // namespace device::backend
