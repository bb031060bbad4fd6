// The platform's modal dialog boxes made from a dialog template, by their
// platform names.
//
//   INT_PTR AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
//       if (message == WM_INITDIALOG) return TRUE;
//       if (message == WM_COMMAND && LOWORD(wParam) == IDOK) { EndDialog(dialog, IDOK); return TRUE; }
//       return FALSE;
//   }
//   HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(129), RT_DIALOG);
//   DialogBoxIndirectParamW(instance, LoadResource(instance, found), owner, AboutProc, 0);
//
// The template is the classic layout (not the extended one): style, extended
// style, item count, position and size in dialog units, menu, class, caption,
// with DS_SETFONT a point size and a face, then the items, each on a 4-byte
// boundary. The items are read and checked, but no controls are made for them:
// the device's dialogs draw themselves. A template that names a window class
// of its own is refused (the device has only the default dialog class); a
// menu it names is not shown.
//
// Dialog units: the base unit of the dialog font (8-point "MS Shell Dlg",
// which is Tahoma) is taken as 6 × 13 pixels at 96 dpi and grows with the
// screen's dots per inch (device::user::screen_scale()); x and cx are
// multiplied by base-width / 4, y and cy by base-height / 8. The position is
// counted from the owner's client area, or from the screen below the
// navigation bar without an owner.
//
// The box is a top-level window owned by `owner` (its top-level ancestor, when
// a child is given), with the caption as its text, so the navigation bar shows
// it. Its window procedure calls `proc` first with every message; a result of
// 0 means "not handled", and then:
// - WM_CLOSE posts WM_COMMAND with IDCANCEL (notification BN_CLICKED, no
//   control), as the platform's default dialog procedure does; it does not
//   end the dialog by itself.
// - WM_PAINT validates; WM_ERASEBKGND fills white; everything else goes to
//   DefWindowProcW.
// A non-zero result is the message's result.
//
// DialogBoxIndirectParamW: WM_INITDIALOG is sent before the box shows, with
// wParam 0 and lParam = `param`; when proc returns non-zero the box takes the
// focus. Then the box shows and becomes the foreground window, the owner is
// disabled (EnableWindow), and the call runs a message loop on the same queue
// until EndDialog: the owner and every other window keep painting and their
// timers keep running, but keys and taps reach only the box and the windows
// it owns. Enter and Escape pressed while the box is open send WM_COMMAND
// with IDOK and IDCANCEL on their release (so that the release does not fall
// through to the window that gets the focus back). Afterwards the owner is
// enabled again, the box destroyed and the focus goes back where it was.
// Result: EndDialog's value; -1 for a null, unknown or malformed template, a
// null proc or no window system (nothing is shown then); a WM_QUIT taken by
// the loop closes the box, is posted again for the outer loop, and gives 0.
//
// Where the template comes from: LoadResource's handle of a registered
// module's resource (device/user/resources.h), as the program passes it, is
// read within that resource's length. Any other pointer (LockResource's, or
// a template built in memory) is taken as the platform takes it: as long as
// its own counts say, read no further than 64 KiB. device::user::dialog_box
// takes bytes with their length.
//
// Owner: the open dialogs are the window system's (its slot for them), so
// none outlives the window system it was opened on.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <span>

#include "device/core/types.h"
#include "device/user/message_box.h"
#include "device/user/user.h"

using INT_PTR = std::intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Dialog template styles.
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_CENTER = 0x0800;

// WM_COMMAND's notification code for a button.
constexpr WORD BN_CLICKED = 0;

constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

// The fixed start of a classic template, as it lies in memory (2-byte
// packing); the variable parts follow it.
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18);

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param);
// Ends the modal loop of `dialog` with `result` once the current message is
// handled (also from WM_INITDIALOG: the box then never shows). FALSE for a
// window that is not an open dialog box.
BOOL EndDialog(HWND dialog, INT_PTR result);

// WS_DISABLED off or on; WM_ENABLE tells the window. A disabled window gets
// no taps. Returns TRUE when the window was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

namespace device::user {

// DialogBoxIndirectParamW over template bytes of known length.
INT_PTR dialog_box(std::span<const std::uint8_t> dialog_template, HWND owner, DLGPROC proc, LPARAM param);

// The dialog base unit, in pixels, at the current screen's scale.
struct DialogBaseUnits {
    int width = 6;
    int height = 13;
};
DialogBaseUnits dialog_base_units();

}  // namespace device::user
