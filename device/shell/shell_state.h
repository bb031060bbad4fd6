// Inside the shell: its per-window-system state, the one window class of its
// own windows (menu bars, pop-up menus, the navigation bar's button), and the
// drawing helpers they share. Not for callers outside device/shell.
//
// Owner: the state is the window system's slot for the shell
// (WindowSystem::slot), so it dies with that window system (which sends no
// WM_DESTROY when it goes) and a new window system starts with a fresh one.
//
// Threads: the UI thread, like every window procedure.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "device/core/types.h"
#include "device/shell/shell_device.h"
#include "device/user/user.h"

namespace device::shell::detail {

// A window of the shell's own: its window procedure's messages come here
// once the window is registered with the state.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

class MenuBar;

// What SHInitDialog set up for a dialog.
struct DialogSetup {
    DWORD flags = 0;
    HWND companion = nullptr;  // the shell's window that goes with the dialog (owned by it)
    HWND empty_bar = nullptr;  // SHIDIF_EMPTYMENU's bar, or null
};

struct State {
    user::WindowSystem* system = nullptr;
    // Every live shell window, by handle; erased at its WM_DESTROY.
    std::map<HWND, std::shared_ptr<ShellWindow>> windows;
    // Menu bars by handle (also in `windows`).
    std::map<HWND, std::shared_ptr<MenuBar>> bars;
    // Dialogs set up by SHInitDialog, by dialog; erased when the companion
    // (destroyed with the dialog) goes.
    std::map<HWND, DialogSetup> dialogs;
};

// The current window system's state, installing the shell on it first when
// needed; null without a window system.
State* state();
// The state if the shell is installed on the current window system, else null.
State* existing_state();

// Creates a window of the shell's class (hidden: `style` without
// WS_VISIBLE) and registers `object` as its handler. `parent` is the parent
// of a WS_CHILD window or the owner of a top-level one. Null on failure.
HWND create_shell_window(State& state, const std::shared_ptr<ShellWindow>& object, DWORD style, const RECT& rect,
                         HWND parent);

// The top-level window that `window` belongs to (itself when it is one).
HWND top_level_of(HWND window);

// The point a stylus message carries, in the window's client pixels.
inline POINT point_of(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// Drawing in the shell's look.
void fill(HDC dc, const RECT& rect, COLORREF colour);
// Tahoma, `pixels` high (character height), bold or regular; delete it with
// DeleteObject.
HFONT make_font(int pixels, bool bold);
void draw_text(HDC dc, const std::u16string& text, RECT rect, UINT format, COLORREF colour, HFONT font);

// Fits a dialog that SHInitDialog made full-screen to the current screen and
// moves its companion to the navigation bar's button place.
void fit_dialog(State& state, HWND dialog);

// Menu bars (menu_bar.cpp): a bar without keys owned by `owner`, and the
// re-placing of the bars of `owner` after the screen changed.
HWND create_empty_bar(State& state, HWND owner);
void place_bars_of(State& state, HWND owner);
// The bars of `owner` paint again (its activation changed: the keys look
// usable only while it is in front).
void repaint_bars_of(State& state, HWND owner);

// The bar's rectangle in screen pixels, and the navigation bar's "ok".
RECT menu_bar_rect(const BarMetrics& m);
RECT done_button_rect(const BarMetrics& m);

}  // namespace device::shell::detail
