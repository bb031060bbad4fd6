// The SDL2 screen: a desktop window that shows the device's whole screen,
// zoomed by a whole factor (device/backend/desktop_view.h), with the
// keyboard, the mouse as stylus (mapped back through the zoom), resizing as
// the screen changing size (window size / zoom) and the close button as a
// quit request. Ctrl+plus and Ctrl+minus zoom in and out, Ctrl+0 goes back
// to the zoom it started with; the device never sees those keys.
//
// The window is made hidden and shown with the first frame that holds one of
// the program's windows, so a start that ends before (another instance runs)
// is never seen and takes no focus.
//
// Owner: the device's main owns the one backend, and the backend its SDL
// window, renderer and texture.
//
// Threads: made, used and destroyed on the UI thread (SDL's video thread);
// wake() from any thread.
#pragma once

#include <memory>
#include <string>

#include "device/backend/backend.h"

namespace device::backend {

// A desktop window for a screen of `size` at `zoom` (0: the desktop's scale,
// its dots per inch over 96 rounded down, as large as fits the desktop).
// Null (with `error` set to one line) when SDL cannot open a window.
// `caption`: the desktop window's title until the program's windows give it theirs.
[[nodiscard]] std::unique_ptr<Backend> make_sdl(user::ScreenSize size, int zoom, std::string& error,
                                                const std::string& caption = {});

}  // namespace device::backend
