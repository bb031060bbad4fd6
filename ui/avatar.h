// The avatar: a picture composited through its own mask at an opacity that
// the fade timer moves. The picture file holds two halves side by side, the
// picture and its mask (blue channel = coverage).
//
// UI thread only.
#pragma once

#include "device/core/types.h"

struct FadeStateData {
    int opacity = 10;      // percent, 10 to 70 in steps of 10
    int direction = 0;     // 0 idle, 1 rising, -1 falling
    int tickCount = 0;     // animation ticks counted in the current phase
    int phaseLength = 1;   // animation ticks the current phase lasts
};
extern FadeStateData FadeState;

// Lays the picture (through the mask) over what the target holds at the
// destination, mixed with it at `opacity` percent. Integer arithmetic, each
// pixel on its own. Nothing is drawn where a DIB section cannot be made.
void BlendAvatar(int opacity, HDC target, int destLeft, int destTop, int destWidth, int destHeight, HDC pictureSource,
                 HDC maskSource, int pictureLeft, int pictureTop, int maskLeft, int maskTop, int sourceWidth,
                 int sourceHeight);

// One fade timer tick: animates within the current phase (repainting while
// the avatar rises or falls), or starts the next phase.
void AdvanceFade(HWND mainWindow);

// The first idle phase's length, drawn from the tick count at start.
void StartFade();
