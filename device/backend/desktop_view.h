// How the device's screen sits in a desktop window: every device pixel shown
// as zoom × zoom desktop pixels (nearest neighbour, so the handheld's pixels
// stay sharp), the screen centred in the window and the rest of the window a
// plain border. The screen is always one the handheld's programs were made
// for: per side, the largest length its scale classes name (240, 320, 400,
// 480, 640, or any length from 800 up; device/user/screen_scale.h) that fits
// the window at the zoom. Resizing the window changes the device's screen to
// that; changing the zoom keeps the device's screen.
//
//   DesktopView view({480, 640}, 2);      // a 960 × 1280 desktop window
//   view.to_screen(101, 51);              // {50, 25}
//   view.window_resized(1024, 768);       // true: the screen is 480 × 320
//   view.origin();                        // {32, 64}: centred, a border around
//
// Plain values, no SDL: any thread, one at a time.
#pragma once

#include <string_view>

#include "device/core/types.h"
#include "device/user/window_system.h"

namespace device::backend {

class DesktopView {
public:
    static constexpr int kMaxZoom = 8;

    // A window that shows `screen` whole at `zoom` (clamped to 1 .. kMaxZoom).
    DesktopView(user::ScreenSize screen, int zoom);

    user::ScreenSize screen() const { return screen_; }
    int zoom() const { return zoom_; }
    // The desktop window's size that shows the whole screen, and no border.
    user::ScreenSize window_size() const;
    // The smallest window worth having: the smallest screen at the zoom.
    user::ScreenSize minimum_window_size() const;
    // The screen's top-left corner in the window as it was last sized: the
    // screen centred, never left of or above the window's corner.
    POINT origin() const;

    // A point of the desktop window in the device screen's pixels; a point
    // on the border lies off the screen.
    POINT to_screen(int window_x, int window_y) const;

    // The desktop window is now width × height: the screen becomes the
    // largest that fits it at the zoom (screen_within). True when the screen
    // changed.
    bool window_resized(int width, int height);

    // Sets the zoom (clamped to 1 .. kMaxZoom); the screen stays until the
    // window is resized. True when the zoom changed.
    bool set_zoom(int zoom);

private:
    user::ScreenSize screen_;
    int zoom_;
    user::ScreenSize window_;
};

// The screen that a window of width × height holds at `zoom`: per side the
// largest length the scale classes name that fits, and at least the smallest
// (240) when none fits.
user::ScreenSize screen_within(int width, int height, int zoom);

// The first window on a desktop whose usable area is width × height: the
// asked-for screen at the asked-for zoom when it fits; else the zoom steps
// down until it fits, and at zoom 1 the screen steps down, to the same
// screen at the small scale (halved, when both halves are lengths the
// classes name: 480 × 640 gives 240 × 320), else each side that does not fit
// to the largest length that does, until it fits or is the smallest.
struct FirstWindow {
    user::ScreenSize screen;
    int zoom;
};
FirstWindow first_window_within(user::ScreenSize screen, int zoom, int width, int height);

// The zoom that a desktop of `dots_per_inch` asks for: how many whole times
// it holds 96, from 1 to DesktopView::kMaxZoom (1 for an unknown 0).
int zoom_for_dots_per_inch(float dots_per_inch);

// The dots per inch an X desktop asks its programs to draw at: the value of
// "Xft.dpi" in its resources (the RESOURCE_MANAGER text, one "name: value"
// per line), which desktops set to 192 for a double scale; 0 without it.
float xft_dots_per_inch(std::string_view resources);

// The largest zoom at which `screen` fits into width × height, from 1 to
// DesktopView::kMaxZoom.
int largest_zoom_within(user::ScreenSize screen, int width, int height);

}  // namespace device::backend
