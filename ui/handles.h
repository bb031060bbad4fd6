// The handles the chat window's parts share, made at start on the UI thread
// and used only there. (MainWindow lives with the chat log, which repaints it.)
#pragma once

#include "device/core/types.h"
#include "device/user/user.h"

extern HWND InputBox;                // the one-line edit control, child id 1000
extern WNDPROC PreviousEditProc;     // the edit control's own procedure
extern HBITMAP AvatarBitmap;         // picture half and mask half side by side; may be null
