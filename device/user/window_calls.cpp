// The platform calls of user.h for windows, messages, painting and timers:
// each asks the window system that exists now, through its methods only,
// and answers as the platform does when there is none (0, FALSE or null).
#include "device/core/ticks.h"
#include "device/gdi/gdi.h"
#include "device/user/instances.h"
#include "device/user/user.h"
#include "device/user/window_system_impl.h"

using device::user::detail::Fetch;
using device::user::detail::WindowSystemImpl;

namespace {

// Asked afresh by each wrapper below and not kept between calls: the answer is null before a
// WindowSystem is built and again once its destructor has cleared the pointer.
WindowSystemImpl* current_system() { return WindowSystemImpl::current(); }

// Copies the rectangle that `rect_of` gives for the window into `rect`;
// FALSE for no window system, no `rect` or an unknown window.
BOOL copy_rect(HWND window, RECT* rect, std::optional<RECT> (WindowSystemImpl::*rect_of)(HWND) const) {
    auto* s = current_system();
    if (!s || !rect) return FALSE;
    // The member pointer selects which rectangle is asked for, so GetClientRect and GetWindowRect
    // share these checks. On FALSE the caller's rectangle keeps its old content.
    const auto found = (s->*rect_of)(window);
    if (!found) return FALSE;
    *rect = *found;
    return TRUE;
}

// Moves `point` by the window's client origin, `direction` times (1: client
// to screen, -1: screen to client).
BOOL shift_by_client_origin(HWND window, POINT* point, LONG direction) {
    auto* s = current_system();
    if (!s || !point) return FALSE;
    const auto origin = s->client_origin_of(window);
    if (!origin) return FALSE;
    // With a client origin of (10, 30), direction 1 turns the client point (5, 5) into the screen
    // point (15, 35), and direction -1 turns (15, 35) back into (5, 5).
    point->x += direction * origin->x;
    point->y += direction * origin->y;
    return TRUE;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* wndClass) {
    auto* s = current_system();
    return s ? s->register_class(wndClass) : 0;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto* s = current_system();
    return s ? s->unregister_class(className) : FALSE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    auto* s = current_system();
    return s ? s->create_window(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                                param)
             : nullptr;
}

BOOL DestroyWindow(HWND window) {
    auto* s = current_system();
    return s ? s->destroy(window) : FALSE;
}

BOOL IsWindow(HWND window) {
    auto* s = current_system();
    return s && s->is_window(window) ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
    auto* s = current_system();
    return s ? s->parent_or_owner(window) : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    auto* s = current_system();
    return s ? s->child_with_id(dialog, id) : nullptr;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = current_system();
    return s ? s->default_proc(window, message, wParam, lParam) : 0;
}

// Calls the procedure directly, so it works with no window system and does not check the window
// handle. Only a null procedure is caught, and that answers 0.
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value) {
    auto* s = current_system();
    // Writing and reading share window_long: a value here means store it, while GetWindowLongW
    // passes std::nullopt. The optional keeps storing 0 distinct from not storing.
    return s ? s->window_long(window, index, value) : 0;
}

LONG_PTR GetWindowLongW(HWND window, int index) {
    auto* s = current_system();
    return s ? s->window_long(window, index, std::nullopt) : 0;
}

// The text travels as a WM_SETTEXT message, so the window's own procedure gets to handle it. A
// null text is sent as an empty string, which spares procedures a null pointer from this path.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window)) return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int count) {
    if (!buffer || count <= 0) return 0;
    // Terminated before the window is checked, so a caller that ignores a result of 0 still reads
    // an empty string and not old buffer content. This needs room for one unit, which the count
    // check guarantees.
    buffer[0] = 0;
    if (!IsWindow(window)) return 0;
    return static_cast<int>(
        SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

BOOL ShowWindow(HWND window, int command) {
    auto* s = current_system();
    return s ? s->show(window, command) : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    auto* s = current_system();
    return s && s->is_shown(window) ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    auto* s = current_system();
    return s ? s->move(window, x, y, width, height, repaint) : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rect) { return copy_rect(window, rect, &WindowSystemImpl::client_rect_of); }

BOOL GetWindowRect(HWND window, RECT* rect) { return copy_rect(window, rect, &WindowSystemImpl::window_rect_of); }

BOOL ClientToScreen(HWND window, POINT* point) { return shift_by_client_origin(window, point, 1); }

BOOL ScreenToClient(HWND window, POINT* point) { return shift_by_client_origin(window, point, -1); }

int GetSystemMetrics(int index) {
    auto* s = current_system();
    if (!s) return 0;
    // One copy of the size, taken under the window system's lock. Indices other than the two
    // screen dimensions answer 0, the same as with no window system.
    const auto size = s->screen_size();
    if (index == SM_CXSCREEN) return size.width;
    if (index == SM_CYSCREEN) return size.height;
    return 0;
}

HWND GetForegroundWindow() {
    auto* s = current_system();
    return s ? s->foreground() : nullptr;
}

BOOL SetForegroundWindow(HWND window) {
    // Bit 0 asks for the window's owned windows too (an open dialog, say).
    const bool with_owned = (reinterpret_cast<std::uintptr_t>(window) & 1) != 0;
    // The flag must be cleared before the handle is looked up: 0x1235 stands for window 0x1234
    // with the flag set, and the odd value itself would not match that window.
    window = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) & ~std::uintptr_t{1});
    // A window of another process found by FindWindowW: that process does it.
    if (device::user::is_remote_window(window)) return device::user::bring_remote_to_front(window);
    // The remote test comes before this lookup, so a window of another process is handed on
    // without requiring a window system in this one.
    auto* s = current_system();
    if (!s || !s->is_window(window)) return FALSE;
    // The window itself is activated first and its owned windows after it; keep this order when
    // changing either call.
    s->activate(window);
    if (with_owned) s->activate_owned(window);
    return TRUE;
}

