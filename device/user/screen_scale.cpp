#include "device/user/screen_scale.h"

namespace device::user {
namespace {

void factor_for(int pixels, int& factor) {
    if (pixels == 240 || pixels == 320 || pixels == 400) factor = 1;
    else if (pixels == 480 || pixels == 640 || pixels >= 800) factor = 2;
}

}  // namespace

ScreenScale next_screen_scale(ScreenScale now, int width, int height) {
    if (now.decided()) return now;
    factor_for(width, now.x);
    factor_for(height, now.y);
    return now;
}

}  // namespace device::user
