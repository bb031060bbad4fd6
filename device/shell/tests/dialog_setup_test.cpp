// SHInitDialog's full-screen dialogs and their "ok" and empty bar,
// activation giving the focus back, and screen changes refitting it all.
#include "device/shell/tests/shell_fixture.h"

namespace {

using namespace shell_test;

// ---- Dialog set-up ----------------------------------------------------------------

HWND create_dialog(LPCWSTR title = u"Dialog") {
    // As a template of 186 x 90 dialog units would place it.
    return CreateWindowExW(0, u"ShellTestDialog", title, WS_POPUP | WS_VISIBLE, 0, 0, 279, 146, nullptr, nullptr,
                           kModule, nullptr);
}

SHINITDLGINFO init_info(HWND dialog, DWORD flags) { return SHINITDLGINFO{SHIDIM_FLAGS, dialog, flags}; }

TEST_F(ShellTest, FullScreenDialogFillsTheScreenBetweenTheBars) {
    struct Case {
        device::user::ScreenSize screen;
        DWORD flags;
        RECT expected;
    };
    const std::vector<Case> cases = {
        {{240, 320}, 0x2D, {0, 26, 240, 294}},
        {{480, 640}, 0x2D, {0, 52, 480, 588}},
        {{240, 320}, SHIDIF_SIZEDLGFULLSCREEN, {0, 26, 240, 294}},
        {{240, 320}, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR, {0, 26, 240, 320}},
        {{240, 320}, SHIDIF_DONEBUTTON | SHIDIF_SIPDOWN, {0, 0, 279, 146}},  // left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width) + " flags " + std::to_string(c.flags));
        start(c.screen);
        make_bar_at_create = false;
        HWND dialog = create_dialog();
        SHINITDLGINFO info = init_info(dialog, c.flags);
        EXPECT_TRUE(SHInitDialog(&info));
        EXPECT_EQ(describe(window_rect(dialog)), describe(c.expected));
    }
    start({240, 320});
    SHINITDLGINFO none = init_info(nullptr, 0x2D);
    EXPECT_FALSE(SHInitDialog(&none));
    EXPECT_FALSE(SHInitDialog(nullptr));
}

TEST_F(ShellTest, DoneButtonSendsOkToTheForegroundDialog) {
    HeadlessDevice& device = start({240, 320});
    make_bar_at_create = false;
    HWND main = create_main();
    HWND dialog = create_dialog();
    SHINITDLGINFO info = init_info(dialog, 0x2D);
    ASSERT_TRUE(SHInitDialog(&info));
    device.run();
    save_screen(device, "dialog.png");
    // The "ok" at the navigation bar's right, white on blue.
    const RECT ok{204, 0, 240, 26};
    EXPECT_GT(count_pixels(device, ok, bright), 40);
    EXPECT_EQ(device.pixel(100, 3), kNavigationPixel);
    device.tap(222, 13);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{static_cast<WORD>(IDOK)});

    // Behind another window the dialog shows no button and gets nothing.
    SetForegroundWindow(main);
    device.run();
    EXPECT_EQ(count_pixels(device, ok, bright), 0);
    device.tap(222, 13);
    device.run();
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(ShellTest, EmptyMenuShowsAnEmptyBarThatGoesWithTheDialog) {
    HeadlessDevice& device = start({240, 320});
    make_bar_at_create = false;
    HWND main = create_main();
    device.run();
    HWND dialog = create_dialog();
    SHINITDLGINFO info = init_info(dialog, 0x2D);
    ASSERT_TRUE(SHInitDialog(&info));
    ASSERT_TRUE(SHInitDialog(&info));  // again: still one bar, one button
    device.run();
    EXPECT_EQ(device.pixel(60, 307), kBarPixel);
    EXPECT_EQ(device.pixel(60, 290), kMainPixel);  // the dialog's own colour, above the bar
    EXPECT_EQ(count_pixels(device, RECT{0, 296, 240, 320}, bright), 0);

    DestroyWindow(dialog);
    device.run();
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_EQ(device.pixel(60, 307), kMainPixel);
    EXPECT_EQ(count_pixels(device, RECT{204, 0, 240, 26}, bright), 0);
    device.tap(222, 13);
    device.run();
    EXPECT_TRUE(commands.empty());
}

// ---- Activation and screen changes ---------------------------------------------------

TEST_F(ShellTest, ActivationGivesTheFocusBackToWhereItWas) {
    start({240, 320});
    make_bar_at_create = false;
    HWND main = create_main();
    HWND child = CreateWindowExW(0, u"ShellTestChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main, nullptr,
                                 kModule, nullptr);
    SetFocus(child);
    HWND other = create_dialog(u"Other");  // takes the foreground
    EXPECT_EQ(activation.hwndLastFocus, child);
    EXPECT_EQ(activation.fActive, 0u);
    SetFocus(other);
    SetForegroundWindow(main);
    EXPECT_EQ(activation.fActive, 1u);
    EXPECT_EQ(GetFocus(), child);

    EXPECT_FALSE(SHHandleWMActivate(main, WA_ACTIVE, 0, nullptr, 0));
    EXPECT_FALSE(SHHandleWMActivate(nullptr, WA_ACTIVE, 0, &activation, 0));
}

TEST_F(ShellTest, ScreenChangeRefitsTheBarsAndTheFullScreenDialog) {
    HeadlessDevice& device = start({240, 320});
    HWND main = create_main();
    HWND bar = created_bar;
    make_bar_at_create = false;
    HWND dialog = create_dialog();
    SHINITDLGINFO info = init_info(dialog, 0x2D);
    ASSERT_TRUE(SHInitDialog(&info));
    device.run();

    device.system().resize_screen({480, 640});
    device.run();
    // The window placed by default is fitted by the window system and left
    // alone by the shell, so that it goes on following the screen. The bars
    // keep the scale of the screen the device started with.
    EXPECT_EQ(describe(window_rect(main)), describe(RECT{0, 26, 480, 640}));
    EXPECT_EQ(describe(window_rect(bar)), describe(RECT{0, 614, 480, 640}));
    EXPECT_EQ(describe(window_rect(dialog)), describe(RECT{0, 26, 480, 614}));
    device.tap(462, 13);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{static_cast<WORD>(IDOK)});

    device.system().resize_screen({240, 320});
    device.run();
    EXPECT_EQ(describe(window_rect(main)), describe(RECT{0, 26, 240, 320}));
    EXPECT_EQ(describe(window_rect(bar)), describe(RECT{0, 294, 240, 320}));
    EXPECT_EQ(describe(window_rect(dialog)), describe(RECT{0, 26, 240, 294}));
}

}  // namespace
