// The soft-key bar from a menu-bar resource and its pop-up, on the headless
// device: placement, keys, taps, the pop-up's keys and letters, soft keys,
// and bars that cannot be made.
#include "device/shell/tests/shell_fixture.h"

namespace {

using namespace shell_test;

// ---- The soft-key bar ------------------------------------------------------------

TEST_F(ShellTest, MenuBarLiesAcrossTheScreenBottomOverItsParent) {
    struct Case {
        device::user::ScreenSize screen;
        RECT bar;
    };
    // The second case is the first at twice the size. The bar is 26 base pixels high, so its top
    // is 320 - 26 = 294 on the small screen and 640 - 2 * 26 = 588 on the large one.
    for (const Case& c : {Case{{240, 320}, {0, 294, 240, 320}}, Case{{480, 640}, {0, 588, 480, 640}}}) {
        SCOPED_TRACE(std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height));
        HeadlessDevice& device = start(c.screen);
        HWND main = create_main();
        ASSERT_NE(main, nullptr);
        ASSERT_NE(created_bar, nullptr);
        device.run();
        EXPECT_EQ(describe(window_rect(created_bar)), describe(c.bar));
        EXPECT_EQ(SHFindMenuBar(main), created_bar);
        // Pixels per base pixel: 240 / 240 = 1 and 480 / 240 = 2. Offsets below are in base pixels
        // and are multiplied by it.
        const int s = c.screen.width / 240;
        // The parent keeps its full place (the program's layout counts on it).
        EXPECT_EQ(describe(window_rect(main)), describe(RECT{0, 26 * s, c.screen.width, c.screen.height}));
        // The dark bar over the parent's bottom rows, the parent above it.
        EXPECT_EQ(device.pixel(c.screen.width / 2 - 8 * s, c.bar.top + 2 * s), kBarPixel);
        EXPECT_EQ(device.pixel(2, c.bar.top - 1), kMainPixel);
        // Both keys' texts, white on the bar, one in each half.
        const RECT left{0, c.bar.top, c.screen.width / 2, c.bar.bottom};
        const RECT right{c.screen.width / 2, c.bar.top, c.screen.width, c.bar.bottom};
        // The area of the text grows with both of its sides, so the limit grows with s * s: 15
        // pixels at single size, 60 at double.
        EXPECT_GT(count_pixels(device, left, bright), 15 * s * s);
        EXPECT_GT(count_pixels(device, right, bright), 15 * s * s);
        // Both rounds would write the same file name, so just the single-size one is kept.
        if (s == 1) save_screen(device, "menu-bar.png");
    }
}

// While a box the main window owns is in front (a message box, say), the
// soft keys would do nothing: their texts are grey, not white, until the main
// window is in front again.
TEST_F(ShellTest, SoftKeysLookUnusableWhileAnOwnedBoxIsInFront) {
    HeadlessDevice& device = start({240, 320});
    HWND main = create_main();
    device.run();
    // The bar itself starts at row 294; its first row is left out of the count.
    const RECT bar{0, 295, 240, 320};
    // White text has to be there beforehand, or the zero expected further down would also hold for
    // a bar that never drew its texts.
    ASSERT_GT(count_pixels(device, bar, bright), 30);

    make_bar_at_create = false;  // a box without soft keys of its own
    // With WS_POPUP the window passed as parent becomes the owner. The box covers rows 26 to 125
    // and so leaves the bar in view: a drop in white pixels comes from how the bar draws itself,
    // not from being covered.
    HWND box = CreateWindowExW(0, u"ShellTestMain", u"Info", WS_POPUP, 0, 26, 240, 100, main, nullptr, kModule,
                               nullptr);
    ShowWindow(box, SW_SHOW);
    device.run();
    ASSERT_EQ(GetForegroundWindow(), box);
    EXPECT_EQ(count_pixels(device, bar, bright), 0) << "the keys still look usable";
    if (HasFailure()) save_screen(device, "soft-keys-behind-a-box.png");

    DestroyWindow(box);
    device.run();
    ASSERT_EQ(GetForegroundWindow(), main);
    EXPECT_GT(count_pixels(device, bar, bright), 30);
}

