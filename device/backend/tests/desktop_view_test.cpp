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

TEST(DesktopView, ResizingTheWindowChangesTheScreenByWindowOverZoom) {
    DesktopView view({480, 640}, 2);
    EXPECT_FALSE(view.window_resized(960, 1280)) << "the window's own size";
    EXPECT_FALSE(view.window_resized(961, 1281)) << "less than one device pixel more";
    EXPECT_TRUE(view.window_resized(1000, 701));
    EXPECT_EQ(view.screen().width, 500);
    EXPECT_EQ(view.screen().height, 350);
    EXPECT_TRUE(view.window_resized(1, 0));
    EXPECT_EQ(view.screen().width, 1) << "never an empty screen";
    EXPECT_EQ(view.screen().height, 1);
}

TEST(DesktopView, ZoomChangesKeepTheScreen) {
    DesktopView view({480, 640}, 1);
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
    const Case cases[] = {{{480, 640}, 3840, 2160, 3}, {{480, 640}, 1920, 1080, 1}, {{480, 640}, 100, 100, 1},
                          {{240, 320}, 3840, 2160, 6}, {{240, 320}, 30000, 30000, DesktopView::kMaxZoom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(device::backend::largest_zoom_within(c.screen, c.width, c.height), c.zoom);
    }
}

}  // namespace
