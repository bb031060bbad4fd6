// Calls of the window system that any thread may make before (or without) a
// window system: a repaint request from a background thread, for one.
//
// InvalidateRect forwards to the handler the window system registers when it
// starts. Without a handler, or for a null window, it does nothing and
// returns FALSE. Callable from any thread.
//
// Owner: the process holds the one handler (under its own lock); the window
// system that exists sets it when it starts and removes it when it ends.
#pragma once

#include <functional>

#include "device/core/types.h"

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);

namespace device {

using InvalidateHandler = std::function<BOOL(HWND, const RECT*, BOOL)>;

// Registers the window system's InvalidateRect; an empty function removes it.
void set_invalidate_handler(InvalidateHandler handler);

}  // namespace device
