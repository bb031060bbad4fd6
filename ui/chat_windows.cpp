/*
 * Opens the chat window in two steps that depend on each other: the class is registered with a
 * window procedure, then the main window is created from that class and the edit control as its
 * child. Creation also ties the chat log to the window, so that an appended line leads to a
 * repaint.
 */
#include "ui/chat_windows.h"

#include <cstdint>

#include "device/gdi/gdi.h"
#include "device/user/edit_control.h"
#include "device/user/resources.h"
#include "resources/resource_ids.h"
#include "texts/chat_log.h"
#include "ui/handles.h"
#include "ui/main_window.h"

bool RegisterChatWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSW windowClass{};
    // A change of width repaints the whole client area, not just the strip uncovered.
    windowClass.style = CS_HREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VARN));
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kChatWindowClass;
    return RegisterClassW(&windowClass) != 0;
}

bool RegisterChatWindowClass(HINSTANCE instance) { return RegisterChatWindowClass(instance, MainWindowProc); }

bool CreateChatWindows(HINSTANCE instance) {
    HWND main = CreateWindowExW(0, kChatWindowClass, kChatWindowTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!main) return false;
    // Set before the listener and the edit control below, which both read it.
    MainWindow = main;  // as MainWindowProc's WM_CREATE has it; a test's own procedure may not
    // Every line appended to the chat log, from whichever thread, repaints it.
    SetChatLogRepaint([] { InvalidateRect(MainWindow, nullptr, TRUE); });
    // For a child window the menu argument carries the control's id, hence the cast.
    InputBox = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 0, 0,
                               MainWindow, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kInputBoxId)),
                               instance, nullptr);
    return true;
}
