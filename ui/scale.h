// Screen scale and layout. Every length of the chat window is given for a
// screen 240 pixels wide and multiplied by a whole factor per axis: 1 on the
// small screens, 2 on the double-resolution ones. The factors are found at
// the first scaling call and kept for the whole run.
//
// UI thread only.
#pragma once

#include "device/core/types.h"

extern int ScreenWidth;   // as last read by GetScreenSize into it
extern int ScreenHeight;

// The screen's size through its device context.
void GetScreenSize(int& width, int& height);
// Sets each factor from its axis: 240, 320 or 400 give 1; 480, 640 or 800
// and more give 2; any other size leaves the factor as it is.
void DetectScale();
int ScaleX(int n);
int ScaleY(int n);
// Places the input box, tells the chat log how many lines fit, repaints the
// main window and gives the input box the focus.
void LayoutWindows();
// The input box's top in the main window whose client rectangle is `client`
// (counted from the client's top): where the chat view ends.
int InputBoxTop(const RECT& client);

// Back to the factors of program load (0, 0). Tests only.
void ResetScaleForTesting();
