/*
 * Defines the chat window's shared handles, all null at load.
 */
#include "ui/handles.h"

HWND MainWindow = nullptr;
HWND InputBox = nullptr;
WNDPROC PreviousEditProc = nullptr;
HBITMAP AvatarBitmap = nullptr;
