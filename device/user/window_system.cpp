// The window system's state and its platform calls.
//
// Locking: one mutex guards everything below (window table, classes, queue,
// timers, focus, invalid areas). It is never held while a window procedure,
// a timer callback, the desktop painter or the host runs, because all of
// those may call back into the window system.
#include "device/user/window_system.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "device/core/crt.h"
#include "device/core/ticks.h"
#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"
#include "device/user/edit_control.h"
#include "device/user/instances.h"

namespace device::user {
namespace {

std::atomic<WindowSystem*> current_system{nullptr};

constexpr char16_t kDefaultTitle[] = u"VARN Engine";
// The frozen test clock does not move while a wait sleeps, so a wait with a
// timer pending looks again this often (real time).
constexpr std::chrono::milliseconds kManualClockPoll{5};
// A window that invalidates itself while painting would keep dispatch_ready
// busy for ever; it stops after this many messages.
constexpr int kDispatchLimit = 100000;

bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return empty(r) ? RECT{0, 0, 0, 0} : r;
}

RECT unite(const RECT& a, const RECT& b) {
    if (empty(a)) return b;
    if (empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool same_class_name(const std::u16string& a, LPCWSTR b) { return b && _wcsicmp(a.c_str(), b) == 0; }

struct ClassRecord {
    WNDCLASSW wc{};
    std::u16string name;
    ATOM atom = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const ClassRecord> window_class;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND parent = nullptr;  // WS_CHILD windows only
    HWND owner = nullptr;   // a top-level window made with a parent
    std::vector<HWND> children;  // lowest first
    RECT rect{};  // in the parent's client pixels, or screen pixels
    bool default_position = false;
    bool default_size = false;
    std::u16string text;
    LONG_PTR id = 0;
    LONG_PTR user_data = 0;
    std::vector<std::uint8_t> extra;
    bool visible = false;
    bool destroying = false;
    RECT invalid{};  // client pixels; empty when valid
    bool erase = false;
};

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC callback;
    DWORD due;
};

}  // namespace

class WindowSystem::Impl {
public:
    Impl(WindowSystem& owner, ScreenSize size, Host* host) : owner_(owner), host_(host), size_(size) {
        screen_ = gdi::create_device_bitmap(size.width, size.height, 0x00FFFFFF);
        gdi::set_screen(screen_);
        desktop_invalid_ = screen_rect();
    }

    ~Impl() {
        gdi::set_screen(nullptr);
        gdi::destroy_device_bitmap(screen_);
    }

    // ---- Geometry (lock held) ---------------------------------------------

    RECT screen_rect() const { return RECT{0, 0, size_.width, size_.height}; }
    int nav_height() const { return 26 * size_.width / 240; }

    Window* find(HWND h) {
        auto it = windows_.find(reinterpret_cast<std::uintptr_t>(h));
        return it == windows_.end() ? nullptr : it->second.get();
    }

    POINT client_origin(const Window& w) {
        POINT p{w.rect.left, w.rect.top};
        for (Window* a = find(w.parent); a; a = find(a->parent)) {
            p.x += a->rect.left;
            p.y += a->rect.top;
        }
        return p;
    }

