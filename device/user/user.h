// Windows, window classes, messages, painting, timers and focus of the
// handheld platform, by their platform names.
//
// Threads: the window system has one UI thread, the one that runs the
// message loop. Every call here is for that thread, except PostMessageW and
// InvalidateRect (device/user/window_hooks.h), which any thread may call:
// both wake a GetMessageW that waits.
//
// Windows live in the device's window system (device/user/window_system.h),
// which the device's main (or a test) creates before the program runs. With
// no window system every call fails quietly (null, 0 or FALSE).
//
// Geometry: a top-level window's position is in screen pixels, a child's in
// its parent's client pixels. Windows have no frame of their own: the client
// area is the whole window, and controls draw their own borders.
//
// Pointer-sized values: SetWindowLongW and GetWindowLongW carry LONG_PTR, so
// that a window procedure fits on a 64-bit machine.
//
//   WNDPROC previous = reinterpret_cast<WNDPROC>(
//       SetWindowLongW(box, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(MyProc)));
#pragma once

#include "device/core/types.h"
#include "device/user/window_hooks.h"

using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// ---- Messages -------------------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE's low word.
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// WM_SIZE's wParam.
constexpr WPARAM SIZE_RESTORED = 0;

// Mouse-message wParam: the stylus is down.
constexpr WPARAM MK_LBUTTON = 0x0001;

constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                               (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}
// Signed coordinates of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(lp & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>((lp >> 16) & 0xFFFF); }

// ---- Virtual keys ---------------------------------------------------------
// Letters and digits are their upper-case ASCII codes ('A' = 0x41, '0' = 0x30).

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F12 = 0x7B;

// ---- Styles ---------------------------------------------------------------

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ---- Window data ----------------------------------------------------------

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;  // WM_ERASEBKGND's fill in DefWindowProcW; null: no fill
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// What WM_CREATE's lParam points to, valid during the message.
struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;  // GetTickCount() when the message was taken
    POINT pt;    // the stylus position on the screen at that moment
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;     // TRUE when the background still needs erasing
    RECT rcPaint;    // the area to paint, in client pixels
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ---- Classes and windows --------------------------------------------------

// Registers a class by name (compared without regard to letter case). 0 when
// the name is taken, the procedure or name is missing, or there is no window
// system.
ATOM RegisterClassW(const WNDCLASSW* wndClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// Creates a window and sends it WM_CREATE before returning. WM_CREATE's
// result -1 destroys the window again and the call returns null. A top-level
// window with CW_USEDEFAULT for x takes (0, navigation bar height); with
// CW_USEDEFAULT for the width it reaches to the screen's right and bottom
// edges. WS_VISIBLE shows it at once, and a visible top-level window
// becomes the foreground window (WM_ACTIVATE). `menu` of a child is its
// identifier.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

// Sends WM_DESTROY to the window, then to each child (parents first), and
// removes them all with their timers. FALSE for a null or unknown handle.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
HWND GetParent(HWND window);
// The child of `dialog` whose identifier is `id`.
HWND GetDlgItem(HWND dialog, int id);

// WM_CLOSE destroys the window; WM_ERASEBKGND fills the area to paint with
// the class brush and returns 1 (0 without a brush); WM_PAINT validates;
// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH keep the window's text;
// everything else returns 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// GWL_WNDPROC, GWL_STYLE, GWL_EXSTYLE, GWL_ID, GWL_USERDATA, or a byte
// offset into the class's cbWndExtra (4-byte values). Returns the previous
// value; 0 for a bad window or index.
LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongW(HWND window, int index);

// Through WM_SETTEXT and WM_GETTEXT, so that a control's procedure sees them.
// GetWindowTextW copies at most count - 1 units and a terminator and returns
// the units copied.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int count);
int GetWindowTextLengthW(HWND window);

// ---- Placement and visibility ---------------------------------------------

// Returns TRUE when the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
// Sends WM_MOVE and WM_SIZE as they change. With `repaint` the window and
// what it uncovered are invalidated; without it nothing is.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);  // in screen pixels
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
int GetSystemMetrics(int index);

// The foreground window is the top-level window that keys go to when no
// window has the focus, whose title the navigation bar shows, and that the
// close button closes. Making it foreground sends WM_ACTIVATE.
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);

// Sends WM_KILLFOCUS to the window that had the focus and WM_SETFOCUS to the
// new one. Returns the previous focus window.
HWND SetFocus(HWND window);
HWND GetFocus();
// Bit 15 set while the key is held (as the UI thread has taken key messages).
short GetKeyState(int virtualKey);

// ---- Messages -------------------------------------------------------------

// Waits for the next message: posted messages and input first (in order),
// then WM_QUIT after PostQuitMessage, then WM_PAINT for a window with an
// invalid area (parents before children, lower windows before higher ones),
// then WM_TIMER for a due timer. Returns 0 for WM_QUIT, -1 for a null `msg`,
// else non-zero. The window and range filters are not applied: every call
// takes the thread's next message.
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// The same without waiting: FALSE when nothing is ready.
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Posts WM_CHAR for a key-down of Enter, Backspace, Tab and Escape, and of a
// letter while Control is held (1 to 26). Printable text arrives from the
// keyboard as WM_CHAR of its own, so other keys make nothing here.
BOOL TranslateMessage(const MSG* msg);
// Calls the window's procedure (or a WM_TIMER's callback); 0 for a message
// of no window or of a destroyed one.
LRESULT DispatchMessageW(const MSG* msg);
// Any thread. `window` null posts a message of the thread. FALSE for an
// unknown window.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once (UI thread); 0 for an unknown window.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// ---- Painting -------------------------------------------------------------

// A context on the screen, origin at the client area, clipped to the part of
// the window that shows and to its invalid area. Validates the window and
// sends WM_ERASEBKGND first when an InvalidateRect asked for erasing.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// Sends WM_PAINT at once when the window has an invalid area.
BOOL UpdateWindow(HWND window);
BOOL ValidateRect(HWND window, const RECT* rect);

// ---- Timers ---------------------------------------------------------------

// WM_TIMER to `window` every `elapse` ms of the device clock (GetTickCount),
// or a call of `callback` from DispatchMessageW. Setting an existing
// (window, id) again restarts it. One WM_TIMER however many periods passed.
// Returns the id, or 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback);
BOOL KillTimer(HWND window, UINT_PTR id);
