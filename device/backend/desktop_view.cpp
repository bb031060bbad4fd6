#include "device/backend/desktop_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace device::backend {
namespace {

int clamp_zoom(int zoom) { return std::clamp(zoom, 1, DesktopView::kMaxZoom); }

}  // namespace

DesktopView::DesktopView(user::ScreenSize screen, int zoom) : screen_(screen), zoom_(clamp_zoom(zoom)) {}

user::ScreenSize DesktopView::window_size() const { return user::ScreenSize{screen_.width * zoom_, screen_.height * zoom_}; }

POINT DesktopView::to_screen(int window_x, int window_y) const {
    // Rounded towards minus infinity, so that a point left of or above the
    // window stays off the screen.
    auto down = [this](int v) { return v >= 0 ? v / zoom_ : -((-v + zoom_ - 1) / zoom_); };
    return POINT{down(window_x), down(window_y)};
}

bool DesktopView::window_resized(int width, int height) {
    const user::ScreenSize next{std::max(1, width / zoom_), std::max(1, height / zoom_)};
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

int zoom_for_dots_per_inch(float dots_per_inch) {
    if (!(dots_per_inch > 0)) return 1;
    return clamp_zoom(static_cast<int>(std::floor(dots_per_inch / 96.0f)));
}

float xft_dots_per_inch(std::string_view resources) {
    constexpr std::string_view kName = "Xft.dpi:";
    while (!resources.empty()) {
        const std::size_t end = std::min(resources.find('\n'), resources.size());
        std::string_view line = resources.substr(0, end);
        resources.remove_prefix(std::min(end + 1, resources.size()));
        if (line.substr(0, kName.size()) != kName) continue;
        line.remove_prefix(kName.size());
        const std::string value(line);
        char* rest = nullptr;
        const float dpi = std::strtof(value.c_str(), &rest);
        return rest != value.c_str() && dpi > 0 ? dpi : 0.0f;
    }
    return 0.0f;
}

int largest_zoom_within(user::ScreenSize screen, int width, int height) {
    if (screen.width <= 0 || screen.height <= 0) return 1;
    return clamp_zoom(std::min(width / screen.width, height / screen.height));
}

}  // namespace device::backend
