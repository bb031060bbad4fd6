// The screen backends: where the device's screen is shown and where its
// keyboard, stylus and window events come from. The device's main picks one
// (headless when asked with --headless, else the build's display: SDL2 on
// the desktop, where without a display it stops and asks for --headless
// rather than run unseen; the page's canvas in the web build) and hands it
// to the window system; nothing else knows which one runs.
//
// Only device/backend/sdl includes SDL; only device/backend/web knows the
// page.
#pragma once

#include <memory>
#include <string>

#include "device/user/window_system.h"

namespace device::backend {

class Backend : public user::Host {
public:
    // "sdl", "web" or "headless".
    virtual const char* name() const = 0;
};

// No display: waits sleep until woken, presented frames are kept for reading.
std::unique_ptr<Backend> make_headless();

// Why the build's display could not be opened.
enum class DisplayFailure {
    none,
    no_display,  // nothing to show a screen on (no DISPLAY): --headless would run
    failed,      // there is one, but it would not open
};

// The build's display for a screen of `size` at `zoom` (0: the display's own
// scale): the desktop window (sdl/) or the page's canvas (web/), whichever
// the build links; `caption` is its title until the program's windows give
// it theirs. `size` becomes the screen's size as the display starts it (a
// desktop window that fits the desktop; a page without a size in its
// address gives its own area's). Null with `error` (one line) and `failure`
// set when it cannot be opened.
[[nodiscard]] std::unique_ptr<Backend> make_display(user::ScreenSize& size, int zoom, const std::string& caption,
                                                    std::string& error, DisplayFailure& failure);

}  // namespace device::backend