    RECT client_rect(const Window& w) const { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

    bool shown(const Window& w) {
        for (const Window* a = &w; a; a = find(a->parent))
            if (!a->visible) return false;
        return true;
    }

    // The part of the screen where the window shows: its rectangle inside
    // every ancestor's and the screen's.
    RECT visible_rect(const Window& w) {
        if (!shown(w)) return RECT{0, 0, 0, 0};
        const POINT o = client_origin(w);
        RECT r = offset(client_rect(w), o.x, o.y);
        for (Window* a = find(w.parent); a; a = find(a->parent)) {
            const POINT ao = client_origin(*a);
            r = intersect(r, offset(client_rect(*a), ao.x, ao.y));
        }
        return intersect(r, screen_rect());
    }

    void append_subtree(HWND h, std::vector<Window*>& out) {
        Window* w = find(h);
        if (!w) return;
        out.push_back(w);
        for (HWND c : w->children) append_subtree(c, out);
    }

    // Every window in the order it paints: lower top-level windows first, a
    // parent before its children, lower siblings before higher ones.
    std::vector<Window*> paint_order() {
        std::vector<Window*> out;
        for (HWND t : top_level_) append_subtree(t, out);
        return out;
    }

    bool within(HWND h, HWND ancestor) {
        for (Window* w = find(h); w; w = find(w->parent))
            if (w->handle == ancestor) return true;
        return false;
    }

    // ---- Invalidation (lock held) -----------------------------------------

    void add_invalid(Window& w, const RECT& client_part, bool erase) {
        const RECT part = intersect(client_part, client_rect(w));
        if (empty(part)) return;
        w.invalid = unite(w.invalid, part);
        w.erase = w.erase || erase;
    }

    // Everything painted from paint-order position `from` on that overlaps
    // `area` (screen pixels) must paint again there.
    void invalidate_screen_from(const std::vector<Window*>& order, std::size_t from, const RECT& area, bool erase) {
        for (std::size_t i = from; i < order.size(); ++i) {
            const RECT overlap = intersect(visible_rect(*order[i]), area);
            if (empty(overlap)) continue;
            const POINT o = client_origin(*order[i]);
            add_invalid(*order[i], offset(overlap, -o.x, -o.y), erase);
        }
    }

    // An area of the screen shows through: the desktop and every window
    // over it paint again.
    void expose(const RECT& area) {
        const RECT part = intersect(area, screen_rect());
        if (empty(part)) return;
        desktop_invalid_ = unite(desktop_invalid_, part);
        invalidate_screen_from(paint_order(), 0, part, true);
        signal();
    }

    BOOL invalidate(HWND h, const RECT* rect, BOOL erase) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w) return FALSE;
            const RECT part = rect ? intersect(*rect, client_rect(*w)) : client_rect(*w);
            if (empty(part)) return TRUE;
            add_invalid(*w, part, erase != FALSE);
            // The window paints over its children and the windows above it,
            // so they paint again afterwards where they overlap.
            const auto order = paint_order();
            const auto at = std::find(order.begin(), order.end(), w);
            const POINT o = client_origin(*w);
            const RECT area = intersect(offset(part, o.x, o.y), visible_rect(*w));
            if (at != order.end() && !empty(area))
                invalidate_screen_from(order, static_cast<std::size_t>(at - order.begin()) + 1, area, erase != FALSE);
            signal();
        }
        if (host_) host_->wake();
        return TRUE;
    }

    // ---- Queue ------------------------------------------------------------

    // Lock held. Wakes a wait without a host; the host is woken by callers
    // after the lock is released.
    void signal() {
        woken_ = true;
        wait_cv_.notify_all();
    }

    void wake_all() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            signal();
        }
        if (host_) host_->wake();
    }

    BOOL post(HWND h, UINT message, WPARAM wp, LPARAM lp, bool front = false) {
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
        if (host_) host_->wake();
        return TRUE;
    }

    bool any_invalid() {
        if (!empty(desktop_invalid_)) return true;
        for (Window* w : paint_order())
            if (!empty(w->invalid) && !empty(visible_rect(*w))) return true;
        return false;
    }

    enum class Quit { take, leave };

    // The next message by the queue's priorities; false when nothing is
    // ready and `wait` is false (or WM_QUIT is next and left).
    bool next_message(MSG* out, bool remove, bool wait, Quit quit_rule) {
        std::unique_lock<std::mutex> l(lock_);
        for (;;) {
            if (!tasks_.empty()) {
                std::function<void()> task = std::move(tasks_.front());
                tasks_.pop_front();
                l.unlock();
                task();
                l.lock();
                continue;
            }
            const DWORD now = GetTickCount();
            if (!queue_.empty()) {
                *out = queue_.front();
                out->time = now;
                out->pt = stylus_;
                if (remove) {
                    queue_.pop_front();
                    if ((out->message == WM_KEYDOWN || out->message == WM_KEYUP) && out->wParam < keys_.size())
                        keys_[out->wParam] = out->message == WM_KEYDOWN;
                }
                return true;
            }
            if (quit_pending_) {
                if (quit_rule == Quit::leave) return false;
                *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0, now, stylus_};
                if (remove) quit_pending_ = false;
                return true;
            }
            if (!empty(desktop_invalid_)) {
                const RECT area = desktop_invalid_;
                desktop_invalid_ = RECT{0, 0, 0, 0};
                // The desktop lies under every window: what it covers paints again.
                invalidate_screen_from(paint_order(), 0, area, true);
                screen_dirty_ = true;
                const HBITMAP target = screen_;
                DesktopPainter painter = desktop_painter_;
                const std::u16string title = title_locked();
                const int bar = nav_height();
                l.unlock();
                paint_desktop(target, area, painter, title, bar);
                l.lock();
                continue;
            }
            for (Window* w : paint_order()) {
                if (empty(w->invalid) || empty(visible_rect(*w))) continue;
                *out = MSG{w->handle, WM_PAINT, 0, 0, now, stylus_};
                return true;
            }
            if (screen_dirty_) {
                screen_dirty_ = false;
                if (host_) {
                    l.unlock();
                    host_->present(owner_);
                    l.lock();
                    continue;
                }
            }
            Timer* due = nullptr;
            for (Timer& t : timers_)
                if (static_cast<std::int32_t>(now - t.due) >= 0 &&
                    (!due || static_cast<std::int32_t>(t.due - due->due) < 0))
                    due = &t;
            if (due) {
                *out = MSG{due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->callback), now, stylus_};
                if (remove) due->due = now + due->elapse;
                return true;
            }
            if (!wait) return false;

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
            } else {
                if (timeout)
                    wait_cv_.wait_for(l, *timeout, [&] { return woken_; });
                else
                    wait_cv_.wait(l, [&] { return woken_; });
            }
            woken_ = false;
        }
    }

    // ---- Desktop ----------------------------------------------------------

    static void default_desktop(HDC dc, const RECT& area, const std::u16string& title, int bar, int width) {
        HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        FillRect(dc, &area, white);
        const RECT bar_rect{0, 0, width, bar};
        if (empty(intersect(bar_rect, area))) return;
        HBRUSH blue = CreateSolidBrush(RGB(0x1C, 0x3F, 0x94));
        FillRect(dc, &bar_rect, blue);
        DeleteObject(blue);
        LOGFONTW font{};
        font.lfHeight = -(bar * 12 / 26);
        font.lfWeight = FW_BOLD;
        crt_copy_face(font.lfFaceName, u"Tahoma");
        HFONT f = CreateFontIndirectW(&font);
        HGDIOBJ previous = SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
        RECT text_rect{bar / 4, 0, width - bar / 4, bar};
        DrawTextW(dc, title.c_str(), -1, &text_rect, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SelectObject(dc, previous);
        DeleteObject(f);
    }

    static void crt_copy_face(WCHAR* dst, const char16_t* name) {
        std::size_t i = 0;
        for (; name[i] && i + 1 < LF_FACESIZE; ++i) dst[i] = name[i];
        dst[i] = 0;
    }

    void paint_desktop(HBITMAP target, const RECT& area, const DesktopPainter& painter, const std::u16string& title,
                       int bar) {
        HDC dc = gdi::create_surface_dc(target, POINT{0, 0}, area);
        if (!dc) return;
        if (painter)
            painter(dc, area);
        else
            default_desktop(dc, area, title, bar, gdi::pixels_of(target).width);
        ReleaseDC(nullptr, dc);
    }

    std::u16string title_locked() {
        Window* f = find(foreground_);
        return f && !f->text.empty() ? f->text : std::u16string(kDefaultTitle);
    }

    void title_changed() {
        std::u16string title;
        {
            std::lock_guard<std::mutex> guard(lock_);
            title = title_locked();
            expose(RECT{0, 0, size_.width, nav_height()});
        }
        if (host_) {
            host_->title_changed(title);
            host_->wake();
        }
    }

    // ---- Calls of user.h --------------------------------------------------

    ATOM register_class(const WNDCLASSW* wc) {
        if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !wc->lpszClassName[0]) return 0;
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& c : classes_)
            if (same_class_name(c->name, wc->lpszClassName)) return 0;
        auto record = std::make_shared<ClassRecord>();
        record->wc = *wc;
        record->name = wc->lpszClassName;
        record->wc.lpszClassName = nullptr;  // the caller's text may go away
        record->wc.lpszMenuName = nullptr;
        record->atom = next_atom_++;
        classes_.push_back(record);
        return record->atom;
    }

    BOOL unregister_class(LPCWSTR name) {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = classes_.begin(); it != classes_.end(); ++it) {
            if (!same_class_name((*it)->name, name)) continue;
            classes_.erase(it);  // windows of the class keep their copy
            return TRUE;
        }
        return FALSE;
    }

    HWND create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR name, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
        HWND h = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            std::shared_ptr<const ClassRecord> window_class;
            for (const auto& c : classes_)
                if (same_class_name(c->name, class_name)) window_class = c;
            if (!window_class) return nullptr;
            const bool child = (style & WS_CHILD) != 0;
            if (child && !find(parent)) return nullptr;
            if (!child && parent && !find(parent)) return nullptr;

            auto w = std::make_unique<Window>();
            w->window_class = window_class;
            w->proc = window_class->wc.lpfnWndProc;
            w->style = style & ~WS_VISIBLE;
            w->ex_style = ex_style;
            if (name) w->text = name;
            w->extra.assign(static_cast<std::size_t>(std::max(0, window_class->wc.cbWndExtra)), 0);
            if (child) {
                w->parent = parent;
                w->id = reinterpret_cast<LONG_PTR>(menu);
                if (x == CW_USEDEFAULT) x = y = 0;
                if (width == CW_USEDEFAULT) width = height = 0;
            } else {
                w->owner = parent;
                if (x == CW_USEDEFAULT) {
                    x = 0;
                    y = nav_height();
                    w->default_position = true;
                }
                if (width == CW_USEDEFAULT) {
                    width = size_.width - x;
                    height = size_.height - y;
                    w->default_size = true;
                }
            }
            w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
            // Handles step by 2: bit 0 stays free for the platform's
            // "and its owned windows" flag of SetForegroundWindow.
            h = reinterpret_cast<HWND>(next_handle_);
            next_handle_ += 2;
            w->handle = h;
            if (child)
                find(parent)->children.push_back(h);
            else
                top_level_.push_back(h);
            windows_.emplace(reinterpret_cast<std::uintptr_t>(h), std::move(w));
        }
        CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), name, class_name,
                         ex_style};
        if (send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
            destroy(h);
            return nullptr;
        }
        if (!is_window(h)) return nullptr;
        send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(0, width), std::max(0, height)));
        if (style & WS_VISIBLE) show(h, SW_SHOW);
        return is_window(h) ? h : nullptr;
    }

    bool is_window(HWND h) {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        return w && !w->destroying;
    }

    // The window that should be foreground after `leaving` goes: the
    // highest visible top-level window.
    HWND next_foreground(HWND leaving) {
        for (auto it = top_level_.rbegin(); it != top_level_.rend(); ++it) {
            Window* w = find(*it);
            if (w && w->handle != leaving && w->visible && !w->destroying) return w->handle;
        }
        return nullptr;
    }

    BOOL destroy(HWND h) {
        std::vector<HWND> owned;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w || w->destroying) return FALSE;
            for (HWND t : top_level_)
                if (Window* o = find(t); o && o->owner == h) owned.push_back(t);
        }
        for (HWND o : owned) destroy(o);

        std::vector<HWND> doomed;
        RECT uncovered{};
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w || w->destroying) return FALSE;
            std::vector<Window*> subtree;
            append_subtree(h, subtree);
            for (Window* d : subtree) {
                d->destroying = true;
                doomed.push_back(d->handle);
            }
            uncovered = visible_rect(*w);
            if (within(focus_, h)) focus_ = nullptr;
            if (within(capture_, h)) capture_ = nullptr;
        }
        // Parents hear of it before their children, as on the device.
        for (HWND d : doomed) send(d, WM_DESTROY, 0, 0);

        HWND new_foreground = nullptr;
        bool foreground_lost = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (Window* p = find(w->parent)) std::erase(p->children, h);
            std::erase(top_level_, h);
            timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                         [&](const Timer& t) {
                                             return std::find(doomed.begin(), doomed.end(), t.window) != doomed.end();
                                         }),
                          timers_.end());
            if (std::find(doomed.begin(), doomed.end(), foreground_) != doomed.end()) {
                foreground_lost = true;
                foreground_ = nullptr;
                new_foreground = next_foreground(h);
            }
            for (HWND d : doomed) windows_.erase(reinterpret_cast<std::uintptr_t>(d));
            expose(uncovered);
        }
        if (host_) host_->wake();
        if (new_foreground)
            activate(new_foreground);
        else if (foreground_lost)
            title_changed();
        return TRUE;
    }

    LRESULT send(HWND h, UINT message, WPARAM wp, LPARAM lp) {
        WNDPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w) return 0;
            proc = w->proc;
        }
        return proc ? proc(h, message, wp, lp) : 0;
    }

    void activate(HWND h) {
        HWND previous = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w || w->parent || foreground_ == h) return;
            previous = foreground_;
            foreground_ = h;
            // The foreground window rises above the others.
            std::erase(top_level_, h);
            top_level_.push_back(h);
            const auto order = paint_order();
            const auto at = std::find(order.begin(), order.end(), w);
            invalidate_screen_from(order, static_cast<std::size_t>(at - order.begin()), visible_rect(*w), true);
            signal();
        }
        if (previous) send(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
        send(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
        title_changed();
    }

    BOOL show(HWND h, int command) {
        const bool want = command != SW_HIDE && command != SW_MINIMIZE;
        bool was = false;
        bool top = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w) return FALSE;
            was = w->visible;
            top = w->parent == nullptr;
        }
        if (want != was) {
            send(h, WM_SHOWWINDOW, want ? TRUE : FALSE, 0);
            HWND new_foreground = nullptr;
            bool lost = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                Window* w = find(h);
                if (!w) return was ? TRUE : FALSE;
                if (want) {
                    w->visible = true;
                    const auto order = paint_order();
                    const auto at = std::find(order.begin(), order.end(), w);
                    if (at != order.end())
                        invalidate_screen_from(order, static_cast<std::size_t>(at - order.begin()), visible_rect(*w),
                                               true);
                    signal();
                } else {
                    const RECT old = visible_rect(*w);
                    w->visible = false;
                    if (within(focus_, h)) focus_ = nullptr;
                    if (foreground_ == h) {
                        foreground_ = nullptr;
                        lost = true;
                        new_foreground = next_foreground(h);
                    }
                    expose(old);
                }
            }
            if (host_) host_->wake();
            if (new_foreground)
                activate(new_foreground);
            else if (lost)
                title_changed();
        }
        if (want && top && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) activate(h);
        return was ? TRUE : FALSE;
    }

    BOOL move(HWND h, int x, int y, int width, int height, BOOL repaint) {
        bool moved = false;
        bool resized = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w) return FALSE;
            const RECT old = visible_rect(*w);
            const RECT next{x, y, x + std::max(0, width), y + std::max(0, height)};
            moved = next.left != w->rect.left || next.top != w->rect.top;
            resized = (next.right - next.left) != (w->rect.right - w->rect.left) ||
                      (next.bottom - next.top) != (w->rect.bottom - w->rect.top);
            w->rect = next;
            w->default_position = w->default_size = false;
            if (repaint) {
                expose(old);
                const auto order = paint_order();
                const auto at = std::find(order.begin(), order.end(), w);
                if (at != order.end())
                    invalidate_screen_from(order, static_cast<std::size_t>(at - order.begin()), visible_rect(*w),
                                           true);
            }
        }
        if (host_ && repaint) host_->wake();
        if (moved) send(h, WM_MOVE, 0, MAKELPARAM(x, y));
        if (resized) send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(0, width), std::max(0, height)));
        return TRUE;
    }

    HWND set_focus(HWND h) {
        HWND previous = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (h && !find(h)) return nullptr;
            previous = focus_;
            if (previous == h) return previous;
            focus_ = h;
        }
        if (previous) send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
        if (h) send(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
        return previous;
    }

    LONG_PTR window_long(HWND h, int index, std::optional<LONG_PTR> value) {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (!w) return 0;
        auto exchange = [&](auto& field) {
            const LONG_PTR before = static_cast<LONG_PTR>(field);
            if (value) field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
            return before;
        };
        switch (index) {
            case GWL_WNDPROC: {
                const LONG_PTR before = reinterpret_cast<LONG_PTR>(w->proc);
                if (value) w->proc = reinterpret_cast<WNDPROC>(*value);
                return before;
            }
            case GWL_STYLE: return exchange(w->style);
            case GWL_EXSTYLE: return exchange(w->ex_style);
            case GWL_ID: return exchange(w->id);
            case GWL_USERDATA: return exchange(w->user_data);
            default: break;
        }
        if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
        LONG before = 0;
        std::memcpy(&before, w->extra.data() + index, sizeof before);
        if (value) {
            const LONG next = static_cast<LONG>(*value);
            std::memcpy(w->extra.data() + index, &next, sizeof next);
        }
        return before;
    }

    LRESULT default_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
        switch (message) {
            case WM_CLOSE: destroy(h); return 0;
            case WM_PAINT: {
                PAINTSTRUCT ps{};
                begin_paint(h, &ps);
                ReleaseDC(h, ps.hdc);
                return 0;
            }
            case WM_ERASEBKGND: {
                HBRUSH brush = nullptr;
                RECT client{};
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    Window* w = find(h);
                    if (!w) return 0;
                    brush = w->window_class->wc.hbrBackground;
                    client = client_rect(*w);
                }
                if (!brush) return 0;
                FillRect(reinterpret_cast<HDC>(wp), &client, brush);
                return 1;
            }
            case WM_SETTEXT: {
                bool foreground = false;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    Window* w = find(h);
                    if (!w) return FALSE;
                    const auto* text = reinterpret_cast<LPCWSTR>(lp);
                    w->text = text ? text : u"";
                    foreground = foreground_ == h;
                }
                if (foreground) title_changed();
                return TRUE;
            }
            case WM_GETTEXT: {
                auto* buffer = reinterpret_cast<LPWSTR>(lp);
                if (!buffer || wp == 0) return 0;
                std::lock_guard<std::mutex> guard(lock_);
                Window* w = find(h);
                if (!w) {
                    buffer[0] = 0;
                    return 0;
                }
                const std::size_t n = std::min<std::size_t>(w->text.size(), wp - 1);
                std::copy_n(w->text.data(), n, buffer);
                buffer[n] = 0;
                return static_cast<LRESULT>(n);
            }
            case WM_GETTEXTLENGTH: {
                std::lock_guard<std::mutex> guard(lock_);
                Window* w = find(h);
                return w ? static_cast<LRESULT>(w->text.size()) : 0;
            }
            case WM_ACTIVATE:
                if (LOWORD(wp) != WA_INACTIVE) {
                    bool inside = false;
                    {
                        std::lock_guard<std::mutex> guard(lock_);
                        inside = within(focus_, h);
                    }
                    if (!inside) set_focus(h);
                }
                return 0;
            default: return 0;
        }
    }

    HDC begin_paint(HWND h, PAINTSTRUCT* ps) {
        if (!ps) return nullptr;
        RECT area{};
        bool erase = false;
        HDC dc = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w) return nullptr;
            area = w->invalid;
            erase = w->erase;
            w->invalid = RECT{0, 0, 0, 0};
            w->erase = false;
            const POINT o = client_origin(*w);
            RECT clip = intersect(visible_rect(*w), offset(area, o.x, o.y));
            dc = gdi::create_surface_dc(screen_, o, clip);
            screen_dirty_ = true;
        }
        *ps = PAINTSTRUCT{};
        ps->hdc = dc;
        ps->rcPaint = area;
        ps->fErase = FALSE;
        if (erase && dc) ps->fErase = send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
        return dc;
    }

    HDC window_dc(HWND h) {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (!w) return nullptr;
        screen_dirty_ = true;
        return gdi::create_surface_dc(screen_, client_origin(*w), visible_rect(*w));
    }

    BOOL update(HWND h) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w) return FALSE;
            if (empty(w->invalid) || empty(visible_rect(*w))) return TRUE;
        }
        send(h, WM_PAINT, 0, 0);
        return TRUE;
    }

    BOOL validate(HWND h, const RECT* rect) {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (!w) return FALSE;
        // One rectangle per window: a part that leaves some of it invalid
        // keeps all of it.
        if (!rect || (rect->left <= w->invalid.left && rect->top <= w->invalid.top &&
                      rect->right >= w->invalid.right && rect->bottom >= w->invalid.bottom)) {
            w->invalid = RECT{0, 0, 0, 0};
            w->erase = false;
        }
        return TRUE;
    }

    UINT_PTR set_timer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC callback) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (h && !find(h)) return 0;
            if (!h) id = next_thread_timer_++;
            elapse = std::max<UINT>(elapse, 1);
            const Timer t{h, id, elapse, callback, GetTickCount() + elapse};
            auto it = std::find_if(timers_.begin(), timers_.end(),
                                   [&](const Timer& o) { return o.window == h && o.id == id; });
            if (it != timers_.end())
                *it = t;
            else
                timers_.push_back(t);
            signal();
        }
        if (host_) host_->wake();
        return id ? id : 1;
    }

    BOOL kill_timer(HWND h, UINT_PTR id) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto before = timers_.size();
        std::erase_if(timers_, [&](const Timer& t) { return t.window == h && t.id == id; });
        return timers_.size() != before ? TRUE : FALSE;
    }

    // ---- Input (any thread) -----------------------------------------------

    HWND key_target() {
        if (find(focus_)) return focus_;
        if (find(foreground_)) return foreground_;
        return nullptr;
    }

    void post_to_key_target(UINT message, WPARAM wp, LPARAM lp) {
        HWND target = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            target = key_target();
        }
        if (target) post(target, message, wp, lp);
    }

    HWND window_at(POINT p) {
        const auto order = paint_order();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Window* w = *it;
            if ((w->style & WS_DISABLED) || w->destroying) continue;
            if (contains(visible_rect(*w), p)) return w->handle;
        }
        return nullptr;
    }

    void post_tap(int x, int y, UINT message) {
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
            client = POINT{x - o.x, y - o.y};
        }
        const WPARAM buttons = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
        post(target, message, buttons, MAKELPARAM(client.x, client.y));
    }

    void post_close() {
        HWND target = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            target = find(foreground_) ? foreground_ : next_foreground(nullptr);
        }
        if (target) post(target, WM_CLOSE, 0, 0);
    }

    void resize_screen(ScreenSize size) {
        if (size.width <= 0 || size.height <= 0) return;
        HBITMAP next = gdi::create_device_bitmap(size.width, size.height, 0x00FFFFFF);
        if (!next) return;
        struct Placement {
            HWND window;
            RECT rect;
        };
        std::vector<Placement> follow;
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> guard(lock_);
            HBITMAP old = screen_;
            screen_ = next;
            size_ = size;
            gdi::set_screen(next);
            gdi::destroy_device_bitmap(old);
            for (HWND t : top_level_) {
                Window* w = find(t);
                tops.push_back(t);
                if (!w->default_position && !w->default_size) continue;
                RECT r = w->rect;
                if (w->default_position) r = offset(r, -r.left, nav_height() - r.top);
                if (w->default_size) {
                    r.right = size.width;
                    r.bottom = size.height;
                }
                follow.push_back({t, r});
            }
        }
        for (const auto& f : follow) {
            bool position = false;
            bool whole = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                Window* w = find(f.window);
                position = w && w->default_position;
                whole = w && w->default_size;
            }
            move(f.window, f.rect.left, f.rect.top, f.rect.right - f.rect.left, f.rect.bottom - f.rect.top, FALSE);
            std::lock_guard<std::mutex> guard(lock_);
            if (Window* w = find(f.window)) {
                w->default_position = position;
                w->default_size = whole;
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            expose(screen_rect());
        }
        for (HWND t : tops) post(t, WM_SETTINGCHANGE, 0, 0);
        title_changed();
    }

    // ---- Members ----------------------------------------------------------

    WindowSystem& owner_;
    Host* host_;
    mutable std::mutex lock_;
    std::condition_variable wait_cv_;
    bool woken_ = false;

    HBITMAP screen_ = nullptr;
    ScreenSize size_;
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows_;
    std::vector<HWND> top_level_;  // lowest first
    std::vector<std::shared_ptr<ClassRecord>> classes_;
    std::deque<MSG> queue_;
    std::deque<std::function<void()>> tasks_;  // WindowSystem::post_task
    std::unique_ptr<InstanceListener> instance_listener_;
    std::vector<Timer> timers_;
    bool quit_pending_ = false;
    int quit_code_ = 0;
    std::optional<int> quit_posted_;
    HWND focus_ = nullptr;
    HWND foreground_ = nullptr;
    HWND capture_ = nullptr;
    POINT stylus_{0, 0};
    std::array<bool, 256> keys_{};
    RECT desktop_invalid_{};
    bool screen_dirty_ = false;
    DesktopPainter desktop_painter_;
    std::uintptr_t next_handle_ = 0x10000;
    ATOM next_atom_ = 0xC000;
    UINT_PTR next_thread_timer_ = 0x7F00;
};

