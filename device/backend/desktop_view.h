// How the device's screen sits in a desktop window: drawn from the window's
// top-left corner, every device pixel shown as zoom × zoom desktop pixels
// (nearest neighbour, so the handheld's pixels stay sharp), the rest of the
// window black. Resizing the window changes the device's screen to what the
// window holds at the zoom; changing the zoom keeps the device's screen.
//
//   DesktopView view({480, 640}, 2);      // a 960 × 1280 desktop window
//   view.to_screen(101, 51);              // {50, 25}
//   view.window_resized(1000, 700);       // true: the screen is now 500 × 350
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

    // `zoom` is clamped to 1 .. kMaxZoom.
    DesktopView(user::ScreenSize screen, int zoom);

    user::ScreenSize screen() const { return screen_; }
    int zoom() const { return zoom_; }
    // The desktop window's size that shows the whole screen.
    user::ScreenSize window_size() const;

    // A point of the desktop window in the device screen's pixels.
    POINT to_screen(int window_x, int window_y) const;

    // The desktop window is now width × height: the screen becomes what it
    // holds at the zoom (at least 1 × 1). True when the screen changed.
    bool window_resized(int width, int height);

    // Sets the zoom (clamped to 1 .. kMaxZoom); the screen stays. True when
    // the zoom changed.
    bool set_zoom(int zoom);

private:
    user::ScreenSize screen_;
    int zoom_;
};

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
