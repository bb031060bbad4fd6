// The platform's modal message box, by its platform names.
//
//   MessageBoxW(mainWindow, u"Saved.", u"Info", MB_ICONINFORMATION);   // IDOK
//
// The box is a top-level window owned by `owner` (which may be null), as
// wide as the screen and placed just below the navigation bar, as tall as
// its content: the caption in bold with a rule under it, an icon for
// MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR (and MB_ICONQUESTION) at
// the left, the text beside it wrapped at spaces in the system font (an "&"
// shows as itself), and an "OK" button at the bottom. The window's text is
// the caption, so the navigation bar shows it too; a null caption is
// "Error". Its parts are child windows: the text is the child 0xFFFF (the
// identifier of a static text), the button the child IDOK.
//
// Only MB_OK is offered: other button sets show the single OK button too.
//
// The call returns when the box closes: on a tap of OK, on the release of
// Enter or Escape pressed while it is open (so that the release does not
// fall through to the window that gets the focus back), or on WM_CLOSE (the
// navigation bar's close button). Then the result is IDOK. Until then it runs
// its own message loop on the same queue: the owner and every other window
// keep painting and their timers keep running, but keys and taps reach only
// the box. A WM_QUIT taken by that loop closes the box, is posted again for
// the outer loop, and the result is 0; so is it without a window system.
// The focus goes back to the window that had it. When nobody can see the
// screen any more (the display is gone), the caption and the text go to
// standard error instead and the result is IDOK at once.
//
// Owner: an open box's state is its call's (it lives while MessageBoxW runs
// and the box's window points to it); the box's windows are the window
// system's.
//
// Threads: the UI thread.
#pragma once

#include "device/core/types.h"
#include "device/user/user.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

// Dialog results, also the identifiers of a dialog's standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
