#include "device/user/window_hooks.h"

#include <memory>
#include <mutex>

namespace {

std::mutex handler_lock;
std::shared_ptr<const device::InvalidateHandler> current_handler;

}  // namespace

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!window) return FALSE;
    std::shared_ptr<const device::InvalidateHandler> handler;
    {
        std::lock_guard<std::mutex> guard(handler_lock);
        handler = current_handler;
    }
    // Called outside the lock: the handler may take the window system's own locks.
    return handler ? (*handler)(window, rect, erase) : FALSE;
}

namespace device {

void set_invalidate_handler(InvalidateHandler handler) {
    std::lock_guard<std::mutex> guard(handler_lock);
    current_handler = handler ? std::make_shared<const InvalidateHandler>(std::move(handler)) : nullptr;
}

}  // namespace device
