// The about box: the avatar's picture and the about text, full screen; the
// shell's OK closes it, a tap anywhere opens the maker's web page.
//
// UI thread only.
#pragma once

#include "device/core/types.h"
#include "device/user/dialog.h"

// The maker's web address: the string table's "website" entry, or the
// built-in default when the string files have none.
const char16_t* MakerWebAddress();

void OpenWebPage(const char16_t* program, const char16_t* parameters);

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
