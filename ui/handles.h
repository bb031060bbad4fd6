// The handles the chat window's parts share, made at start on the UI thread
// and used only there (MainWindow is also repainted from any thread, by the
// chat log's repaint listener that CreateChatWindows registers).
#pragma once

#include "device/core/types.h"
#include "device/user/user.h"

extern HWND MainWindow;               // null until the main window's creation
extern HWND InputBox;                // the one-line edit control, child id 1000
extern WNDPROC PreviousEditProc;     // the edit control's own procedure
extern HBITMAP AvatarBitmap;         // picture half and mask half side by side; may be null
