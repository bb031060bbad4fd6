// A small program on the device (not shipped): one window that paints a
// heading and shows the keys and characters it receives, drawn in Tahoma.
// The X11 check types into it and reads the screen back.
#include <string>

#include "device/main/win_main.h"
#include "device/core/crt.h"
#include "device/gdi/gdi.h"
#include "device/user/user.h"

namespace {

// DemoProc changes this string and the next, and Paint draws them; each change needs an
// InvalidateRect to reach the screen.
std::u16string typed;        // characters received, as WM_CHAR gave them
std::u16string last_key = u"none yet";

// Screens at least 480 pixels wide double the coordinates and font heights, so the layout is
// written once in base pixels.
int Scale() { return GetSystemMetrics(SM_CXSCREEN) >= 480 ? 2 : 1; }

void DrawLine(HDC dc, const char16_t* text, RECT rect, int height, LONG weight, COLORREF colour) {
    LOGFONTW font{};
    // Callers pass a negative height, which asks for the height of the characters and not of the
    // whole line cell.
    font.lfHeight = height;
    font.lfWeight = weight;
    wcscpy(font.lfFaceName, u"Tahoma");
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ previous = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text, -1, &rect, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    // The old font goes back in first, because a font must not be deleted while a device context
    // still has it selected.
    SelectObject(dc, previous);
    DeleteObject(f);
}

void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    // The whole client area is filled on each paint, since the key and character handlers
    // invalidate without asking for an erase.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const int s = Scale();
    // The bands the X11 check looks at: heading at 8..30, typed text at 60..90
    // base pixels below the client area's top.
    DrawLine(dc, u"Device demo: press a key", RECT{8 * s, 8 * s, client.right - 8 * s, 30 * s}, -13 * s, FW_BOLD,
             RGB(0, 0, 0));
    char16_t line[300];
    swprintf(line, 300, u"Last key: %s", last_key.c_str());
    DrawLine(dc, line, RECT{8 * s, 34 * s, client.right - 8 * s, 56 * s}, -11 * s, FW_NORMAL, RGB(0x40, 0x40, 0x40));
    if (!typed.empty())
        DrawLine(dc, typed.c_str(), RECT{8 * s, 60 * s, client.right - 8 * s, 90 * s}, -16 * s, FW_NORMAL,
                 RGB(0, 0, 0x80));
    EndPaint(window, &ps);
}

LRESULT DemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(window); return 0;
        case WM_KEYDOWN: {
            char16_t name[40];
            // Pads to two hex digits: the A key, 0x41, shows as VK 0x41 and backspace as VK 0x08.
            swprintf(name, 40, u"VK 0x%02X", static_cast<unsigned>(wParam));
            last_key = name;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        case WM_CHAR:
            // Control characters below 0x20 are not stored, and input past 200 units is dropped.
            if (wParam >= 0x20 && typed.size() < 200) typed.push_back(static_cast<char16_t>(wParam));
            // Backspace arrives as character 8 and removes the last stored unit; on empty text it
            // does nothing.
            if (wParam == 8 && !typed.empty()) typed.pop_back();
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        // Puts WM_QUIT in the queue, which makes GetMessageW return 0 and ends the loop in
        // WinMain.
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCmd) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DemoProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = u"Device.Demo";
    // The class must be registered before CreateWindowExW can find it by the same name.
    if (!RegisterClassW(&wc)) return 1;
    HWND window = CreateWindowExW(0, u"Device.Demo", u"Key demo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, showCmd);
    // Paints the first picture now, without waiting for the message loop.
    UpdateWindow(window);
    SetFocus(window);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        // Makes WM_CHAR out of key presses; without it `typed` would get nothing from the
        // keyboard.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The last message is WM_QUIT, whose wParam is the 0 given to PostQuitMessage.
    return static_cast<int>(msg.wParam);
}
