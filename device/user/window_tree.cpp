// The window system's classes and window tree: create, destroy, show, move,
// activate, focus, window longs, the default window procedure, and the
// geometry they share. See window_system_impl.h for the locking rule.
#include <algorithm>
#include <cstring>

#include "device/core/crt.h"
#include "device/core/rect.h"
#include "device/gdi/gdi.h"
#include "device/user/window_system_impl.h"

namespace device::user::detail {
namespace {

// A null `b` matches nothing, so a lookup by a null class name fails instead of reaching
// `_wcsicmp`.
bool same_class_name(const std::u16string& a, LPCWSTR b) { return b && _wcsicmp(a.c_str(), b) == 0; }

}  // namespace

// ---- Geometry (lock held) ---------------------------------------------------

Window* WindowSystemImpl::find(HWND h) const {
    // Lock held. Handles start at 0x10000, so a null handle has no entry and gives null; the walks
    // up `parent` below end on that. The pointer is good until `destroy` erases the entry, so code
    // that lets the lock go to send a message must look the handle up again.
    auto it = windows_.find(reinterpret_cast<std::uintptr_t>(h));
    return it == windows_.end() ? nullptr : it->second.get();
}

POINT WindowSystemImpl::client_origin(const Window& w) const {
    // A child's `rect` is relative to its parent's client area, so the origins add up along the
    // chain: a top-level window at (0, 26), a child at (10, 20) in it and a grandchild at (5, 5)
    // give (15, 51).
    POINT p{w.rect.left, w.rect.top};
    for (Window* a = find(w.parent); a; a = find(a->parent)) {
        p.x += a->rect.left;
        p.y += a->rect.top;
    }
    return p;
}

// The client area is the window's whole rectangle moved to (0, 0); no frame or caption is taken
// off.
RECT WindowSystemImpl::client_rect(const Window& w) {
    return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
}

// The walk follows `parent`, not `owner`: hiding a parent hides its children, while an owned
// window stays shown when its owner is hidden.
bool WindowSystemImpl::shown(const Window& w) const {
    for (const Window* a = &w; a; a = find(a->parent))
        if (!a->visible) return false;
    return true;
}

// Clips to the ancestors and the screen but not to windows lying above. On a 240 by 320 screen, a
// child at (200, 10), 100 wide and 20 high, in a top-level window filling (0, 26) to (240, 320)
// starts as (200, 36) to (300, 56) and is cut to (200, 36) to (240, 56).
RECT WindowSystemImpl::visible_rect(const Window& w) const {
    if (!shown(w)) return RECT{0, 0, 0, 0};
    const POINT o = client_origin(w);
    RECT r = offset(client_rect(w), o.x, o.y);
    for (Window* a = find(w.parent); a; a = find(a->parent)) {
        const POINT ao = client_origin(*a);
        r = intersect(r, offset(client_rect(*a), ao.x, ao.y));
    }
    return intersect(r, screen_rect());
}

void WindowSystemImpl::append_subtree(HWND h, std::vector<Window*>& out) const {
    Window* w = find(h);
    if (!w) return;
    // The parent goes in before its children, so index order is paint order and `destroy` can tell
    // parents first.
    out.push_back(w);
    for (HWND c : w->children) append_subtree(c, out);
}

std::vector<Window*> WindowSystemImpl::paint_order() const {
    std::vector<Window*> out;
    for (HWND t : top_level_) append_subtree(t, out);
    return out;
}

// A window counts as within itself, and an unknown or null `h` is within nothing, so callers can
// pass `focus_` or `capture_` unchecked.
bool WindowSystemImpl::within(HWND h, HWND ancestor) const {
    for (Window* w = find(h); w; w = find(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

HWND WindowSystemImpl::next_foreground(HWND leaving) const {
    for (auto it = top_level_.rbegin(); it != top_level_.rend(); ++it) {
        Window* w = find(*it);
        // Skipping `leaving` and windows marked `destroying` keeps the foreground from passing to
        // a window whose WM_DESTROY is already under way.
        if (w && w->handle != leaving && w->visible && !w->destroying) return w->handle;
    }
    return nullptr;
}

HWND WindowSystemImpl::window_at(POINT p) const {
    const auto order = paint_order();
    // Reverse paint order tests the highest window first and children before their parent. A
    // disabled window is passed over, so the point falls to whatever lies under it, such as its
    // parent.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Window* w = *it;
        if ((w->style & WS_DISABLED) || w->destroying) continue;
        if (contains(visible_rect(*w), p)) return w->handle;
    }
    return nullptr;
}

HWND WindowSystemImpl::key_target() const {
    // The lookup passes over a handle that is no longer in the table, and the foreground window
    // then gets the key.
    if (find(focus_)) return focus_;
    if (find(foreground_)) return foreground_;
    return nullptr;
}

// ---- Questions about one window ----------------------------------------------

HWND WindowSystemImpl::parent_or_owner(HWND h) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Window* w = find(h);
    return w ? (w->parent ? w->parent : w->owner) : nullptr;
}

HWND WindowSystemImpl::child_with_id(HWND parent, int id) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Window* w = find(parent);
    if (!w) return nullptr;
    // Looks at direct children only, lowest first; when two share an id, the lower one is found.
    for (HWND c : w->children)
        if (const Window* child = find(c); child && child->id == id) return c;
    return nullptr;
}

bool WindowSystemImpl::is_shown(HWND h) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Window* w = find(h);
    return w && shown(*w);
}

