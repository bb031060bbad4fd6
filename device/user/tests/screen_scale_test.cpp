// The screen's scale: the size classes per axis, kept once found, and the
// device's bars and dots per inch that follow it.
#include <gtest/gtest.h>

#include <vector>

#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/user/edit_control.h"
#include "device/user/screen_scale.h"
#include "device/user/user.h"

namespace {

using device::backend::HeadlessDevice;
using device::user::ScreenScale;
using device::user::ScreenSize;

// Runs each sequence of screen sizes in kCases twice: first through next_screen_scale alone, then
// through a live HeadlessDevice whose bar height and dots per inch must match the same factors. A
// size such as 240 gives factor 1 and 480 gives 2, while a length in no class leaves its axis
// undecided, with 1 in use. Only once both axes are decided do the factors stay fixed, so the
// order of the sizes in a row matters.
struct Case {
    const char* name;
    std::vector<ScreenSize> screens;  // the first at start, then live changes
    int x, y;                         // the factors in use at the end
};

// The row starting at 240x700 shows why one decided axis is not yet kept: x is 1 at first, 480x700
// raises it to 2, and 480x640 then settles y at 2. Keeping x from the first size would end at 1
// and 2.
const Case kCases[] = {
    {"small", {{240, 320}}, 1, 1},
    {"small turned", {{320, 240}}, 1, 1},
    {"small tall", {{240, 400}}, 1, 1},
    {"double", {{480, 640}}, 2, 2},
    {"double turned", {{640, 480}}, 2, 2},
    {"double tall", {{480, 800}}, 2, 2},
    {"wide, 800 itself counts", {{800, 480}}, 2, 2},
    {"desktop, 768 is in no class", {{1024, 768}}, 2, 1},
    {"large", {{960, 1280}}, 2, 2},
    {"small kept when grown", {{240, 320}, {480, 640}, {1024, 768}}, 1, 1},
    {"double kept when shrunk", {{480, 640}, {240, 320}}, 2, 2},
    {"double kept when turned and maximised", {{480, 640}, {640, 480}, {1024, 768}}, 2, 2},
    {"undecided axis decided later", {{1024, 768}, {1024, 700}, {1024, 640}, {240, 320}}, 2, 2},
    {"undecided axis looks at both again", {{240, 700}, {480, 700}, {480, 640}}, 2, 2},
    {"neither axis in a class", {{300, 500}}, 1, 1},
};

TEST(ScreenScale, SizeClassesPerAxisKeptOnceBothAreFound) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScreenScale scale;
        // Each result is fed back in as the next call's starting point, which is how kept factors
        // carry from one size to the next.
        for (const ScreenSize& s : c.screens) scale = device::user::next_screen_scale(scale, s.width, s.height);
        EXPECT_EQ(scale.used_x(), c.x);
        EXPECT_EQ(scale.used_y(), c.y);
    }
}

TEST(ScreenScale, LengthsTheClassesNameAndTheLargestWithin) {
    struct Length {
        int pixels;
        bool named;
        int largest_within;
    };
    // Pairs each length with its neighbours to pin the edges: 399 falls back to 320, 400 is
    // itself. Below 240, negatives included, nothing fits and the answer is 0.
    const Length lengths[] = {
        {0, false, 0},      {160, false, 0},    {239, false, 0},    {240, true, 240},   {241, false, 240},
        {319, false, 240},  {320, true, 320},   {399, false, 320},  {400, true, 400},   {479, false, 400},
        {480, true, 480},   {500, false, 480},  {639, false, 480},  {640, true, 640},   {700, false, 640},
        {768, false, 640},  {799, false, 640},  {800, true, 800},   {1024, true, 1024}, {-240, false, 0},
    };
    for (const Length& l : lengths) {
        SCOPED_TRACE(l.pixels);
        EXPECT_EQ(device::user::is_screen_length(l.pixels), l.named);
        EXPECT_EQ(device::user::largest_screen_length_within(l.pixels), l.largest_within);
    }
}

TEST(ScreenScale, BarsFontAndDotsPerInchFollowTheKeptScale) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HeadlessDevice device(c.screens.front());
        // Starts at 1 because the constructor already took the first size.
        for (std::size_t i = 1; i < c.screens.size(); ++i) {
            device.system().resize_screen(c.screens[i]);
            device.run();
        }
        EXPECT_EQ(device.system().screen_scale().used_x(), c.x);
        EXPECT_EQ(device.system().screen_scale().used_y(), c.y);
        EXPECT_EQ(device.system().navigation_bar_height(), 26 * c.y);
        EXPECT_EQ(device::user::screen_scale(), c.y);
        HDC screen = GetDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96 * c.x);
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96 * c.y);
        // The resolution follows the current screen, not the kept scale: after growing from
        // 240x320 to 1024x768 the width reads 1024 while the dots per inch stay at 96.
        EXPECT_EQ(GetDeviceCaps(screen, HORZRES), c.screens.back().width);
        ReleaseDC(nullptr, screen);
    }
}

}  // namespace
