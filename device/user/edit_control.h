// The device's "edit" window class: a single-line edit control, by its
// platform names.
//
// The window system registers the class itself when it starts (the name is
// compared without regard to letter case), so a program creates one at once:
//
//   HWND box = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
//                              0, 0, 200, 24, parent, reinterpret_cast<HMENU>(1000), instance, nullptr);
//
// What the control does with its messages:
// - WM_CHAR inserts the character at the caret (replacing a selection).
//   Backspace (8) deletes before the caret, Ctrl+Backspace (127) the word
//   before it; Enter (13), Escape, Tab and the other control characters are
//   ignored, as a single-line box does.
// - WM_KEYDOWN of VK_LEFT, VK_RIGHT, VK_HOME, VK_END moves the caret, with
//   Ctrl held Left and Right by words (runs of anything but spaces and
//   tabs), with Shift held they extend the selection; VK_DELETE deletes after
//   it. Ctrl+C and Ctrl+Insert copy the selection, Ctrl+X and Shift+Delete cut
//   it, Ctrl+V and Shift+Insert paste (as WM_COPY, WM_CUT and WM_PASTE do).
//   Key releases do nothing, so a subclass may take WM_KEYUP of any key.
// - The clipboard is the window system's (the desktop's when the screen has
//   one). A paste takes the text up to its first line break, leaves out
//   control characters and is cut to the text limit (EN_MAXTEXT then).
// - A tap (WM_LBUTTONDOWN) gives the control the focus and puts the caret at
//   the nearest character boundary; dragging selects.
// - WM_SETTEXT replaces the text (the text limit does not apply) and puts the
//   caret at the start; WM_GETTEXT copies at most wParam - 1 units and a
//   terminator and returns the units copied; WM_GETTEXTLENGTH. So
//   SetWindowTextW, GetWindowTextW and GetWindowTextLengthW work on the
//   control's text.
// - EM_LIMITTEXT sets how many units the user may type (30 000 until set; 0
//   means the largest limit); EM_GETLIMITTEXT reads it. EM_SETSEL selects
//   [wParam, lParam) and puts the caret at lParam (-1 as the end: to the end
//   of the text; -1 as the start: no selection); EM_GETSEL fills the DWORDs
//   at wParam and lParam when they are not null and returns start | end << 16.
// - With ES_AUTOHSCROLL the text scrolls sideways so that the caret always
//   shows; without it, typing stops when the text would not fit.
// - The parent gets WM_COMMAND (low word the child's id, high word the code,
//   lParam the control) with EN_SETFOCUS, EN_KILLFOCUS, EN_CHANGE (after the
//   text changed, typed or set) and EN_MAXTEXT (a character refused by the
//   limit).
// - Painting: white, a 1-pixel black border with WS_BORDER, the text in the
//   system font (Tahoma, grown with the screen's dots per inch) left aligned
//   from 2 pixels (scaled) inside the border, centred vertically and clipped
//   to the box; the selection in white on dark blue; the caret a 1-pixel
//   line, shown only while the control has the focus. Disabled (WS_DISABLED),
//   the text is grey.
//
// Subclassing: the control's state is kept by window handle, not in the
// window's procedure, so a procedure set with SetWindowLongW(GWL_WNDPROC)
// that passes messages on with CallWindowProcW gets all of the above.
//
// Owner: the controls' state is the window system's (its slot for the
// edit controls): it goes with the window system.
//
// Threads: the UI thread, like every window procedure.
#pragma once

#include "device/core/types.h"
#include "device/user/user.h"

// ---- Styles ---------------------------------------------------------------

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;

// ---- Messages ---------------------------------------------------------------

constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;

// Notification codes (WM_COMMAND's high word).
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_MAXTEXT = 0x0501;

namespace device::user {

// Registers the "edit" class with the current window system; the window
// system calls it when it starts. 0 when there is no window system or the
// class exists already.
ATOM register_edit_class();

// Whether `window` is an edit control of the current window system (so a
// host with a keyboard of its own, a phone's, knows when to show it). UI
// thread.
bool is_edit_control(HWND window);

// How many times the screen's vertical dots per inch exceed 96: the window
// system's vertical factor in use (device/user/screen_scale.h), 1 on a
// 240 x 320 screen, 2 on a 480 x 640 one; 1 without a screen.
int screen_scale();

// The system font (the stock SYSTEM_FONT) grown by screen_scale(): `height`
// is its em height at 96 dpi (0: the stock font's), `weight` a LOGFONTW
// weight (0: the stock font's). The caller owns the font and deletes it with
// DeleteObject.
[[nodiscard]] HFONT create_system_font(LONG height = 0, LONG weight = 0);

}  // namespace device::user
