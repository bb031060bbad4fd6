// The shell's state per window system, its window class, the navigation bar,
// dialog set-up and the activation and setting-change handlers.
#include "device/shell/shell.h"

#include <algorithm>

#include "device/core/rect.h"
#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"
#include "device/shell/shell_device.h"
#include "device/shell/shell_state.h"
#include "device/user/message_box.h"
#include "device/user/user.h"
#include "device/user/window_system.h"

namespace device::shell {
namespace detail {
namespace {

constexpr char16_t kShellClass[] = u"ShellWindow";
constexpr COLORREF kNavigationBlue = RGB(0x1C, 0x3F, 0x94);
constexpr COLORREF kButtonBlue = RGB(0x3B, 0x63, 0xC4);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

bool is_child(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0; }

// `window` is `ancestor` or lies inside it (through child windows only: an
// owned top-level window is not inside its owner).
bool is_within(HWND window, HWND ancestor) {
    for (HWND w = window; w; w = is_child(w) ? GetParent(w) : nullptr)
        if (w == ancestor) return true;
    return false;
}

void paint_navigation_bar(State& state, HDC dc, const RECT& area) {
    const BarMetrics m = bar_metrics();
    fill(dc, area, kWhite);
    const RECT bar{0, 0, m.screen_width, m.navigation_bar};
    if (!overlaps(bar, area)) return;
    fill(dc, bar, kNavigationBlue);

    HWND foreground = GetForegroundWindow();
    const auto setup = state.dialogs.find(foreground);
    const bool done = foreground && setup != state.dialogs.end() && (setup->second.flags & SHIDIF_DONEBUTTON);
    const RECT ok = done_button_rect(m);

    const int pad = m.navigation_bar / 4;
    const RECT title_rect{pad, 0, (done ? ok.left : m.screen_width) - pad, m.navigation_bar};
    HFONT font = make_font(m.navigation_bar * 12 / 26, true);
    draw_text(dc, state.system->title(), title_rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kWhite,
              font);
    if (done) {
        const int s = m.scale;
        const RECT outline{ok.left + 3 * s, 4 * s, ok.right - 3 * s, m.navigation_bar - 4 * s};
        fill(dc, outline, kWhite);
        const RECT inside{outline.left + s, outline.top + s, outline.right - s, outline.bottom - s};
        fill(dc, inside, kButtonBlue);
        draw_text(dc, u"ok", inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kWhite, font);
    }
    DeleteObject(font);
}

LRESULT shell_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State* st = existing_state();
    std::shared_ptr<ShellWindow> object;
    if (st) {
        const auto it = st->windows.find(window);
        if (it != st->windows.end()) object = it->second;
    }
    if (!object) return message == WM_ERASEBKGND ? 1 : DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = object->handle(window, message, wParam, lParam);
    if (message == WM_DESTROY) {
        st->windows.erase(window);
        st->bars.erase(window);
    }
    return result;
}

State* install_on(user::WindowSystem& system) {
    if (State* existing = system.find_slot<State>()) return existing;
    State* s = &system.slot<State>();
    s->system = &system;
    WNDCLASSW wc{};
    wc.lpfnWndProc = shell_window_proc;
    wc.lpszClassName = kShellClass;
    RegisterClassW(&wc);
    // The painter finds the state again each time: the state is the window
    // system's, the painter only draws it.
    system.set_desktop_painter([&system](HDC dc, const RECT& area) {
        if (State* st = system.find_slot<State>()) paint_navigation_bar(*st, dc, area);
    });
    // The soft-key keys press the foreground window's bar, whichever window
    // has the focus: the shell takes them before the windows do.
    system.set_key_filter([&system](int key, bool down) {
        if (key != VK_F1 && key != VK_F2) return false;
        if (down) system.post_task([key] { device::shell::press_soft_key(key); });
        return true;
    });
    return s;
}

// The shell's window that goes with a dialog: the navigation bar's "ok"
// when the dialog asked for it (an invisible window over the painted button,
// so that the tap has somewhere to go), and the dialog's ear for screen
// changes, which the dialog's own procedure does not pass on.
class Companion : public ShellWindow {
public:
    explicit Companion(HWND dialog) : dialog_(dialog) {}

    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_PAINT: {
                // Nothing of its own: the navigation bar under it shows.
                PAINTSTRUCT ps;
                BeginPaint(window, &ps);
                EndPaint(window, &ps);
                return 0;
            }
            case WM_ERASEBKGND: return 1;
            case WM_LBUTTONDOWN: pressed_ = true; return 0;
            case WM_LBUTTONUP: {
                const bool was = pressed_;
                pressed_ = false;
                RECT client{};
                GetClientRect(window, &client);
                const POINT p = point_of(lParam);
                const bool inside = p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom;
                State* st = existing_state();
                if (!was || !inside || !st || GetForegroundWindow() != dialog_) return 0;
                const auto setup = st->dialogs.find(dialog_);
                if (setup == st->dialogs.end() || !(setup->second.flags & SHIDIF_DONEBUTTON)) return 0;
                SendMessageW(dialog_, WM_COMMAND, IDOK, 0);
                return 0;
            }
            case WM_SETTINGCHANGE:
                if (State* st = existing_state()) fit_dialog(*st, dialog_);
                return 0;
            case WM_DESTROY:
                if (State* st = existing_state()) {
                    const auto setup = st->dialogs.find(dialog_);
                    if (setup != st->dialogs.end() && setup->second.companion == window) st->dialogs.erase(setup);
                }
                return 0;
            default: return DefWindowProcW(window, message, wParam, lParam);
        }
    }

private:
    HWND dialog_;
    bool pressed_ = false;
};

}  // namespace

State* existing_state() {
    user::WindowSystem* system = user::WindowSystem::current();
    return system ? system->find_slot<State>() : nullptr;
}