// The tap at (60, 307) is the middle of the left key, which spans columns 0 to 119 and rows 294 to
// 319. The parent extends under the bar, so the test also checks that the tap is not passed on to
// it as one of its own.
TEST_F(ShellTest, LeftKeySendsItsCommandToTheParent) {
    HeadlessDevice& device = start({240, 320});
    HWND main = create_main();
    device.run();
    device.tap(60, 307);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(main_taps.empty());
}

// Here the command handler destroys the parent while the bar is still dealing with the tap that
// sent the command. The bar has to survive that order of events and be gone afterwards, from the
// window list as well as from the lookup by parent.
TEST_F(ShellTest, QuitKeyThatClosesTheParentTakesTheBarWithIt) {
    HeadlessDevice& device = start({240, 320});
    quit_closes = true;
    HWND main = create_main();
    HWND bar = created_bar;
    device.run();
    device.tap(60, 307);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(SHFindMenuBar(main), nullptr);
    // No bar is left to take the soft key, so the call has to report that nothing was pressed.
    EXPECT_FALSE(device::shell::press_soft_key(kF1));
}

TEST_F(ShellTest, KeyReleasedOffItsPlaceDoesNothing) {
    HeadlessDevice& device = start({240, 320});
    create_main();
    device.run();
    // Column 60 is in the left half and column 200 in the right one. Neither command may be sent:
    // not kQuit for the key where the press began, nor kMenu for the key where it ended.
    device.system().post_stylus_press(60, 307, true);
    device.system().post_stylus_press(200, 307, false);  // slid over to the other key
    device.run();
    EXPECT_TRUE(commands.empty());
}

// The pop-up's box: its top edge found by its border, its items 24 base
// pixels high from one pixel below it.
TEST_F(ShellTest, RightKeySendsMenuAndOpensThePopupWithHelpAboveAbout) {
    HeadlessDevice& device = start({240, 320});
    create_main();
    device.run();
    device.tap(180, 307);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kMenu});
    save_screen(device, "menu-popup.png");

    // Right-aligned above the bar, two items high.
    EXPECT_EQ(device.pixel(239, 293), 0x00404040u);
    // Column 238 is just inside the right border, which runs down column 239.
    const PopupBox box = find_popup(device, 238, 294);
    // Two items of 24 rows and one border row at each end put the top at 244: border 244, "Help"
    // 245 to 268, "About" 269 to 292, border 293, and the bar from 294.
    ASSERT_EQ(box.top, 294 - 2 - 48);
    EXPECT_EQ(device.pixel(236, box.item_centre(0, 1)), 0x00FFFFFFu);
    // "Help" above "About": both drawn dark on white, the lower one wider.
    const RECT upper{0, box.top + 1, 239, box.top + 25};
    const RECT lower{0, box.top + 25, 239, box.top + 49};
    ASSERT_GT(count_pixels(device, upper, dark), 20);
    ASSERT_GT(count_pixels(device, lower, dark), 20);
    // The order of the items is told without reading letters: "About" is the wider word, so the
    // comparison would turn round if the two were swapped.
    EXPECT_GT(rightmost(device, lower, dark), rightmost(device, upper, dark));

    device.tap(200, box.item_centre(1, 1));
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout}));
    // Closed: the parent shows again where the box was.
    EXPECT_EQ(device.pixel(200, box.item_centre(0, 1)), kMainPixel);

    // Choosing an item closed the pop-up, so the key has to be tapped again to reach the other
    // item. That is why kMenu appears a second time in the list below.
    device.tap(180, 307);
    device.run();
    device.tap(200, box.item_centre(0, 1));
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout, kMenu, kHelp}));
}

TEST_F(ShellTest, PopupOnADoubleResolutionScreenScales) {
    HeadlessDevice& device = start({480, 640});
    create_main();
    device.run();
    // Twice the point (180, 307) used on the single-size screen.
    device.tap(360, 614);
    device.run();
    const PopupBox box = find_popup(device, 476, 588);
    // Border and items double too: two borders of 2 rows and two items of 48 rows, so 588 - 4 - 96
    // = 488. The second argument of item_centre() below is this scale.
    ASSERT_EQ(box.top, 588 - 4 - 96);
    device.tap(400, box.item_centre(1, 2));
    device.run();
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kAbout}));
}

