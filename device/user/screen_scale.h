// The screen's scale: one whole factor per axis, 1 on the handheld's small
// screens and 2 on its double-resolution ones.
//
// High-resolution programs for the handheld tell the two apart by the size of
// each axis (240, 320 or 400 pixels are small; 480, 640, and 800 or more are
// double) and keep a factor once they have found it, even when the screen is
// rotated or resized later. The device sizes its own bars, system font and
// dots per inch by the same classes, kept the same way, so that a program's
// layout always fits the bars the device draws around it.
//
//   ScreenScale scale = next_screen_scale({}, 240, 320);     // {1, 1}
//   scale = next_screen_scale(scale, 480, 640);              // still {1, 1}
//
// Plain values: any thread.
#pragma once

namespace device::user {

struct ScreenScale {
    int x = 0;  // 0 while the axis's size has not yet been one of the classes
    int y = 0;

    // The factors in use: an undecided axis counts as a small one.
    int used_x() const { return x > 0 ? x : 1; }
    int used_y() const { return y > 0 ? y : 1; }
    bool decided() const { return x > 0 && y > 0; }
};

// The lengths the scale classes name, the only lengths a side of the
// handheld's screen has: 240, 320, 400, 480, 640, or any length from 800 up.
constexpr int kSmallestScreenLength = 240;
bool is_screen_length(int pixels);
// The largest of those lengths that is no more than `pixels`; 0 below 240.
int largest_screen_length_within(int pixels);

// The scale after the screen became width × height. A decided scale stays as
// it is; while an axis is undecided both axes are looked at again and each
// takes the factor of its size's class, if its size is in one.
ScreenScale next_screen_scale(ScreenScale now, int width, int height);

}  // namespace device::user
