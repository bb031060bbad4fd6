// Painting of the main window: the waiting screen while start-up learning
// runs, otherwise the chat view (gradient, the chat log's lines in two
// alternating colours, the avatar over them). Double-buffered: everything is
// drawn into a memory bitmap that reaches the window in one copy.
//
// UI thread only.
#pragma once

#include "device/core/types.h"

// Makes a font of `face`, `height` and `weight`, draws (or with DT_CALCRECT
// measures) `text` in `colour` over what is there, and deletes the font.
// Returns DrawTextW's result.
int DrawTextInRect(const char16_t* face, int height, int weight, COLORREF colour, HDC target, const char16_t* text,
                   RECT* rect, UINT format);

// A vertical gradient from `bottom` (bottom row) towards `top`, in `steps`
// steps, over the rectangle's width and height, copied to the target's origin.
void FillGradient(HDC target, COLORREF bottom, COLORREF top, int steps, const RECT* rect);

// The main window's WM_PAINT. Returns 0.
LRESULT PaintChatView(HWND window);
