/*
 * Turns lengths meant for a small screen into pixels and places the chat window's parts with them.
 * A factor of 0 means not yet found, and makes the scaling functions measure the screen; a nonzero
 * factor is used as it stands.
 */
#include "ui/scale.h"

#include "device/gdi/gdi.h"
#include "device/user/user.h"
#include "texts/chat_log.h"
#include "ui/handles.h"

int ScreenWidth = 0;
int ScreenHeight = 0;

namespace {

int horizontalFactor = 0;
int verticalFactor = 0;

// Writes nothing for an unlisted size such as 600, so a factor of 0 stays 0 and the next scaling
// call measures again.
void FactorFor(int pixels, int& factor) {
    if (pixels == 240 || pixels == 320 || pixels == 400) factor = 1;
    else if (pixels == 480 || pixels == 640 || pixels >= 800) factor = 2;
}

}  // namespace

void GetScreenSize(int& width, int& height) {
    HDC screen = GetDC(nullptr);
    width = GetDeviceCaps(screen, HORZRES);
    height = GetDeviceCaps(screen, VERTRES);
    ReleaseDC(nullptr, screen);
}

void DetectScale() {
    int width = 0, height = 0;
    GetScreenSize(width, height);
    FactorFor(width, horizontalFactor);
    FactorFor(height, verticalFactor);
}

int ScaleX(int n) {
    if (horizontalFactor == 0) DetectScale();
    // A screen of a size neither list names keeps trying, and meanwhile
    // counts as a small screen: nothing may divide by or name a factor of 0.
    return n * (horizontalFactor ? horizontalFactor : 1);
}

int ScaleY(int n) {
    if (verticalFactor == 0) DetectScale();
    return n * (verticalFactor ? verticalFactor : 1);
}

void LayoutWindows() {
    RECT client{};
    GetClientRect(MainWindow, &client);
    // At factor 1 a client 294 high gives 294 / 35 = 8 whole lines.
    SetVisibleLines((client.bottom - client.top) / ScaleY(35));
    GetScreenSize(ScreenWidth, ScreenHeight);
    // At factor 1 a client of 240 by 294 puts the box at (1, 247), 238 wide and 20 high.
    MoveWindow(InputBox, ScaleX(1), InputBoxTop(client), client.right - 2 * ScaleX(1) - client.left, ScaleY(20),
               FALSE);
    InvalidateRect(MainWindow, nullptr, TRUE);
    SetFocus(InputBox);
}

int InputBoxTop(const RECT& client) { return client.bottom - ScaleY(47) - client.top; }

void ResetScaleForTesting() { horizontalFactor = verticalFactor = 0; }
