/*
 * Pins down the arithmetic between a desktop window and the device screen inside it, as tables of
 * cases with hand-computed results. A DesktopView holds the zoom, the screen and its origin in the
 * window; resizing picks a new screen and origin, and mapping a point relies on both. The free
 * functions tested alongside choose the starting zoom and first window from the desktop's size and
 * dots per inch. No window is opened, so the cases run without a display.
 */
#include "device/backend/desktop_view.h"

#include <gtest/gtest.h>

namespace {

using device::backend::DesktopView;
using device::user::ScreenSize;

TEST(DesktopView, WindowShowsTheScreenZoomTimesLarger) {
    struct Case {
        ScreenSize screen;
        int zoom;
        ScreenSize window;
    };
    // The last two rows pin the zoom's limits: 0 counts as 1, and 20 is cut to 8, since 240 x 8 is
    // 1920.
    const Case cases[] = {{{480, 640}, 1, {480, 640}}, {{480, 640}, 2, {960, 1280}}, {{240, 320}, 3, {720, 960}},
                          {{240, 320}, 0, {240, 320}}, {{240, 320}, 20, {1920, 2560}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
        const DesktopView view(c.screen, c.zoom);
        EXPECT_EQ(view.window_size().width, c.window.width);
        EXPECT_EQ(view.window_size().height, c.window.height);
    }
}

TEST(DesktopView, PointsMapBackThroughTheZoom) {
    struct Case {
        int zoom, x, y, screen_x, screen_y;
    };
    // Mapping rounds down, not toward zero: 200 / 3 gives 66, and -1 at zoom 2 gives -1. Plain
    // integer division would turn that -1 into 0, a point on the screen's edge.
    const Case cases[] = {
        {1, 0, 0, 0, 0},     {1, 239, 319, 239, 319}, {2, 0, 0, 0, 0},    {2, 1, 1, 0, 0},
        {2, 2, 3, 1, 1},     {2, 479, 639, 239, 319}, {3, 200, 308, 66, 102},
        {2, -1, -2, -1, -1},  // off the window stays off the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.x << "," << c.y);
        const DesktopView view({240, 320}, c.zoom);
        const POINT p = view.to_screen(c.x, c.y);
        EXPECT_EQ(p.x, c.screen_x);
        EXPECT_EQ(p.y, c.screen_y);
    }
}

TEST(DesktopView, ResizedWindowShowsTheLargestNamedScreenThatFitsCentred) {
    struct Case {
        int zoom, width, height;
        ScreenSize screen;
        // In window pixels, not screen pixels.
        POINT origin;
    };
    // Each side is divided by the zoom, then cut to the largest named length that fits; the origin
    // is half the window pixels left over. At zoom 3, 1024 x 768 holds 341 x 256, so the screen is
    // 320 x 240, drawn 960 x 720, and the origin is (64 / 2, 48 / 2) = (32, 24). A window smaller
    // than the screen gets origin 0, never a negative one.
    const Case cases[] = {
        {1, 480, 640, {480, 640}, {0, 0}},       // exactly the screen: no border
        {1, 1024, 768, {1024, 640}, {0, 64}},    // any width from 800 up; 768 is no length
        {1, 700, 500, {640, 480}, {30, 10}},
        {1, 160, 120, {240, 240}, {0, 0}},       // below the smallest: the smallest, cut
        {1, 799, 799, {640, 640}, {79, 79}},
        {1, 800, 800, {800, 800}, {0, 0}},
        {1, 241, 319, {240, 240}, {0, 39}},
        {2, 1024, 768, {480, 320}, {32, 64}},
        {2, 961, 1281, {480, 640}, {0, 0}},      // the odd pixel left over goes right and below
        {2, 800, 480, {400, 240}, {0, 0}},
        {3, 1024, 768, {320, 240}, {32, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at zoom " << c.zoom);
        // A fresh view for each case, so no screen carries over from the one before.
        DesktopView view({480, 640}, c.zoom);
        view.window_resized(c.width, c.height);
        EXPECT_EQ(view.screen().width, c.screen.width);
        EXPECT_EQ(view.screen().height, c.screen.height);
        EXPECT_EQ(view.origin().x, c.origin.x);
        EXPECT_EQ(view.origin().y, c.origin.y);
    }
}

// The result tells whether the screen differs from the one before the call, so these steps depend
// on their order. 1100 x 1400 at zoom 2 holds 550 x 700, which still gives 480 x 640; 1000 x 701
// holds 500 x 350, which gives 480 x 320.
TEST(DesktopView, ResizingTellsWhetherTheScreenChanged) {
    DesktopView view({480, 640}, 2);
    EXPECT_FALSE(view.window_resized(960, 1280)) << "the window's own size";
    EXPECT_FALSE(view.window_resized(1100, 1400)) << "no larger named screen fits";
    EXPECT_TRUE(view.window_resized(1000, 701));
    EXPECT_EQ(view.screen().width, 480);
    EXPECT_EQ(view.screen().height, 320);
    EXPECT_TRUE(view.window_resized(1, 0));
    EXPECT_EQ(view.screen().width, 240) << "never less than the smallest screen";
    EXPECT_EQ(view.screen().height, 240);
}

TEST(DesktopView, PointsOnTheBorderLieOffTheScreen) {
    DesktopView view({480, 640}, 1);
    view.window_resized(700, 500);  // 640 x 480 at (30, 10)
    struct Case {
        int x, y, screen_x, screen_y;
    };
    // Points are not clamped to the screen: (670, 490) is one past the last pixel and maps to
    // (640, 480).
    const Case cases[] = {{30, 10, 0, 0}, {29, 9, -1, -1}, {669, 489, 639, 479}, {670, 490, 640, 480}, {0, 0, -30, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const POINT p = view.to_screen(c.x, c.y);
        EXPECT_EQ(p.x, c.screen_x);
        EXPECT_EQ(p.y, c.screen_y);
    }
    view.set_zoom(2);
    view.window_resized(1024, 768);  // 480 x 320 at (32, 64), each pixel twice
    // The origin comes off before the division: (233 - 32) / 2 is 100. The extra 1 is the second
    // window pixel of the same screen pixel.
    const POINT p = view.to_screen(32 + 2 * 100 + 1, 64 + 2 * 50);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
}

TEST(DesktopView, MinimumWindowIsTheSmallestScreenAtTheZoom) {
    for (int zoom : {1, 2, 3}) {
        SCOPED_TRACE(zoom);
        const DesktopView view({480, 640}, zoom);
        // The minimum follows the zoom alone, not the 480 x 640 screen in use.
        EXPECT_EQ(view.minimum_window_size().width, 240 * zoom);
        EXPECT_EQ(view.minimum_window_size().height, 240 * zoom);
    }
}

TEST(DesktopView, FirstWindowFitsTheDesktopZoomFirstThenTheScreen) {
    struct Case {
        const char* name;
        ScreenSize screen;
        int zoom, width, height;
        ScreenSize first;
        int first_zoom;
    };
    // The zoom drops first, as far as 1, and only then does the screen shrink. Zoom 3 needs 720 x
    // 960, too tall for 700, while zoom 2 needs 480 x 640 and fits. Halving 1024 x 640 would give
    // a width of 512, which is no named length, so only the height drops, to 480.
    const Case cases[] = {
        {"fits", {480, 640}, 1, 1024, 768, {480, 640}, 1},
        {"fits at zoom 2", {240, 320}, 2, 1024, 768, {240, 320}, 2},
        {"zoom steps down", {480, 640}, 2, 1024, 768, {480, 640}, 1},
        {"screen halves to the small scale", {480, 640}, 1, 1024, 600, {240, 320}, 1},
        {"zoom, then the screen", {480, 640}, 2, 1024, 600, {240, 320}, 1},
        {"zoom 3 steps to 2", {240, 320}, 3, 1024, 700, {240, 320}, 2},
        {"tall screen halves", {480, 800}, 1, 1024, 600, {240, 400}, 1},
        {"halves are no lengths: the side that does not fit", {1024, 640}, 1, 1024, 600, {1024, 480}, 1},
        {"halved twice", {960, 1280}, 1, 400, 400, {240, 320}, 1},
        {"the smallest stays, cut", {240, 320}, 1, 200, 200, {240, 240}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = device::backend::first_window_within(c.screen, c.zoom, c.width, c.height);
        EXPECT_EQ(first.screen.width, c.first.width);
        EXPECT_EQ(first.screen.height, c.first.height);
        EXPECT_EQ(first.zoom, c.first_zoom);
    }
}

TEST(DesktopView, ZoomChangesKeepTheScreen) {
    DesktopView view({480, 640}, 1);
    // True only when the zoom in force changes, after limiting: 0 counts as 1, which differs from
    // 3.
    EXPECT_TRUE(view.set_zoom(3));
    EXPECT_FALSE(view.set_zoom(3));
    EXPECT_EQ(view.screen().width, 480);
    EXPECT_EQ(view.window_size().width, 1440);
    EXPECT_TRUE(view.set_zoom(0));
    EXPECT_EQ(view.zoom(), 1);
    EXPECT_TRUE(view.set_zoom(99));
    EXPECT_EQ(view.zoom(), DesktopView::kMaxZoom);
}

TEST(DesktopView, DesktopScaleGivesTheDefaultZoomRoundedDown) {
    struct Case {
        float dpi;
        int zoom;
    };
    // The density over 96, rounded down and kept between 1 and kMaxZoom: 250 / 96 is 2.6, so 2.
    // Zero and negative densities give 1.
    const Case cases[] = {{0.0f, 1}, {-5.0f, 1}, {72.0f, 1}, {96.0f, 1}, {143.9f, 1},
                          {192.0f, 2}, {250.0f, 2}, {288.0f, 3}, {5000.0f, DesktopView::kMaxZoom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(device::backend::zoom_for_dots_per_inch(c.dpi), c.zoom);
    }
}

TEST(DesktopView, XDesktopScaleFromItsResources) {
    struct Case {
        const char* resources;
        float dpi;
    };
    // A missing or unreadable value gives 0, which zoom_for_dots_per_inch turns into zoom 1. The
    // value may follow a tab or a space, and the last line needs no newline.
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192.0f},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0f},
        {"Xft.dpi: 96", 96.0f},
        {"Xft.dpi:\tlarge\n", 0.0f},
        {"Xft.antialias:\t1\n", 0.0f},
        {"*Xft.dpi:\t192\n", 0.0f},  // only the plain name, as programs read it
        {"", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(device::backend::xft_dots_per_inch(c.resources), c.dpi);
    }
}

TEST(DesktopView, LargestZoomThatFitsTheDesktop) {
    struct Case {
        ScreenSize screen;
        int width, height, zoom;
    };
    // The tighter side decides: 3840 / 480 is 8 but 2160 / 640 is 3.4, so 3. A desktop smaller
    // than the screen still gets 1.
    const Case cases[] = {{{480, 640}, 3840, 2160, 3}, {{480, 640}, 1920, 1080, 1}, {{480, 640}, 100, 100, 1},
                          {{240, 320}, 3840, 2160, 6}, {{240, 320}, 30000, 30000, DesktopView::kMaxZoom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(device::backend::largest_zoom_within(c.screen, c.width, c.height), c.zoom);
    }
}

}  // namespace
