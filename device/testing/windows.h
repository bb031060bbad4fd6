// Test support: the window classes and windows most tests start from, the
// plainest answer to WM_PAINT, and the width of a text in the controls' font.
//
//   ASSERT_NE(device::testing::register_class(u"Owner", OwnerProc), 0);
//   HWND owner = device::testing::default_window(u"Owner", u"Owner");
//   ...
//   case WM_PAINT: device::testing::paint_client(w, RGB(0, 0, 255)); return 0;
//
// Like the calls they make, these are for the window system's UI thread.
#pragma once

#include <string>

#include "device/gdi/gdi.h"
#include "device/user/edit_control.h"
#include "device/user/user.h"

namespace device::testing {

// Registers the class `name` of `procedure`, with `background` for
// WM_ERASEBKGND (none unless given). The class atom, 0 when it fails.
inline ATOM register_class(LPCWSTR name, WNDPROC procedure, HBRUSH background = nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassW(&wc);
}

// The white stock brush, the background most test windows ask for.
inline HBRUSH white_background() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

// A top-level window of `class_name` placed by default (the whole screen
// below the navigation bar), visible unless `style` says otherwise.
inline HWND default_window(LPCWSTR class_name, LPCWSTR title, DWORD style = WS_VISIBLE, HINSTANCE instance = nullptr) {
    return CreateWindowExW(0, class_name, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           nullptr, nullptr, instance, nullptr);
}

// Answers WM_PAINT by filling the whole client area with `colour`.
inline void paint_client(HWND window, COLORREF colour) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(window, &ps);
}

// The width in pixels of `text` in the system font the controls draw with,
// at the current screen's scale.
inline int system_font_width(const std::u16string& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = device::user::create_system_font();
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
    return static_cast<int>(size.cx);
}

}  // namespace device::testing