// ---- WindowSystem -----------------------------------------------------------

WindowSystem::WindowSystem(ScreenSize screen, Host* host) : impl_(std::make_unique<Impl>(*this, screen, host)) {
    current_system.store(this);
    Impl* impl = impl_.get();
    device::set_invalidate_handler(
        [impl](HWND h, const RECT* rect, BOOL erase) { return impl->invalidate(h, rect, erase); });
    gdi::set_window_dc_provider([impl](HWND h) { return impl->window_dc(h); });
    // The device's own control classes exist before any program runs.
    register_edit_class();
    impl_->instance_listener_ = start_instance_listener(*this);
}

WindowSystem::~WindowSystem() {
    // The listener calls into the window system from its own thread.
    impl_->instance_listener_.reset();
    device::set_invalidate_handler({});
    gdi::set_window_dc_provider({});
    current_system.store(nullptr);
}

WindowSystem* WindowSystem::current() { return current_system.load(); }

HBITMAP WindowSystem::screen() const {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    return impl_->screen_;
}

ScreenSize WindowSystem::screen_size() const {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    return impl_->size_;
}

int WindowSystem::navigation_bar_height() const {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    return impl_->nav_height();
}

std::u16string WindowSystem::title() const {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    return impl_->title_locked();
}

void WindowSystem::resize_screen(ScreenSize size) { impl_->resize_screen(size); }

