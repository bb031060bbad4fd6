// The navigation bar across the top: the foreground window's title.
#include "device/shell/tests/shell_fixture.h"

namespace {

using namespace shell_test;

// ---- The navigation bar ------------------------------------------------------------

TEST_F(ShellTest, NavigationBarShowsTheForegroundWindowsTitle) {
    HeadlessDevice& device = start({240, 320});
    make_bar_at_create = false;
    device::shell::install(device.system());
    HWND first = create_main(u"Hi");
    device.run();
    const RECT bar{0, 0, 240, 26};
    EXPECT_EQ(device.pixel(200, 3), kNavigationPixel);
    // The right end of the white text stands for the title's length, so titles can be told apart
    // without reading letters.
    const int short_title = rightmost(device, bar, bright);
    ASSERT_GT(short_title, 4);

    HWND second = create_main(u"A much longer title");
    device.run();
    EXPECT_EQ(GetForegroundWindow(), second);
    const int long_title = rightmost(device, bar, bright);
    EXPECT_GT(long_title, short_title + 40);

    SetForegroundWindow(first);
    device.run();
    // Exact equality works because the same title has to be drawn at the same place.
    EXPECT_EQ(rightmost(device, bar, bright), short_title);
    // The window is already in front: a changed title alone has to make the bar draw again.
    SetWindowTextW(first, u"A much longer title");
    device.run();
    EXPECT_EQ(rightmost(device, bar, bright), long_title);
}

}  // namespace
