// The screen backends: where the device's screen is shown and where its
// keyboard, stylus and window events come from. The device's main picks one
// (headless when asked with --headless, else SDL2; without a display it
// stops and asks for --headless rather than run unseen) and hands it to the
// window system; nothing else knows which one runs.
//
// Only device/backend/sdl includes SDL.
#pragma once

#include <memory>
#include <string>

#include "device/user/window_system.h"

namespace device::backend {

class Backend : public user::Host {
public:
    // "sdl" or "headless".
    virtual const char* name() const = 0;
};

// No display: waits sleep until woken, presented frames are kept for reading.
std::unique_ptr<Backend> make_headless();

}  // namespace device::backend