// Tests of the open pop-up's keyboard and focus handling. They call open() first, unless they need
// the pop-up closed, and then compare the focus with child_ to tell whether it has gone.
class PopupKeysTest : public ShellTest {
protected:
    // The main window with a child that holds the focus, as the input box does.
    void open(HeadlessDevice& device) {
        main_ = create_main();
        child_ = CreateWindowExW(0, u"ShellTestChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main_, nullptr,
                                 kModule, nullptr);
        // The child must hold the focus before the key is tapped, so that the pop-up has a window
        // to hand it back to.
        SetFocus(child_);
        device.run();
        device.tap(180, 307);
        device.run();
        ASSERT_EQ(commands, std::vector<WORD>{kMenu});
        // Proves that the pop-up took the focus. Without this, a later check that the child has it
        // would say nothing about closing. The ASSERT macros return from the function they stand
        // in, which is why open() returns void.
        ASSERT_NE(GetFocus(), child_);
    }
    HWND main_ = nullptr;
    HWND child_ = nullptr;
};

TEST_F(PopupKeysTest, EscapeClosesThePopupAndGivesTheFocusBack) {
    HeadlessDevice& device = start({240, 320});
    open(device);
    device.key(VK_ESCAPE);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kMenu});
    EXPECT_EQ(GetFocus(), child_);
    // This point is inside the first item (rows 245 to 268), so the parent's colour here means
    // that the box is gone.
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);
    EXPECT_TRUE(child_key_ups.empty());  // the release stayed with the pop-up
}

TEST_F(PopupKeysTest, ArrowsAndEnterChooseAnItemWithoutTheReleaseFallingThrough) {
    struct Case {
        std::vector<int> keys;
        WORD chosen;
    };
    // No item is marked when the pop-up opens: one Down marks the first and one Up the last. Three
    // Downs go Help, About and round to Help again.
    for (const Case& c : {Case{{VK_DOWN}, kHelp}, Case{{VK_DOWN, VK_DOWN}, kAbout}, Case{{VK_UP}, kAbout},
                          Case{{VK_DOWN, VK_DOWN, VK_DOWN}, kHelp}}) {
        SCOPED_TRACE(c.keys.size());
        HeadlessDevice& device = start({240, 320});
        // open() demands that kMenu is the one command recorded, so what the round before left
        // behind has to go first.
        commands.clear();
        child_key_ups.clear();
        open(device);
        for (int k : c.keys) device.key(k);
        device.key(VK_RETURN);
        device.run();
        EXPECT_EQ(commands, (std::vector<WORD>{kMenu, c.chosen}));
        EXPECT_EQ(GetFocus(), child_);
        EXPECT_TRUE(child_key_ups.empty());
    }
}

// "&Help" and "&About": the underlined letter chooses its item, on the key's
// release, in either case; the letter itself goes nowhere else.
TEST_F(PopupKeysTest, UnderlinedLettersChooseTheirItems) {
    struct Case {
        std::u16string typed;
        std::vector<WORD> commands;
        bool still_open;
    };
    // "x" belongs to no item: nothing is sent and the pop-up stays. "xa" shows that such a letter
    // does not spoil the one after it.
    const Case cases[] = {
        {u"h", {kMenu, kHelp}, false}, {u"H", {kMenu, kHelp}, false}, {u"a", {kMenu, kAbout}, false},
        {u"x", {kMenu}, true},         {u"xa", {kMenu, kAbout}, false},
    };
    for (const Case& c : cases) {
        // Narrowing each UTF-16 unit to a char is enough for the trace, as the typed texts are
        // plain ASCII.
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        HeadlessDevice& device = start({240, 320});
        commands.clear();
        child_key_ups.clear();
        child_chars.clear();
        open(device);
        device.type(c.typed);
        device.run();
        EXPECT_EQ(commands, c.commands);
        // The focus stands in for the pop-up's state: open() has shown that it is away from the
        // child for as long as the box is open.
        EXPECT_EQ(GetFocus() != child_, c.still_open);
        EXPECT_TRUE(child_chars.empty()) << "the letter reached the focus window";
        EXPECT_TRUE(child_key_ups.empty());
    }
}