std::optional<RECT> WindowSystemImpl::client_rect_of(HWND h) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Window* w = find(h);
    if (!w) return std::nullopt;
    return client_rect(*w);
}

std::optional<POINT> WindowSystemImpl::client_origin_of(HWND h) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Window* w = find(h);
    if (!w) return std::nullopt;
    return client_origin(*w);
}

std::optional<RECT> WindowSystemImpl::window_rect_of(HWND h) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Window* w = find(h);
    if (!w) return std::nullopt;
    // Screen pixels, not clipped: unlike `visible_rect`, this also answers for a hidden window or
    // one partly off the screen.
    const POINT o = client_origin(*w);
    return offset(client_rect(*w), o.x, o.y);
}

HWND WindowSystemImpl::foreground() const {
    std::lock_guard<std::mutex> guard(lock_);
    return foreground_;
}

HWND WindowSystemImpl::focus() const {
    std::lock_guard<std::mutex> guard(lock_);
    return focus_;
}

HWND WindowSystemImpl::find_top_level(LPCWSTR class_name, LPCWSTR title) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = top_level_.rbegin(); it != top_level_.rend(); ++it) {
        const Window* w = find(*it);
        // A window being destroyed is still in the list while its procedure handles WM_DESTROY;
        // skipping it keeps its handle from being given out.
        if (!w || w->destroying) continue;
        if (class_name && !same_class_name(w->window_class->name, class_name)) continue;
        if (title && _wcsicmp(w->text.c_str(), title) != 0) continue;
        return w->handle;
    }
    return nullptr;
}

bool WindowSystemImpl::is_window(HWND h) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Window* w = find(h);
    // False from the moment destruction starts, although `find` still sees the window and `send`
    // still reaches it until its record is erased.
    return w && !w->destroying;
}

// ---- Classes ------------------------------------------------------------------

ATOM WindowSystemImpl::register_class(const WNDCLASSW* wc) {
    check_ui_thread("RegisterClassW");
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !wc->lpszClassName[0]) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    // Names are compared without case, so once "Main" is registered, "MAIN" is refused with 0.
    // This keeps the lookup in `create_window` down to one possible match.
    for (const auto& c : classes_)
        if (same_class_name(c->name, wc->lpszClassName)) return 0;
    auto record = std::make_shared<ClassRecord>();
    record->wc = *wc;
    // The record owns this copy of the name, and lookups use it rather than the pointer in `wc`,
    // which is cleared next.
    record->name = wc->lpszClassName;
    record->wc.lpszClassName = nullptr;  // the caller's text may go away
    record->wc.lpszMenuName = nullptr;
    record->atom = next_atom_++;
    classes_.push_back(record);
    return record->atom;
}

BOOL WindowSystemImpl::unregister_class(LPCWSTR name) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = classes_.begin(); it != classes_.end(); ++it) {
        if (!same_class_name((*it)->name, name)) continue;
        classes_.erase(it);  // windows of the class keep their copy
        return TRUE;
    }
    return FALSE;
}

// ---- Creation and destruction -----------------------------------------------

