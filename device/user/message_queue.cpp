// The window system's message queue: posting from any thread, the order in
// which GetMessageW hands things out, timers, tasks and the quit message.
// See window_system_impl.h for the locking rule.
#include <algorithm>

#include "device/core/rect.h"
#include "device/core/ticks.h"
#include "device/user/window_system_impl.h"

namespace device::user::detail {
namespace {

// The frozen test clock does not move while a wait sleeps, so a wait with a
// timer pending looks again this often (real time).
constexpr std::chrono::milliseconds kManualClockPoll{5};

bool removes(Fetch mode) { return mode != Fetch::peek_keep; }
bool waits(Fetch mode) { return mode == Fetch::get_message; }
bool takes_quit(Fetch mode) { return mode != Fetch::dispatch_ready; }

}  // namespace

void WindowSystemImpl::signal() {
    woken_ = true;
    wait_cv_.notify_all();
}

void WindowSystemImpl::wake_host() const {
    if (host_) host_->wake();
}

void WindowSystemImpl::wake_all() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        signal();
    }
    wake_host();
}

void WindowSystemImpl::raise_desktop() {
    if (host_) host_->raise();
}

bool WindowSystemImpl::open_address(std::string_view address) { return host_ && host_->open_address(address); }

BOOL WindowSystemImpl::post(HWND h, UINT message, WPARAM wp, LPARAM lp, bool front) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (h && !find(h)) return FALSE;
        MSG m{h, message, wp, lp, 0, POINT{0, 0}};
        if (front)
            queue_.push_front(m);
        else
            queue_.push_back(m);
        signal();
    }
    wake_host();
    return TRUE;
}

void WindowSystemImpl::post_task(std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
        signal();
    }
    wake_host();
}

void WindowSystemImpl::quit(int exit_code) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_pending_ = true;
        quit_code_ = exit_code;
        quit_posted_ = exit_code;
        signal();
    }
    wake_host();
}

std::optional<int> WindowSystemImpl::quit_code() const {
    std::lock_guard<std::mutex> guard(lock_);
    return quit_posted_;
}

// ---- The queue's priorities --------------------------------------------------

bool WindowSystemImpl::next_message(MSG* out, Fetch mode) {
    check_ui_thread("GetMessageW, PeekMessageW or dispatch_ready");
    Lock l(lock_);
    for (;;) {
        if (run_task(l)) continue;
        const DWORD now = GetTickCount();
        if (take_posted(out, now, mode)) return true;
        if (quit_pending_) return take_quit(out, now, mode);
        if (paint_desktop_part(l)) continue;
        if (take_paint(out, now)) return true;
        if (present_screen(l)) continue;
        if (take_timer(out, now, mode)) return true;
        if (!waits(mode)) return false;
        wait_for_input(l, now);
    }
}

// 1. A task of post_task runs first, outside the lock.
bool WindowSystemImpl::run_task(Lock& l) {
    if (tasks_.empty()) return false;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    l.unlock();
    task();
    l.lock();
    return true;
}

// 2. A posted message; taking a key message updates the key state.
bool WindowSystemImpl::take_posted(MSG* out, DWORD now, Fetch mode) {
    if (queue_.empty()) return false;
    *out = queue_.front();
    out->time = now;
    out->pt = stylus_;
    if (removes(mode)) {
        queue_.pop_front();
        if ((out->message == WM_KEYDOWN || out->message == WM_KEYUP) && out->wParam < keys_.size())
            keys_[out->wParam] = out->message == WM_KEYDOWN;
    }
    return true;
}

// 3. WM_QUIT once the posted messages are gone; dispatch_ready leaves it.
bool WindowSystemImpl::take_quit(MSG* out, DWORD now, Fetch mode) {
    if (!takes_quit(mode)) return false;
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0, now, stylus_};
    if (removes(mode)) quit_pending_ = false;
    return true;
}

