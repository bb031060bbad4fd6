#include "ui/handles.h"

HWND InputBox = nullptr;
WNDPROC PreviousEditProc = nullptr;
HBITMAP AvatarBitmap = nullptr;