void WindowSystem::set_soft_key_handler(std::function<void(int)> handler) {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    soft_key_handler_ = std::move(handler);
}

void WindowSystem::post_key(int virtual_key, bool down) {
    if (virtual_key == VK_F1 || virtual_key == VK_F2) {
        std::function<void(int)> handler;
        {
            std::lock_guard<std::mutex> guard(impl_->lock_);
            handler = soft_key_handler_;
        }
        if (handler) {
            if (down) post_task([handler, virtual_key] { handler(virtual_key); });
            return;
        }
    }
    // Bits 30 and 31 of a key-up's lParam: the key was down and is released.
    impl_->post_to_key_target(down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtual_key & 0xFF),
                              down ? 1 : static_cast<LPARAM>(0xC0000001u));
}

void WindowSystem::post_char(char16_t unit) { impl_->post_to_key_target(WM_CHAR, unit, 1); }

void WindowSystem::post_text(std::u16string_view text) {
    for (char16_t unit : text) post_char(unit);
}

void WindowSystem::post_tap(int x, int y, bool down) { impl_->post_tap(x, y, down ? WM_LBUTTONDOWN : WM_LBUTTONUP); }

void WindowSystem::post_stylus_move(int x, int y) { impl_->post_tap(x, y, WM_MOUSEMOVE); }