HWND WindowSystemImpl::create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR name, DWORD style, int x, int y,
                                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                     void* param) {
    check_ui_thread("CreateWindowExW");
    HWND h = nullptr;
    {
        // The lock covers the table work alone. It must be free before WM_CREATE is sent, because
        // the procedure may create children or call other window functions that take it.
        std::lock_guard<std::mutex> guard(lock_);
        std::shared_ptr<const ClassRecord> window_class;
        for (const auto& c : classes_)
            if (same_class_name(c->name, class_name)) window_class = c;
        if (!window_class) return nullptr;
        const bool child = (style & WS_CHILD) != 0;
        // A child cannot exist without a live parent. For other windows `parent` means the owner:
        // null is allowed, but an unknown handle is refused.
        if (child && !find(parent)) return nullptr;
        if (!child && parent && !find(parent)) return nullptr;

        auto w = std::make_unique<Window>();
        w->window_class = window_class;
        w->proc = window_class->wc.lpfnWndProc;
        // The window starts hidden whatever the style asks for; `show` at the end makes it
        // visible, after the procedure has handled WM_CREATE and WM_SIZE.
        w->style = style & ~WS_VISIBLE;
        w->ex_style = ex_style;
        if (name) w->text = name;
        w->extra.assign(static_cast<std::size_t>(std::max(0, window_class->wc.cbWndExtra)), 0);
        if (child) {
            w->parent = parent;
            // For a child window the menu argument carries its id, the value `child_with_id`
            // searches for.
            w->id = reinterpret_cast<LONG_PTR>(menu);
            if (x == CW_USEDEFAULT) x = y = 0;
            if (width == CW_USEDEFAULT) width = height = 0;
        } else {
            w->owner = parent;
            // CW_USEDEFAULT in `x` decides both coordinates and whatever `y` held is dropped;
            // `width` does the same for the height below.
            if (x == CW_USEDEFAULT) {
                x = 0;
                y = nav_height();
                w->default_position = true;
            }
            // Must follow the position step, since the size is what remains right of and below the
            // final `x` and `y`. With a 240 by 320 screen and a 26 pixel bar, full defaults give y
            // = 26 and a size of 240 by 294.
            if (width == CW_USEDEFAULT) {
                width = size_.width - x;
                height = size_.height - y;
                w->default_size = true;
            }
        }
        // A negative width or height becomes an empty rectangle, so right and bottom never come
        // before left and top.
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
        // The record must be in the table before WM_CREATE, because the procedure already uses the
        // handle and `send` looks it up there.
        windows_.emplace(reinterpret_cast<std::uintptr_t>(h), std::move(w));
    }
    // The procedure gets the resolved position and size but the caller's own style, WS_VISIBLE
    // included. The members run height, width, y, x, the reverse of the argument order.
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), name, class_name,
                     ex_style};
    // A procedure vetoes its creation with -1. The window is then taken down by the usual route,
    // so it still receives WM_DESTROY.
    if (send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroy(h);
        return nullptr;
    }
    // The procedure may have destroyed its own window during WM_CREATE without returning -1; the
    // check after `show` covers the same for the later messages.
    if (!is_window(h)) return nullptr;
    send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(0, width), std::max(0, height)));
    if (style & WS_VISIBLE) show(h, SW_SHOW);
    return is_window(h) ? h : nullptr;
}

BOOL WindowSystemImpl::destroy(HWND h) {
    check_ui_thread("DestroyWindow");
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        // The flag makes a second DestroyWindow, for instance from the window's own WM_DESTROY
        // handler, return FALSE instead of starting over.
        if (!w || w->destroying) return FALSE;
        for (HWND t : top_level_)
            if (Window* o = find(t); o && o->owner == h) owned.push_back(t);
    }
    // Owned windows go first. Their handles were gathered beforehand because this recursion takes
    // the lock and changes `top_level_`.
    for (HWND o : owned) destroy(o);

    std::vector<HWND> doomed;
    RECT uncovered{};
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Looked up again: a procedure of an owned window may have destroyed `h` in the meantime.
        Window* w = find(h);
        if (!w || w->destroying) return FALSE;
        std::vector<Window*> subtree;
        append_subtree(h, subtree);
        // The whole subtree is marked before the first WM_DESTROY goes out, so a parent's handler
        // that destroys a child gets FALSE and the child still hears WM_DESTROY once from the loop
        // below.
        for (Window* d : subtree) {
            d->destroying = true;
            doomed.push_back(d->handle);
        }
        // Taken while the window is still linked and visible; afterwards there would be no area
        // left to compute for `expose`.
        uncovered = visible_rect(*w);
        if (within(focus_, h)) focus_ = nullptr;
        if (within(capture_, h)) capture_ = nullptr;
    }
    // Parents hear of it before their children, as on the device.
    for (HWND d : doomed) send(d, WM_DESTROY, 0, 0);

    std::optional<HWND> next_front;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (Window* p = find(w->parent)) std::erase(p->children, h);
        std::erase(top_level_, h);
        const auto is_doomed = [&](HWND window) { return std::find(doomed.begin(), doomed.end(), window) != doomed.end(); };
        // Timers of the whole subtree go with it, so none stays due for an erased handle.
        std::erase_if(timers_, [&](const Timer& t) { return is_doomed(t.window); });
        // Stays empty unless the foreground window is among those going, and `foreground_left`
        // then does nothing.
        if (is_doomed(foreground_)) next_front = drop_foreground(h);
        // The records go before `expose`, so the vanished windows are not among those asked to
        // repaint the area.
        for (HWND d : doomed) windows_.erase(reinterpret_cast<std::uintptr_t>(d));
        expose(uncovered);
    }
    wake_host();
    foreground_left(next_front);
    return TRUE;
}

