/*
 * Keeps three sizes in step by plain arithmetic: the device's screen, a whole-number zoom and the
 * desktop window around it. A resized window changes the screen at the same zoom, while a new zoom
 * keeps the screen and changes the window size asked for. The window size last reported is stored
 * apart from that, and centring and pointer positions rely on it. The free functions choose a zoom
 * and a first screen from the room and the dots per inch.
 */
#include "device/backend/desktop_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "device/user/screen_scale.h"

namespace device::backend {
namespace {

int clamp_zoom(int zoom) { return std::clamp(zoom, 1, DesktopView::kMaxZoom); }

int side_within(int pixels) {
    return std::max(user::kSmallestScreenLength, user::largest_screen_length_within(pixels));
}

bool fits(user::ScreenSize screen, int zoom, int width, int height) {
    return screen.width * zoom <= width && screen.height * zoom <= height;
}

}  // namespace

DesktopView::DesktopView(user::ScreenSize screen, int zoom)
    : screen_(screen), zoom_(clamp_zoom(zoom)), window_{screen.width * zoom_, screen.height * zoom_} {}

user::ScreenSize DesktopView::window_size() const { return user::ScreenSize{screen_.width * zoom_, screen_.height * zoom_}; }

user::ScreenSize DesktopView::minimum_window_size() const {
    return user::ScreenSize{user::kSmallestScreenLength * zoom_, user::kSmallestScreenLength * zoom_};
}

// Centres the zoomed screen: 480 pixels in a window of 500 start at 10. A window too small gives
// 0, so the screen's top left corner stays in view.
POINT DesktopView::origin() const {
    return POINT{std::max(0, (window_.width - screen_.width * zoom_) / 2),
                 std::max(0, (window_.height - screen_.height * zoom_) / 2)};
}

POINT DesktopView::to_screen(int window_x, int window_y) const {
    // Rounded towards minus infinity, so that a point left of or above the
    // screen stays off it.
    auto down = [this](int v) { return v >= 0 ? v / zoom_ : -((-v + zoom_ - 1) / zoom_); };
    // At zoom 3, -1 becomes -1 and -4 becomes -2; plain division would turn -1 into 0, a point on
    // the screen.
    const POINT o = origin();
    return POINT{down(window_x - o.x), down(window_y - o.y)};
}

bool DesktopView::window_resized(int width, int height) {
    // Stored even when the screen stays the same, because the margins in origin() still change.
    window_ = user::ScreenSize{width, height};
    const user::ScreenSize next = screen_within(width, height, zoom_);
    if (next.width == screen_.width && next.height == screen_.height) return false;
    screen_ = next;
    return true;
}

bool DesktopView::set_zoom(int zoom) {
    zoom = clamp_zoom(zoom);
    if (zoom == zoom_) return false;
    zoom_ = zoom;
    return true;
}

user::ScreenSize screen_within(int width, int height, int zoom) {
    zoom = clamp_zoom(zoom);
    return user::ScreenSize{side_within(width / zoom), side_within(height / zoom)};
}

FirstWindow first_window_within(user::ScreenSize screen, int zoom, int width, int height) {
    FirstWindow first{screen, clamp_zoom(zoom)};
    while (first.zoom > 1 && !fits(first.screen, first.zoom, width, height)) --first.zoom;
    // Reached only at zoom 1, since the zoom gives way before the screen does.
    while (!fits(first.screen, 1, width, height)) {
        user::ScreenSize& s = first.screen;
        const user::ScreenSize half{s.width / 2, s.height / 2};
        user::ScreenSize next = s;
        // Halving both sides keeps the proportions; otherwise only a side that is too long is cut.
        if (s.width % 2 == 0 && s.height % 2 == 0 && user::is_screen_length(half.width) &&
            user::is_screen_length(half.height)) {
            next = half;
        } else {
            if (s.width > width) next.width = side_within(width);
            if (s.height > height) next.height = side_within(height);
        }
        if (next.width == s.width && next.height == s.height) break;  // the smallest: as it is
        s = next;
    }
    return first;
}

int zoom_for_dots_per_inch(float dots_per_inch) {
    // Written as a negation so that NaN also gives 1.
    if (!(dots_per_inch > 0)) return 1;
    return clamp_zoom(static_cast<int>(std::floor(dots_per_inch / 96.0f)));
}

float xft_dots_per_inch(std::string_view resources) {
    constexpr std::string_view kName = "Xft.dpi:";
    while (!resources.empty()) {
        // Without a newline, find gives npos, and the minimum takes the rest as the last line.
        const std::size_t end = std::min(resources.find('\n'), resources.size());
        std::string_view line = resources.substr(0, end);
        resources.remove_prefix(std::min(end + 1, resources.size()));
        if (line.substr(0, kName.size()) != kName) continue;
        line.remove_prefix(kName.size());
        // strtof needs a terminating null, which a string_view does not promise.
        const std::string value(line);
        char* rest = nullptr;
        const float dpi = std::strtof(value.c_str(), &rest);
        return rest != value.c_str() && dpi > 0 ? dpi : 0.0f;
    }
    return 0.0f;
}

int largest_zoom_within(user::ScreenSize screen, int width, int height) {
    if (screen.width <= 0 || screen.height <= 0) return 1;
    // The tighter side decides: 320 x 240 in 1000 x 700 gives 3 and 2, so 2.
    return clamp_zoom(std::min(width / screen.width, height / screen.height));
}

}  // namespace device::backend
