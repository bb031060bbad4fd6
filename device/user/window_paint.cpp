// The window system's painting: invalid areas and who paints again after
// whom, paint contexts, the desktop under every window, the title, and the
// screen itself. See window_system_impl.h for the locking rule.
#include <algorithm>

#include "device/core/rect.h"
#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"
#include "device/user/window_system_impl.h"

namespace device::user::detail {
namespace {


}  // namespace

// ---- Invalid areas (lock held) ------------------------------------------------

void WindowSystemImpl::add_invalid(Window& w, const RECT& client_part, bool erase) {
    // The part is in client coordinates and is cut to the client area. The window keeps a single
    // rectangle, so (0, 0, 10, 10) followed by (20, 20, 30, 30) leaves (0, 0, 30, 30) invalid.
    const RECT part = intersect(client_part, client_rect(w));
    if (is_empty(part)) return;
    w.invalid = unite(w.invalid, part);
    // A request to erase sticks: a later invalidation without it must not cancel a background that
    // is still owed.
    w.erase = w.erase || erase;
}

void WindowSystemImpl::invalidate_screen_from(const std::vector<Window*>& order, std::size_t from, const RECT& area,
                                              bool erase) {
    for (std::size_t i = from; i < order.size(); ++i) {
        const RECT overlap = intersect(visible_rect(*order[i]), area);
        if (is_empty(overlap)) continue;
        const POINT o = client_origin(*order[i]);
        // From screen to client coordinates: an overlap of (100, 100, 150, 150) in a window with
        // client origin (90, 80) becomes (10, 20, 60, 70).
        add_invalid(*order[i], offset(overlap, -o.x, -o.y), erase);
    }
}

// Invalidates the windows that paint after this one, and the window itself if with_self is set,
// where they meet the screen area. A window that is not in the paint order causes no repaint at
// all.
void WindowSystemImpl::repaint_from(Window& w, const RECT& area, bool with_self, bool erase) {
    if (is_empty(area)) return;
    const auto order = paint_order();
    const auto at = std::find(order.begin(), order.end(), &w);
    if (at == order.end()) return;
    const auto from = static_cast<std::size_t>(at - order.begin()) + (with_self ? 0 : 1);
    invalidate_screen_from(order, from, area, erase);
}

// Makes the desktop and every window in the paint order repaint an area of the screen, backgrounds
// included. The caller holds the lock and wakes the host itself after releasing it, since this
// only signals.
void WindowSystemImpl::expose(const RECT& area) {
    const RECT part = intersect(area, screen_rect());
    if (is_empty(part)) return;
    desktop_invalid_ = unite(desktop_invalid_, part);
    invalidate_screen_from(paint_order(), 0, part, true);
    signal();
}

void WindowSystemImpl::add_damage(const RECT& screen_part) {
    RECT part = intersect(screen_part, screen_rect());
    if (is_empty(part)) return;
    // United with every rectangle it overlaps, until it overlaps none.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = screen_damage_.begin(); it != screen_damage_.end(); ++it) {
            if (!overlaps(*it, part)) continue;
            part = unite(part, *it);
            // Erasing ends the use of this iterator, and the grown rectangle may now overlap
            // entries already passed, so the scan starts again from the beginning. Each round
            // removes one entry, so the loop ends.
            screen_damage_.erase(it);
            merged = true;
            break;
        }
    }
    // With the list full, all entries are folded into one bounding rectangle. That may cover
    // pixels that did not change, but it loses none that did, and it keeps the list within
    // kDamageRects.
    if (screen_damage_.size() == kDamageRects) {
        for (const RECT& r : screen_damage_) part = unite(part, r);
        screen_damage_.clear();
    }
    screen_damage_.push_back(part);
}

// ---- Invalidation and paint contexts -------------------------------------------