LRESULT WindowSystemImpl::send(HWND h, UINT message, WPARAM wp, LPARAM lp) {
    check_ui_thread("SendMessageW");
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (!w) return 0;
        // The procedure pointer is copied out and the lock released, since the procedure may call
        // back in or destroy this window. Windows marked `destroying` are not refused here, which
        // is how WM_DESTROY reaches them.
        proc = w->proc;
    }
    return proc ? proc(h, message, wp, lp) : 0;
}

// ---- Activation, showing, moving, focus ---------------------------------------

std::optional<HWND> WindowSystemImpl::drop_foreground(HWND leaving) {
    foreground_ = nullptr;
    // The result holds a value even when there is no follower: a null handle inside it means
    // "foreground lost, nobody next", which differs from an empty optional.
    return next_foreground(leaving);
}

void WindowSystemImpl::foreground_left(std::optional<HWND> next) {
    if (!next) return;
    if (*next)
        activate(*next);
    else
        title_changed();
}

void WindowSystemImpl::activate(HWND h) {
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        // Child windows cannot be foreground, and activating the window already in front sends
        // nothing, so a procedure may activate its own window again without a loop.
        if (!w || w->parent || foreground_ == h) return;
        previous = foreground_;
        foreground_ = h;
        // The foreground window rises above the others.
        std::erase(top_level_, h);
        // The end of the list is the top. Just this window moves, so windows it owns can end up
        // beneath it until `activate_owned` raises them. The repaint comes after the reordering
        // because it works from the new paint order.
        top_level_.push_back(h);
        repaint_from(*w, visible_rect(*w), true, true);
        signal();
    }
    // The old window hears first. It is null when the foreground was dropped by hiding or
    // destroying, so such a window gets no WA_INACTIVE.
    if (previous) send(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
    send(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    title_changed();
}

void WindowSystemImpl::activate_owned(HWND h) {
    std::vector<HWND> owned;
    {
        // The handles are gathered first because `activate` reorders `top_level_`, which would
        // upset a walk over it.
        std::lock_guard<std::mutex> guard(lock_);
        for (HWND t : top_level_)
            if (const Window* o = find(t); o && o->owner == h && o->visible && !o->destroying) owned.push_back(t);
    }
    // In their stacking order, so the one that was highest ends up in front,
    // with the focus: for a modal dialog, the dialog.
    for (HWND o : owned) activate(o);
}

BOOL WindowSystemImpl::show(HWND h, int command) {
    check_ui_thread("ShowWindow");
    // Minimizing counts as hiding; other commands count as showing.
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
    // WM_SHOWWINDOW and the repainting happen on a real change only. The return value is the
    // earlier visibility, not success.
    if (want != was) {
        send(h, WM_SHOWWINDOW, want ? TRUE : FALSE, 0);
        std::optional<HWND> next_front;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Window* w = find(h);
            if (!w) return was ? TRUE : FALSE;
            if (want) {
                // The flag must be set before `visible_rect`, which gives an empty area for a
                // hidden window. Hiding needs the opposite order, so the old area is read first
                // there.
                w->visible = true;
                repaint_from(*w, visible_rect(*w), true, true);
                signal();
            } else {
                const RECT old = visible_rect(*w);
                w->visible = false;
                if (within(focus_, h)) focus_ = nullptr;
                if (foreground_ == h) next_front = drop_foreground(h);
                expose(old);
            }
        }
        wake_host();
        foreground_left(next_front);
    }
    // Runs even when the window was already visible, so showing it again brings it to the front.
    if (want && top && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) activate(h);
    return was ? TRUE : FALSE;
}

