// The page's screen (the web build): the device's screen drawn into a canvas
// of the page, its keys, text, pointer and touches as the device's key,
// character and stylus events, the page's title as the caption.
//
// The program runs on a worker of the page (the page's own thread only draws
// and listens): the page's scripts (page.js) queue what the user does
// through the varn_web_* calls below, and the UI thread takes the queue in
// wait(). present() copies the screen into a frame that the page's thread
// takes and draws with putImageData.
//
// The screen's size follows the page's area as the desktop window's does
// (device/backend/desktop_view.h): the area over the zoom, which is the
// page's device pixel ratio rounded down. A size given with --screen fixes
// the screen; the canvas then keeps that size.
//
// Owner: the device's main owns the one backend; the page reaches it through
// the process-wide pointer set while it exists.
//
// Threads: made, used and destroyed on the UI thread; wake() and the
// varn_web_* calls from any thread.
#pragma once

#include <memory>

#include "device/backend/backend.h"

namespace device::backend {

// The page's canvas for a screen of `size` at `zoom` (0: the page's device
// pixel ratio); `fixed`: the screen keeps `size` whatever the page's area.
[[nodiscard]] std::unique_ptr<Backend> make_web(user::ScreenSize size, int zoom, bool fixed);

}  // namespace device::backend
