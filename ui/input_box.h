// The input box's own procedure, put over the edit control's: Enter's
// release takes the line (echo, hand-over, empty box); everything else is
// the edit control's.
//
// UI thread only.
#pragma once

#include "device/core/types.h"

LRESULT InputBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