// 4. The desktop paints its invalid part (outside the lock); what it covers
// paints again.
bool WindowSystemImpl::paint_desktop_part(Lock& l) {
    if (is_empty(desktop_invalid_)) return false;
    const RECT area = desktop_invalid_;
    desktop_invalid_ = RECT{0, 0, 0, 0};
    invalidate_screen_from(paint_order(), 0, area, true);
    screen_dirty_ = true;
    add_damage(area);
    const HBITMAP target = screen_;
    WindowSystem::DesktopPainter painter = desktop_painter_;
    l.unlock();
    paint_desktop(target, area, painter);
    l.lock();
    return true;
}

// 5. WM_PAINT for the lowest window in paint order with an invalid area that
// shows; it stays until the window validates it.
bool WindowSystemImpl::take_paint(MSG* out, DWORD now) {
    for (Window* w : paint_order()) {
        if (is_empty(w->invalid) || is_empty(visible_rect(*w))) continue;
        *out = MSG{w->handle, WM_PAINT, 0, 0, now, stylus_};
        return true;
    }
    return false;
}

// 6. Everything is painted: the host shows the screen (outside the lock).
bool WindowSystemImpl::present_screen(Lock& l) {
    if (!screen_dirty_) return false;
    screen_dirty_ = false;
    std::vector<RECT> damage;
    damage.swap(screen_damage_);
    if (!host_) return false;
    bool first = false;
    HICON icon = nullptr;
    if (!window_shown_) {
        for (HWND t : top_level_) {
            if (const Window* w = find(t); w && shown(*w) && !first) {
                first = window_shown_ = true;
                icon = w->window_class ? w->window_class->wc.hIcon : nullptr;
            }
        }
    }
    l.unlock();
    if (first) {
        // The desktop knows the program by the class icon of its first window.
        if (icon) host_->icon_changed(icon);
        host_->first_window_shown();
    }
    host_->present(owner_, damage);
    l.lock();
    return true;
}

// 7. WM_TIMER for the timer that is most overdue; taking it sets its next
// due time.
bool WindowSystemImpl::take_timer(MSG* out, DWORD now, Fetch mode) {
    Timer* due = nullptr;
    for (Timer& t : timers_)
        if (static_cast<std::int32_t>(now - t.due) >= 0 && (!due || static_cast<std::int32_t>(t.due - due->due) < 0))
            due = &t;
    if (!due) return false;
    *out = MSG{due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->callback), now, stylus_};
    if (removes(mode)) due->due = now + due->elapse;
    return true;
}

// Nothing is ready: sleep until something is posted or the next timer is due.
void WindowSystemImpl::wait_for_input(Lock& l, DWORD now) {
    std::optional<std::chrono::milliseconds> timeout;
    for (const Timer& t : timers_) {
        const auto left = std::chrono::milliseconds(static_cast<std::int32_t>(t.due - now));
        if (!timeout || left < *timeout) timeout = left;
    }
    if (timeout && clock::is_manual()) timeout = kManualClockPoll;
    if (host_) {
        l.unlock();
        host_->wait(owner_, timeout);
        l.lock();
    } else if (timeout) {
        wait_cv_.wait_for(l, *timeout, [&] { return woken_; });
    } else {
        wait_cv_.wait(l, [&] { return woken_; });
    }
    woken_ = false;
}

// ---- Timers -----------------------------------------------------------------------

UINT_PTR WindowSystemImpl::set_timer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC callback) {
    check_ui_thread("SetTimer");
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (h && !find(h)) return 0;
        if (!h) id = next_thread_timer_++;
        elapse = std::max<UINT>(elapse, 1);
        const Timer t{h, id, elapse, callback, GetTickCount() + elapse};
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& o) { return o.window == h && o.id == id; });
        if (it != timers_.end())
            *it = t;
        else
            timers_.push_back(t);
        signal();
    }
    wake_host();
    return id ? id : 1;
}

BOOL WindowSystemImpl::kill_timer(HWND h, UINT_PTR id) {
    check_ui_thread("KillTimer");
    std::lock_guard<std::mutex> guard(lock_);
    const auto before = timers_.size();
    std::erase_if(timers_, [&](const Timer& t) { return t.window == h && t.id == id; });
    return timers_.size() != before ? TRUE : FALSE;
}

}  // namespace device::user::detail