TEST_F(PopupKeysTest, TapOutsideTheBoxClosesItAndGoesNoFurther) {
    HeadlessDevice& device = start({240, 320});
    open(device);
    // Row 100 is well above the box, whose top edge is at row 244, and over the parent, which
    // would record the tap if it were passed on.
    device.tap(60, 100);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kMenu});
    EXPECT_TRUE(main_taps.empty());
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);
    // A tap on the parent now reaches it again.
    device.tap(60, 100);
    device.run();
    // Exactly one: the tap that closed the pop-up must not turn up late, after the box has gone.
    EXPECT_EQ(main_taps.size(), 1u);
}

TEST_F(PopupKeysTest, SoftKeysPressTheKeysAndCloseThePopup) {
    HeadlessDevice& device = start({240, 320});
    open(device);
    EXPECT_TRUE(device::shell::press_soft_key(kF2));  // closes the open pop-up
    device.run();
    EXPECT_EQ(GetFocus(), child_);
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);
    EXPECT_TRUE(device::shell::press_soft_key(kF1));
    EXPECT_TRUE(device::shell::press_soft_key(kF2));
    device.run();
    // The first kMenu comes from open(). The F2 that closed the pop-up added none; kQuit is from
    // F1 and the last kMenu from the second F2.
    EXPECT_EQ(commands, (std::vector<WORD>{kMenu, kQuit, kMenu}));
    EXPECT_NE(GetFocus(), child_);  // the pop-up is open again
    // A key that is not a soft key is refused even though a bar with keys exists, so the caller
    // can treat it as ordinary input.
    EXPECT_FALSE(device::shell::press_soft_key(VK_RETURN));
}

TEST_F(PopupKeysTest, SoftKeysGoToTheBarWhicheverWindowHasTheFocus) {
    HeadlessDevice& device = start({240, 320});
    // Built by hand instead of with open(), since the pop-up has to be closed for this test.
    main_ = create_main();
    child_ = CreateWindowExW(0, u"ShellTestChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main_, nullptr,
                             kModule, nullptr);
    SetFocus(child_);
    device.run();
    // Goes in as device input, where the test above calls press_soft_key() directly. It has to be
    // picked out before it is delivered to the focus window.
    device.key(kF1);
    device.run();
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_TRUE(child_key_ups.empty());  // the focus window never saw the soft key
    EXPECT_EQ(GetFocus(), child_);
}

TEST_F(ShellTest, SoftKeyReachingTheBarPressesIt) {
    HeadlessDevice& device = start({240, 320});
    create_main();
    device.run();
    SetFocus(created_bar);
    device.key(kF1);
    device.run();
    // One kQuit and no more: with the focus on the bar itself, the key must not count both as a
    // soft key and as a key sent to the focus window.
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
}

TEST_F(ShellTest, BarGoesWithDestroyWindowAndWithItsOwner) {
    HeadlessDevice& device = start({240, 320});
    HWND main = create_main();
    device.run();
    // Making the second window puts its own bar in created_bar, so each handle is copied while it
    // is current.
    HWND bar = created_bar;
    EXPECT_TRUE(DestroyWindow(bar));
    EXPECT_FALSE(IsWindow(bar));
    device.run();
    // A point in the bar's rows: the parent, which kept its full height under the bar, has to be
    // drawn there again.
    EXPECT_EQ(device.pixel(5, 310), kMainPixel);
    device.tap(60, 307);
    device.run();
    EXPECT_TRUE(commands.empty());

    make_bar_at_create = true;
    HWND second = create_main(u"Second");
    HWND second_bar = created_bar;
    ASSERT_TRUE(IsWindow(second_bar));
    device.run();
    device.tap(180, 307);  // with its pop-up open
    device.run();
    // Only the owner is destroyed by hand; its bar and the open pop-up have to follow.
    DestroyWindow(second);
    EXPECT_FALSE(IsWindow(second_bar));
    device.run();
    EXPECT_EQ(device.pixel(200, 260), kMainPixel);  // the pop-up went too; the first window shows
    EXPECT_TRUE(IsWindow(main));
}

TEST_F(ShellTest, EmptyBarHasNoKeys) {
    HeadlessDevice& device = start({240, 320});
    make_bar_at_create = false;
    HWND main = create_main();
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = main;
    // With this flag no resource is named: nToolBarId and hInstRes stay zero, and the call still
    // has to succeed.
    info.dwFlags = SHCMBF_EMPTYBAR;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    device.run();
    EXPECT_EQ(count_pixels(device, RECT{0, 296, 240, 320}, bright), 0);
    EXPECT_EQ(device.pixel(60, 307), kBarPixel);
    device.tap(60, 307);
    device.tap(180, 307);
    device.run();
    EXPECT_TRUE(commands.empty());
    // The bar exists, but it has no key to press, so the answer is the same as with no bar.
    EXPECT_FALSE(device::shell::press_soft_key(kF1));
}