void WindowSystem::post_close() { impl_->post_close(); }

void WindowSystem::wake() { impl_->wake_all(); }

int WindowSystem::dispatch_ready() {
    int count = 0;
    MSG msg{};
    while (count < kDispatchLimit && impl_->next_message(&msg, true, false, Impl::Quit::leave)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

std::optional<int> WindowSystem::quit_code() const {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    return impl_->quit_posted_;
}

HWND WindowSystem::find_top_level(LPCWSTR class_name, LPCWSTR title) const {
    std::lock_guard<std::mutex> guard(impl_->lock_);
    for (auto it = impl_->top_level_.rbegin(); it != impl_->top_level_.rend(); ++it) {
        const Window* w = impl_->find(*it);
        if (!w || w->destroying) continue;
        if (class_name && !same_class_name(w->window_class->name, class_name)) continue;
        if (title && _wcsicmp(w->text.c_str(), title) != 0) continue;
        return w->handle;
    }
    return nullptr;
}

void WindowSystem::post_task(std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> guard(impl_->lock_);
        impl_->tasks_.push_back(std::move(task));
        impl_->signal();
    }
    if (impl_->host_) impl_->host_->wake();
}

void WindowSystem::raise_desktop() {
    if (impl_->host_) impl_->host_->raise();
}

void WindowSystem::set_desktop_painter(DesktopPainter painter) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock_);
        impl_->desktop_painter_ = std::move(painter);
        impl_->expose(impl_->screen_rect());
    }
    if (impl_->host_) impl_->host_->wake();
}

}  // namespace device::user