BOOL WindowSystemImpl::move(HWND h, int x, int y, int width, int height, BOOL repaint) {
    check_ui_thread("MoveWindow");
    bool moved = false;
    bool resized = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Window* w = find(h);
        if (!w) return FALSE;
        // Read before `rect` changes: this is the area that shows through once the window has
        // moved away.
        const RECT old = visible_rect(*w);
        const RECT next{x, y, x + std::max(0, width), y + std::max(0, height)};
        moved = next.left != w->rect.left || next.top != w->rect.top;
        resized = (next.right - next.left) != (w->rect.right - w->rect.left) ||
                  (next.bottom - next.top) != (w->rect.bottom - w->rect.top);
        w->rect = next;
        // An explicit move ends the following of the screen size that CW_USEDEFAULT set up.
        w->default_position = w->default_size = false;
        if (repaint) {
            expose(old);
            repaint_from(*w, visible_rect(*w), true, true);
        }
    }
    if (repaint) wake_host();
    // Each message goes out for its own change: moving a 240 by 294 window from (0, 26) to (0, 40)
    // sends WM_MOVE and no WM_SIZE.
    if (moved) send(h, WM_MOVE, 0, MAKELPARAM(x, y));
    if (resized) send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(0, width), std::max(0, height)));
    return TRUE;
}

HWND WindowSystemImpl::set_focus(HWND h) {
    check_ui_thread("SetFocus");
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Null is accepted and takes the focus from everyone; an unknown handle is refused. A
        // refusal also returns null, the same answer as when no window had the focus before.
        if (h && !find(h)) return nullptr;
        // A disabled window, or one inside a disabled window, cannot take
        // the focus: a modal box keeps it while its owner is disabled.
        for (Window* w = find(h); w; w = find(w->parent))
            if (w->style & WS_DISABLED) return nullptr;
        previous = focus_;
        if (previous == h) return previous;
        // Set before the messages, so a procedure that asks for the focus while handling
        // WM_KILLFOCUS already sees the new window.
        focus_ = h;
    }
    if (previous) send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h) send(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

// ---- Window longs and the default procedure ----------------------------------

LONG_PTR WindowSystemImpl::window_long(HWND h, int index, std::optional<LONG_PTR> value) {
    if (value) check_ui_thread("SetWindowLongW");
    std::lock_guard<std::mutex> guard(lock_);
    Window* w = find(h);
    if (!w) return 0;
    // Reads the old value and, when one is given, stores the new one cut to the field's own type.
    // Nothing else follows: changing GWL_STYLE neither repaints nor touches `visible`.
    auto exchange = [&](auto& field) {
        const LONG_PTR before = static_cast<LONG_PTR>(field);
        if (value) field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
        return before;
    };
    switch (index) {
        // A function pointer needs its own cast, so it bypasses `exchange`. The next `send` uses
        // the new procedure, and the returned one lets a subclass pass messages on.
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
    // The whole LONG must fit into the class's extra bytes. With 8 extra bytes and a 4-byte LONG,
    // index 4 is the last that works; 5 would end at 9 and gives 0.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG before = 0;
    // Copied bytewise because the index need not be aligned for a LONG.
    std::memcpy(&before, w->extra.data() + index, sizeof before);
    if (value) {
        const LONG next = static_cast<LONG>(*value);
        std::memcpy(w->extra.data() + index, &next, sizeof next);
    }
    return before;
}

LRESULT WindowSystemImpl::default_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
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
                // Brush and size are copied out so that the fill runs without the lock.
                std::lock_guard<std::mutex> guard(lock_);
                Window* w = find(h);
                if (!w) return 0;
                brush = w->window_class->wc.hbrBackground;
                client = client_rect(*w);
            }
            // Answering 0 tells the sender that the background was not erased, since the class has
            // no brush.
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
                // Null text clears the window's text.
                w->text = text ? text : u"";
                foreground = foreground_ == h;
            }
            // `title_changed` takes the lock itself, so it waits until the block above has
            // released it.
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
            // `wp` counts the terminating zero, so one unit is kept back for it: "Hello" into a
            // buffer of 4 copies "Hel" and returns 3. The check for `wp == 0` above keeps the
            // subtraction from wrapping.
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
            // Activation brings the focus along, unless it is already on this window or one of its
            // children, so a control focused by the program during activation keeps it.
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

}  // namespace device::user::detail
