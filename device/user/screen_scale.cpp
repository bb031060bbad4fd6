/*
 * Sorts the length of a screen side into a class with factor 1 or 2, and settles each axis of the
 * scale from it until both are decided.
 */
#include "device/user/screen_scale.h"

#include <initializer_list>

namespace device::user {
namespace {

void factor_for(int pixels, int& factor) {
    // An unlisted length, such as 500, leaves `factor` as the caller had it.
    if (pixels == 240 || pixels == 320 || pixels == 400) factor = 1;
    else if (pixels == 480 || pixels == 640 || pixels >= 800) factor = 2;
}

}  // namespace

bool is_screen_length(int pixels) {
    int factor = 0;
    factor_for(pixels, factor);
    return factor > 0;
}

int largest_screen_length_within(int pixels) {
    if (pixels >= 800) return pixels;
    for (int length : {640, 480, 400, 320, 240})
        if (pixels >= length) return length;
    return 0;
}

ScreenScale next_screen_scale(ScreenScale now, int width, int height) {
    if (now.decided()) return now;
    factor_for(width, now.x);
    factor_for(height, now.y);
    return now;
}

}  // namespace device::user
