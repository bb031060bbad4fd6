// Input from the host: keys to the focus window, stylus taps to the window
// under the point, the host's close button. Any thread. See
// window_system_impl.h for the locking rule.
#include "device/user/window_system_impl.h"

namespace device::user::detail {

void WindowSystemImpl::set_key_filter(WindowSystem::KeyFilter filter) {
    std::lock_guard<std::mutex> guard(lock_);
    key_filter_ = std::move(filter);
}

void WindowSystemImpl::post_key(int virtual_key, bool down) {
    WindowSystem::KeyFilter filter;
    {
        std::lock_guard<std::mutex> guard(lock_);
        filter = key_filter_;
    }
    // Called on a copy with the lock released, since lock_ is a plain mutex and a filter that
    // calls back into the window system would block on it. A filter that returns true swallows the
    // key.
    if (filter && filter(virtual_key, down)) return;
    // Bits 30 and 31 of a key-up's lParam: the key was down and is released.
    post_to_key_target(down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtual_key & 0xFF),
                       down ? 1 : static_cast<LPARAM>(0xC0000001u));
}

void WindowSystemImpl::post_to_key_target(UINT message, WPARAM wp, LPARAM lp) {
    HWND target = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        target = key_target();
    }
    // Without a key target the message is dropped, not kept for a window that gets the focus
    // later.
    if (target) post(target, message, wp, lp);
}

bool WindowSystemImpl::key_down(int virtual_key) const {
    // Keeps the index within 0 to 0xFF before it reaches keys_; other codes, negative ones
    // included, read as not down.
    if (virtual_key < 0 || virtual_key > 0xFF) return false;
    std::lock_guard<std::mutex> guard(lock_);
    return keys_[static_cast<std::size_t>(virtual_key)];
}

// A press captures the window under the point. Moves and the release then go to that window even
// when the stylus has left it, and the release ends the capture. If the captured window no longer
// exists, the window under the point is used.
void WindowSystemImpl::post_stylus(int x, int y, UINT message) {
    HWND target = nullptr;
    POINT client{};
    {
        std::lock_guard<std::mutex> guard(lock_);
        stylus_ = POINT{x, y};
        if (message == WM_LBUTTONDOWN) {
            target = window_at(stylus_);
            capture_ = target;
        } else {
            target = find(capture_) ? capture_ : window_at(stylus_);
            if (message == WM_LBUTTONUP) capture_ = nullptr;
        }
        Window* w = find(target);
        if (!w) return;
        const POINT o = client_origin(*w);
        // Can be negative while captured: a client origin of (20, 40) and a screen point of (15,
        // 50) give (-5, 10). MAKELPARAM keeps 16 bits of each, so receivers must read them as
        // signed.
        client = POINT{x - o.x, y - o.y};
    }
    const WPARAM buttons = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
    post(target, message, buttons, MAKELPARAM(client.x, client.y));
}

void WindowSystemImpl::post_close() {
    HWND target = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        target = find(foreground_) ? foreground_ : next_foreground(nullptr);
    }
    if (target) post(target, WM_CLOSE, 0, 0);
}

void WindowSystemImpl::request_quit() {
    post_task([this] {
        std::vector<HWND> unowned;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Owned windows are passed over, as are windows already being destroyed. The handles
            // are collected under the lock and posted to after it is released.
            for (HWND t : top_level_)
                if (const Window* w = find(t); w && !w->owner && !w->destroying) unowned.push_back(t);
        }
        for (HWND t : unowned) post(t, WM_CLOSE, 0, 0);
    });
}

bool WindowSystemImpl::screen_seen() const { return !host_ || host_->screen_seen(); }

}  // namespace device::user::detail