TEST_F(ShellTest, MissingOrMalformedResourcesMakeNoBar) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> res;
        UINT id;
    };
    // The sound bar data. The cases below pair it, or a damaged form of it, with a menu that is
    // sound, damaged or left out.
    const std::vector<std::uint8_t> whole = menu_bar_data();
    const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 2);
    // A menu whose single entry is the plain command "Help". The bar data asks for a pop-up at an
    // index where this menu has just a command.
    const std::vector<std::uint8_t> not_a_popup = [] {
        std::vector<std::uint8_t> out = words({0, 0, 0x80, kHelp});
        append_text(out, u"&Help", true);
        return out;
    }();
    // The first case has sound resources and asks for an id they lack. The others ask for 102,
    // where the bar or the menu it depends on is wrong.
    const std::vector<Case> cases = {
        {"no such menu bar", program_like_res(), 999},
        {"menu bar cut short", ResBuilder().entry(10, 102, truncated).entry(4, 102, menu_data()).bytes(), 102},
        {"pop-up index past the menu", ResBuilder().entry(10, 102, menu_bar_data(3)).entry(4, 102, menu_data()).bytes(),
         102},
        {"menu missing", ResBuilder().entry(10, 102, menu_bar_data()).bytes(), 102},
        {"pop-up index names a command", ResBuilder().entry(10, 102, menu_bar_data()).entry(4, 102, not_a_popup).bytes(),
         102},
        {"menu malformed", ResBuilder().entry(10, 102, menu_bar_data()).entry(4, 102, words({0, 0, 0x90})).bytes(), 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({240, 320});
        // The window is made without a bar, so the explicit call below is the one that meets this
        // case's resources.
        make_bar_at_create = false;
        HWND main = create_main();
        ASSERT_TRUE(device::user::register_module_resources(kModule, c.res.data(), c.res.size()));
        SHMENUBARINFO info{};
        info.cbSize = 36;
        info.hwndParent = main;
        info.nToolBarId = c.id;
        info.hInstRes = kModule;
        // Starts as a real window, so that null afterwards shows the failing call wrote the field.
        info.hwndMB = main;  // cleared on failure
        EXPECT_FALSE(SHCreateMenuBar(&info));
        EXPECT_EQ(info.hwndMB, nullptr);
    }
    start({240, 320});
    SHMENUBARINFO orphan{};
    orphan.nToolBarId = 102;
    orphan.hInstRes = kModule;
    EXPECT_FALSE(SHCreateMenuBar(&orphan));  // no parent
    EXPECT_FALSE(SHCreateMenuBar(nullptr));
}

TEST_F(ShellTest, MenuBarWithoutPopupNeedsNoMenu) {
    HeadlessDevice& device = start({240, 320});
    // The resource has bar data and strings but no menu, unlike the cases above where a key needs
    // a pop-up and its menu is missing.
    const auto res = ResBuilder()
                         .entry(10, 102, words({102, 1, -2, kQuit, 4, 0x10, 103, 0, 0xFFFF}))
                         .entry(6, 7, strings_data())
                         .bytes();
    // Has to come before create_main(), because the window makes its bar while it is being
    // created.
    ASSERT_TRUE(device::user::register_module_resources(kModule, res.data(), res.size()));
    HWND main = create_main();
    ASSERT_NE(created_bar, nullptr);
    device.run();
    // One key: the left one.
    EXPECT_GT(count_pixels(device, RECT{0, 294, 120, 320}, bright), 15);
    EXPECT_EQ(count_pixels(device, RECT{120, 296, 240, 320}, bright), 0);
    device.tap(60, 307);
    device.tap(180, 307);
    device.run();
    // The second tap fell on the empty right half and must add nothing to the list.
    EXPECT_EQ(commands, std::vector<WORD>{kQuit});
    EXPECT_TRUE(IsWindow(main));
}

}  // namespace