BOOL WindowSystemImpl::invalidate(HWND h, const RECT* rect, BOOL erase) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (!w) return FALSE;
        const RECT part = rect ? intersect(*rect, client_rect(*w)) : client_rect(*w);
        // A known window with nothing to repaint is a success; FALSE is kept for an unknown
        // handle.
        if (is_empty(part)) return TRUE;
        add_invalid(*w, part, erase != FALSE);
        // The window paints over its children and the windows above it, so
        // they paint again afterwards where they overlap, their backgrounds
        // first: what the window paints there is not theirs, whether or not
        // it erased its own.
        const POINT o = client_origin(*w);
        repaint_from(*w, intersect(offset(part, o.x, o.y), visible_rect(*w)), false, true);
        signal();
    }
    wake_host();
    return TRUE;
}

HDC WindowSystemImpl::begin_paint(HWND h, PAINTSTRUCT* ps) {
    check_ui_thread("BeginPaint");
    if (!ps) return nullptr;
    RECT area{};
    bool erase = false;
    HDC dc = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (!w) return nullptr;
        // Taken and cleared before any painting happens, so an invalidation that arrives while the
        // window paints is kept for another WM_PAINT. Clearing at the end would wipe it out.
        area = w->invalid;
        erase = w->erase;
        w->invalid = RECT{0, 0, 0, 0};
        w->erase = false;
        const POINT o = client_origin(*w);
        // The clip is in screen coordinates and limited to what is visible, while rcPaint below
        // reports the whole invalid area in client coordinates.
        RECT clip = intersect(visible_rect(*w), offset(area, o.x, o.y));
        dc = gdi::create_surface_dc(screen_, o, clip);
        screen_dirty_ = true;
        add_damage(clip);
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    ps->rcPaint = area;
    ps->fErase = FALSE;
    // Sent with the lock released, because the window's procedure may call back into the window
    // system. An answer of 0 means that it did not erase, and fErase then tells the painter to do
    // it.
    if (erase && dc) ps->fErase = send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

HDC WindowSystemImpl::window_dc(HWND h) {
    std::lock_guard<std::mutex> guard(lock_);
    Window* w = find(h);
    if (!w) return nullptr;
    screen_dirty_ = true;
    // What will be drawn through this DC is not known yet, so the whole visible part counts as
    // damaged in advance. The invalid area is left alone: drawing outside WM_PAINT does not settle
    // an owed repaint.
    add_damage(visible_rect(*w));
    return gdi::create_surface_dc(screen_, client_origin(*w), visible_rect(*w));
}

// Sends WM_PAINT at once instead of waiting for the message loop. A window with nothing invalid,
// or nothing visible, gets no message and the answer is still TRUE.
BOOL WindowSystemImpl::update(HWND h) {
    {
        Lock l(lock_);
        Window* w = find(h);
        if (!w) return FALSE;
        if (is_empty(w->invalid) || is_empty(visible_rect(*w))) return TRUE;
        // The desktop's part that is still to be painted goes first, as in
        // the message loop: painted after the window, it would make the
        // window paint a second time where it lies under it.
        paint_desktop_part(l);
    }
    // Addressed by handle, since the Window pointer found above may only be relied on while the
    // lock is held.
    send(h, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WindowSystemImpl::validate(HWND h, const RECT* rect) {
    std::lock_guard<std::mutex> guard(lock_);
    Window* w = find(h);
    if (!w) return FALSE;
    // One rectangle per window: a part that leaves some of it invalid keeps
    // all of it.
    if (!rect || (rect->left <= w->invalid.left && rect->top <= w->invalid.top && rect->right >= w->invalid.right &&
                  rect->bottom >= w->invalid.bottom)) {
        // With (10, 10, 50, 50) invalid, validating (0, 0, 60, 60) comes here and clears it, while
        // validating (10, 10, 50, 40) changes nothing.
        w->invalid = RECT{0, 0, 0, 0};
        w->erase = false;
    }
    return TRUE;
}

// ---- The desktop and the title ---------------------------------------------------

void WindowSystemImpl::paint_desktop(HBITMAP target, const RECT& area, const WindowSystem::DesktopPainter& painter) {
    HDC dc = gdi::create_surface_dc(target, POINT{0, 0}, area);
    if (!dc) return;
    // The painter gets a DC limited to the area and must fill all of it; without a painter the
    // area turns white.
    if (painter) {
        painter(dc, area);
    } else {
        FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ReleaseDC(nullptr, dc);
}

std::u16string WindowSystemImpl::title_locked() const {
    Window* f = find(foreground_);
    return f && !f->text.empty() ? f->text : default_title_;
}

std::u16string WindowSystemImpl::desktop_title_locked() const {
    Window* w = find(foreground_);
    // Climbs from the foreground window to its outermost owner, so an open dialog leaves the title
    // of its main window showing. The step reads the owner of w after w has moved up.
    for (Window* owner = w ? find(w->owner) : nullptr; owner; owner = find(w->owner)) w = owner;
    return w && !w->text.empty() ? w->text : default_title_;
}

void WindowSystemImpl::title_changed() {
    std::u16string title;
    {
        std::lock_guard<std::mutex> guard(lock_);
        title = desktop_title_locked();
        // Repaints the full-width strip at the top of the screen, as high as the navigation bar.
        // The host is told below, with the lock released and from a copy of the title.
        expose(RECT{0, 0, size_.width, nav_height()});
    }
    if (host_) {
        host_->title_changed(title);
        host_->wake();
    }
}

void WindowSystemImpl::set_desktop_painter(WindowSystem::DesktopPainter painter) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        desktop_painter_ = std::move(painter);
        expose(screen_rect());
    }
    wake_host();
}

// ---- The screen -------------------------------------------------------------------

HBITMAP WindowSystemImpl::screen() const {
    std::lock_guard<std::mutex> guard(lock_);
    // The handle is good only until resize_screen puts another bitmap in its place and destroys
    // this one.
    return screen_;
}

ScreenSize WindowSystemImpl::screen_size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return size_;
}

ScreenScale WindowSystemImpl::screen_scale() const {
    std::lock_guard<std::mutex> guard(lock_);
    return scale_;
}

int WindowSystemImpl::navigation_bar_height() const {
    std::lock_guard<std::mutex> guard(lock_);
    return nav_height();
}

std::u16string WindowSystemImpl::title() const {
    std::lock_guard<std::mutex> guard(lock_);
    return title_locked();
}

void WindowSystemImpl::set_default_title(std::u16string title) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        default_title_ = std::move(title);
    }
    title_changed();
}