State* state() {
    user::WindowSystem* system = user::WindowSystem::current();
    return system ? install_on(*system) : nullptr;
}

HWND create_shell_window(State& state, const std::shared_ptr<ShellWindow>& object, DWORD style, const RECT& rect,
                         HWND parent) {
    HWND window = CreateWindowExW(0, kShellClass, nullptr, style & ~WS_VISIBLE, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
    if (window) state.windows[window] = object;
    return window;
}

HWND top_level_of(HWND window) {
    HWND w = window;
    while (w && is_child(w)) w = GetParent(w);
    return w;
}

void fill(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

HFONT make_font(int pixels, bool bold) {
    const LOGFONTW lf = gdi::tahoma_logfont(-std::max(1, pixels), bold ? FW_BOLD : FW_NORMAL);
    return CreateFontIndirectW(&lf);
}

void draw_text(HDC dc, const std::u16string& text, RECT rect, UINT format, COLORREF colour, HFONT font) {
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    if (previous) SelectObject(dc, previous);
}

RECT menu_bar_rect(const BarMetrics& m) {
    return RECT{0, m.screen_height - m.menu_bar, m.screen_width, m.screen_height};
}

RECT done_button_rect(const BarMetrics& m) {
    return RECT{m.screen_width - 36 * m.scale, 0, m.screen_width, m.navigation_bar};
}

void fit_dialog(State& state, HWND dialog) {
    const auto it = state.dialogs.find(dialog);
    if (it == state.dialogs.end()) return;
    const DialogSetup setup = it->second;
    const BarMetrics m = bar_metrics();
    if ((setup.flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN)) && !is_child(dialog)) {
        const int bottom = (setup.flags & SHIDIF_FULLSCREENNOMENUBAR) ? m.screen_height : m.screen_height - m.menu_bar;
        const RECT target{0, m.navigation_bar, m.screen_width, std::max<LONG>(m.navigation_bar, bottom)};
        RECT now{};
        GetWindowRect(dialog, &now);
        if (!same_rect(now, target))
            MoveWindow(dialog, target.left, target.top, target.right - target.left, target.bottom - target.top, TRUE);
    }
    if (setup.companion && (setup.flags & SHIDIF_DONEBUTTON)) {
        // Moved even when in place: that repaints the navigation bar there,
        // which now shows (or no longer shows) the button.
        const RECT ok = done_button_rect(m);
        MoveWindow(setup.companion, ok.left, ok.top, ok.right - ok.left, ok.bottom - ok.top, TRUE);
    }
}

}  // namespace detail

BarMetrics bar_metrics() {
    user::WindowSystem* system = user::WindowSystem::current();
    if (!system) return BarMetrics{};
    const user::ScreenSize size = system->screen_size();
    BarMetrics m;
    m.screen_width = size.width;
    m.screen_height = size.height;
    m.scale = system->screen_scale().used_y();
    m.navigation_bar = system->navigation_bar_height();
    m.menu_bar = 26 * m.scale;
    return m;
}

void install(user::WindowSystem& system) { detail::install_on(system); }

}  // namespace device::shell

using namespace device::shell::detail;

BOOL SHInitDialog(SHINITDLGINFO* info) {
    if (!info || !IsWindow(info->hDlg)) return FALSE;
    State* st = state();
    if (!st) return FALSE;
    HWND dialog = info->hDlg;
    const DWORD flags = (info->dwMask & SHIDIM_FLAGS) ? info->dwFlags : 0;

    DialogSetup& setup = st->dialogs[dialog];
    setup.flags = flags;
    if (!setup.companion || !IsWindow(setup.companion)) {
        const RECT ok = done_button_rect(device::shell::bar_metrics());
        setup.companion = create_shell_window(*st, std::make_shared<Companion>(dialog), WS_POPUP, ok, dialog);
        if (!setup.companion) {
            st->dialogs.erase(dialog);
            return FALSE;
        }
    }
    ShowWindow(setup.companion, (flags & SHIDIF_DONEBUTTON) ? SW_SHOWNA : SW_HIDE);
    // The dialog takes its full-screen place before its bar decides where it goes.
    fit_dialog(*st, dialog);
    const auto again = st->dialogs.find(dialog);
    if (again == st->dialogs.end()) return FALSE;
    if ((flags & SHIDIF_EMPTYMENU) && (!again->second.empty_bar || !IsWindow(again->second.empty_bar))) {
        HWND bar = create_empty_bar(*st, dialog);
        if (const auto it = st->dialogs.find(dialog); it != st->dialogs.end()) it->second.empty_bar = bar;
    }
    return TRUE;
}

BOOL SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD) {
    if (!info || !IsWindow(window)) return FALSE;
    info->fSipUp = FALSE;  // the device has no input panel
    if (State* st = existing_state()) repaint_bars_of(*st, window);
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && is_within(focus, window)) info->hwndLastFocus = focus;
        info->fActive = FALSE;
        return TRUE;
    }
    info->fActive = TRUE;
    // The window's procedure does not pass WM_ACTIVATE on to the default
    // one, which would have taken the focus: the shell gives it back.
    HWND last = info->hwndLastFocus;
    if (last && IsWindow(last) && is_within(last, window) && GetFocus() != last) SetFocus(last);
    return TRUE;
}

BOOL SHHandleWMSettingChange(HWND window, WPARAM, LPARAM, SHACTIVATEINFO*) {
    if (!IsWindow(window)) return FALSE;
    State* st = state();
    if (!st) return FALSE;
    // Windows placed by default (CW_USEDEFAULT) have been fitted by the
    // window system already; the shell fits what it sized itself.
    fit_dialog(*st, window);
    place_bars_of(*st, window);
    return TRUE;
}