// ---- The platform calls -------------------------------------------------------

namespace {

device::user::WindowSystem::Impl* sys() {
    auto* s = device::user::WindowSystem::current();
    return s ? &s->impl() : nullptr;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* wndClass) {
    auto* s = sys();
    return s ? s->register_class(wndClass) : 0;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto* s = sys();
    return s ? s->unregister_class(className) : FALSE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    auto* s = sys();
    return s ? s->create_window(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                                param)
             : nullptr;
}

BOOL DestroyWindow(HWND window) {
    auto* s = sys();
    return s ? s->destroy(window) : FALSE;
}

BOOL IsWindow(HWND window) {
    auto* s = sys();
    return s && s->is_window(window) ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
    auto* s = sys();
    if (!s) return nullptr;
    std::lock_guard<std::mutex> guard(s->lock_);
    auto* w = s->find(window);
    return w ? (w->parent ? w->parent : w->owner) : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    auto* s = sys();
    if (!s) return nullptr;
    std::lock_guard<std::mutex> guard(s->lock_);
    auto* w = s->find(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (auto* child = s->find(c); child && child->id == id) return c;
    return nullptr;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = sys();
    return s ? s->default_proc(window, message, wParam, lParam) : 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value) {
    auto* s = sys();
    return s ? s->window_long(window, index, value) : 0;
}

LONG_PTR GetWindowLongW(HWND window, int index) {
    auto* s = sys();
    return s ? s->window_long(window, index, std::nullopt) : 0;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window)) return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int count) {
    if (!buffer || count <= 0) return 0;
    buffer[0] = 0;
    if (!IsWindow(window)) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

BOOL ShowWindow(HWND window, int command) {
    auto* s = sys();
    return s ? s->show(window, command) : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    auto* s = sys();
    if (!s) return FALSE;
    std::lock_guard<std::mutex> guard(s->lock_);
    auto* w = s->find(window);
    return w && s->shown(*w) ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    auto* s = sys();
    return s ? s->move(window, x, y, width, height, repaint) : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    auto* s = sys();
    if (!s || !rect) return FALSE;
    std::lock_guard<std::mutex> guard(s->lock_);
    auto* w = s->find(window);
    if (!w) return FALSE;
    *rect = s->client_rect(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    auto* s = sys();
    if (!s || !rect) return FALSE;
    std::lock_guard<std::mutex> guard(s->lock_);
    auto* w = s->find(window);
    if (!w) return FALSE;
    const POINT o = s->client_origin(*w);
    *rect = RECT{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    auto* s = sys();
    if (!s || !point) return FALSE;
    std::lock_guard<std::mutex> guard(s->lock_);
    auto* w = s->find(window);
    if (!w) return FALSE;
    const POINT o = s->client_origin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    auto* s = sys();
    if (!s || !point) return FALSE;
    std::lock_guard<std::mutex> guard(s->lock_);
    auto* w = s->find(window);
    if (!w) return FALSE;
    const POINT o = s->client_origin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int GetSystemMetrics(int index) {
    auto* s = device::user::WindowSystem::current();
    if (!s) return 0;
    const auto size = s->screen_size();
    if (index == SM_CXSCREEN) return size.width;
    if (index == SM_CYSCREEN) return size.height;
    return 0;
}

HWND GetForegroundWindow() {
    auto* s = sys();
    if (!s) return nullptr;
    std::lock_guard<std::mutex> guard(s->lock_);
    return s->foreground_;
}

BOOL SetForegroundWindow(HWND window) {
    // Bit 0 asks for the window's owned windows too (an open dialog, say).
    const bool with_owned = (reinterpret_cast<std::uintptr_t>(window) & 1) != 0;
    window = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) & ~std::uintptr_t{1});
    // A window of another process found by FindWindowW: that process does it.
    if (device::user::is_remote_window(window)) return device::user::bring_remote_to_front(window);
    auto* s = sys();
    if (!s) return FALSE;
    if (!s->is_window(window)) return FALSE;
    s->activate(window);
    if (with_owned) {
        std::vector<HWND> owned;
        {
            std::lock_guard<std::mutex> guard(s->lock_);
            for (HWND t : s->top_level_)
                if (auto* o = s->find(t); o && o->owner == window && o->visible && !o->destroying) owned.push_back(t);
        }
        // In their stacking order, so the one that was highest ends up in
        // front, with the focus: for a modal dialog, the dialog.
        for (HWND o : owned) s->activate(o);
    }
    return TRUE;
}

HWND SetFocus(HWND window) {
    auto* s = sys();
    return s ? s->set_focus(window) : nullptr;
}

HWND GetFocus() {
    auto* s = sys();
    if (!s) return nullptr;
    std::lock_guard<std::mutex> guard(s->lock_);
    return s->focus_;
}

short GetKeyState(int virtualKey) {
    auto* s = sys();
    if (!s || virtualKey < 0 || virtualKey > 0xFF) return 0;
    std::lock_guard<std::mutex> guard(s->lock_);
    return s->keys_[static_cast<std::size_t>(virtualKey)] ? static_cast<short>(0x8000) : 0;
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
    if (!msg) return -1;
    auto* s = sys();
    if (!s) return -1;
    s->next_message(msg, true, true, device::user::WindowSystem::Impl::Quit::take);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
    auto* s = sys();
    if (!s || !msg) return FALSE;
    return s->next_message(msg, (remove & PM_REMOVE) != 0, false, device::user::WindowSystem::Impl::Quit::take)
               ? TRUE
               : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    auto* s = sys();
    if (!s) return FALSE;
    const int key = static_cast<int>(msg->wParam);
    char16_t unit = 0;
    switch (key) {
        case VK_RETURN: unit = u'\r'; break;
        case VK_BACK: unit = 8; break;
        case VK_TAB: unit = u'\t'; break;
        case VK_ESCAPE: unit = 27; break;
        default:
            if (key >= 'A' && key <= 'Z' && (GetKeyState(VK_CONTROL) & 0x8000))
                unit = static_cast<char16_t>(key - 'A' + 1);
            break;
    }
    if (!unit) return TRUE;
    // Ahead of everything queued, so the character follows its key-down at once.
    s->post(msg->hwnd, WM_CHAR, unit, msg->lParam, true);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto callback = reinterpret_cast<TIMERPROC>(msg->lParam);
        if (!IsWindow(msg->hwnd)) return 0;
        callback(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    auto* s = sys();
    if (!s || !s->is_window(msg->hwnd)) return 0;
    return s->send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = sys();
    return s ? s->post(window, message, wParam, lParam) : FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = sys();
    return s ? s->send(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    auto* s = sys();
    if (!s) return;
    {
        std::lock_guard<std::mutex> guard(s->lock_);
        s->quit_pending_ = true;
        s->quit_code_ = exitCode;
        s->quit_posted_ = exitCode;
        s->signal();
    }
    if (s->host_) s->host_->wake();
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    auto* s = sys();
    return s ? s->begin_paint(window, paint) : nullptr;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    auto* s = sys();
    return s ? s->update(window) : FALSE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    auto* s = sys();
    return s ? s->validate(window, rect) : FALSE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback) {
    auto* s = sys();
    return s ? s->set_timer(window, id, elapse, callback) : 0;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    auto* s = sys();
    return s ? s->kill_timer(window, id) : FALSE;
}