void WindowSystemImpl::resize_screen(ScreenSize size) {
    check_ui_thread("resize_screen");
    if (size.width <= 0 || size.height <= 0) return;
    // Made before any state changes, so a failure leaves the old screen, size and scale fully in
    // use.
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
        // All of it is new; what was painted on the old one is gone.
        screen_damage_.clear();
        add_damage(screen_rect());
        screen_dirty_ = true;
        scale_ = next_screen_scale(scale_, size.width, size.height);
        gdi::set_screen(next);
        gdi::set_screen_scale(scale_.used_x(), scale_.used_y());
        // Destroyed only after both screen_ and gdi refer to the new bitmap, so neither is left
        // naming a dead one.
        gdi::destroy_device_bitmap(old);
        for (HWND t : top_level_) {
            Window* w = find(t);
            tops.push_back(t);
            if (!w->default_position && !w->default_size) continue;
            RECT r = w->rect;
            // Moves the window to the left edge, right below the navigation bar, keeping its size:
            // (5, 40, 205, 140) with a bar of 24 becomes (0, 24, 200, 124).
            if (w->default_position) r = offset(r, -r.left, nav_height() - r.top);
            if (w->default_size) {
                // These are edges, not a width and height: the window reaches to the screen's
                // right and bottom from wherever its top left corner is.
                r.right = size.width;
                r.bottom = size.height;
            }
            follow.push_back({t, r});
        }
    }
    // The moves run without the lock, one handle at a time. The two default flags are read before
    // each move and put back after it, so the window still follows the next resize whatever the
    // move does to them.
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
        // Looked up again because the window may have been destroyed during the move.
        if (Window* w = find(f.window)) {
            w->default_position = position;
            w->default_size = whole;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // One repaint of everything, after all windows have their new places; that is why the
        // moves above ask for none.
        expose(screen_rect());
    }
    // Goes to every top-level window found earlier, including those that were not moved, so that
    // programs can adapt to the new size.
    for (HWND t : tops) post(t, WM_SETTINGCHANGE, 0, 0);
    title_changed();
}

}  // namespace device::user::detail
