// The chat window's class and its two windows, made as the program makes
// them: the one way WinMain, the tests and the benchmark open the chat
// window, each with the window procedure it needs.
//
//   if (!RegisterChatWindowClass(instance)) return 0;
//   ... the avatar picture, the transcript's path ...
//   if (!CreateChatWindows(instance)) return 0;   // MainWindow, InputBox
//
// UI thread only.
#pragma once

#include "device/core/types.h"
#include "device/user/user.h"

constexpr const char16_t* kChatWindowClass = u"VARN.WndMain";
constexpr const char16_t* kChatWindowTitle = u"VARN Engine";
constexpr int kInputBoxId = 1000;

// Registers the main window's class (CS_HREDRAW, the program's icon 101, the
// stock white brush) with `procedure`: MainWindowProc in the program, a
// test's own where it wants the window without the program's commands.
// False when the class cannot be registered.
bool RegisterChatWindowClass(HINSTANCE instance, WNDPROC procedure);
bool RegisterChatWindowClass(HINSTANCE instance);

// Creates the main window (visible, CW_USEDEFAULT all round, titled
// kChatWindowTitle, into MainWindow, which MainWindowProc's WM_CREATE sets
// already) and the input box, an edit
// control of child id kInputBoxId with no size until LayoutWindows, into
// InputBox; from then on every line appended to the chat log repaints the
// main window. False when the main window cannot be created.
bool CreateChatWindows(HINSTANCE instance);