HWND SetFocus(HWND window) {
    auto* s = current_system();
    return s ? s->set_focus(window) : nullptr;
}

HWND GetFocus() {
    auto* s = current_system();
    return s ? s->focus() : nullptr;
}

short GetKeyState(int virtualKey) {
    auto* s = current_system();
    // Only the top bit is reported, which makes the short negative (-32768) while the key is down.
    // The platform's toggle bit, bit 0, stays clear here.
    return s && s->key_down(virtualKey) ? static_cast<short>(0x8000) : 0;
}

// The window and message range arguments are unnamed and not passed on, so they filter nothing.
// The result has three values: -1 for no msg or no window system, 0 for WM_QUIT and 1 for the
// rest. A loop must therefore test for greater than zero, because -1 also counts as true.
BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
    if (!msg) return -1;
    auto* s = current_system();
    if (!s) return -1;
    s->next_message(msg, Fetch::get_message);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
    auto* s = current_system();
    if (!s || !msg) return FALSE;
    // Only the PM_REMOVE bit of the flags is looked at; it decides whether the message leaves the
    // queue or stays for the next call.
    return s->next_message(msg, (remove & PM_REMOVE) != 0 ? Fetch::peek_remove : Fetch::peek_keep) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    // TRUE means that the message was a key-down, not that a character was posted: an arrow key
    // gives TRUE and no WM_CHAR. Key-ups and other messages give FALSE.
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    auto* s = current_system();
    if (!s) return FALSE;
    const int key = static_cast<int>(msg->wParam);
    char16_t unit = 0;
    switch (key) {
        case VK_RETURN: unit = u'\r'; break;
        case VK_BACK: unit = s->key_down(VK_CONTROL) ? 0x7F : 8; break;  // Ctrl+Backspace: DEL
        case VK_TAB: unit = u'\t'; break;
        case VK_ESCAPE: unit = 27; break;
        default:
            // Ctrl with a letter gives the control codes 1 to 26: Ctrl+C is 67 - 65 + 1 = 3. A
            // letter without Ctrl leaves the unit at 0 and posts nothing; plain text can come in
            // as WM_CHAR through WindowSystem::post_char instead.
            if (key >= 'A' && key <= 'Z' && s->key_down(VK_CONTROL)) unit = static_cast<char16_t>(key - 'A' + 1);
            break;
    }
    if (!unit) return TRUE;
    // Ahead of everything queued, so the character follows its key-down at once.
    s->post(msg->hwnd, WM_CHAR, unit, msg->lParam, true);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    // A timer message with a callback carries the function in lParam. It is called in place of the
    // window's procedure, with the timer id from wParam; a timer without one falls through to the
    // normal send.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto callback = reinterpret_cast<TIMERPROC>(msg->lParam);
        // The window may have been destroyed after this message was taken from the queue, and its
        // callback must not run for a window that is gone.
        if (!IsWindow(msg->hwnd)) return 0;
        callback(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    auto* s = current_system();
    if (!s || !s->is_window(msg->hwnd)) return 0;
    return s->send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = current_system();
    return s ? s->post(window, message, wParam, lParam) : FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = current_system();
    return s ? s->send(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    if (auto* s = current_system()) s->quit(exitCode);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    auto* s = current_system();
    return s ? s->begin_paint(window, paint) : nullptr;
}

// Gives back the DC that BeginPaint put into the structure. It does not touch the invalid area:
// begin_paint has already cleared that, and whatever became invalid since then must stay for the
// next WM_PAINT.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    auto* s = current_system();
    return s ? s->update(window) : FALSE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    auto* s = current_system();
    return s ? s->validate(window, rect) : FALSE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback) {
    auto* s = current_system();
    return s ? s->set_timer(window, id, elapse, callback) : 0;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    auto* s = current_system();
    return s ? s->kill_timer(window, id) : FALSE;
}
