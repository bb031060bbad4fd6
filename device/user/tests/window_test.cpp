// Windows and messages on the headless device: message order, painting,
// timers on the device clock, subclassing, destruction and the default
// placement. Keys, focus and taps are in window_input_test.cpp.
#include "device/user/tests/window_fixture.h"

#include <string>
#include <thread>
#include <vector>

#include "device/core/ticks.h"
#include "device/testing/rect_print.h"

namespace {

using namespace window_test;

// Drives the window system through its platform calls on a headless device and checks the outcome
// from three sides: the messages recorded in `seen`, the pixels on the screen and what the host
// was told. A typical test makes windows with top() or child(), lets device.run() take the waiting
// messages, clears `seen`, does one thing and compares. Painting and timers wait for the message
// loop, so their effects show after run(), and the clearing keeps creation messages out of the
// counts. Timer tests move the clock with device.advance() before they run the loop. The plain
// TEST cases at the end do without the fixture because they need a device's end, a dying process
// or no window system.
TEST_F(WindowTest, CreateIsHandledBeforeCreateWindowReturns) {
    HWND w = top(0);
    ASSERT_NE(w, nullptr);
    const auto order = messages_of(w);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(count_of(w, WM_PAINT), 0) << "painting waits for the message loop";
}

// Refuses creation with -1 and leaves other messages to the default procedure.
LRESULT RefusingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return m == WM_CREATE ? -1 : DefWindowProcW(w, m, wp, lp);
}

TEST_F(WindowTest, CreateAnsweringMinusOneFails) {
    ASSERT_NE(device::testing::register_class(u"Refuser", RefusingProc), 0);
    // The name differs from the registered one in letter case, which the lookup ignores, so the
    // class is found and the null comes from RefusingProc's -1.
    EXPECT_EQ(CreateWindowExW(0, u"refuser", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    // The failed creation above did not free the name: it stays taken by the first registration.
    EXPECT_EQ(device::testing::register_class(u"Refuser", RefusingProc), 0) << "a class name is registered once";
}

TEST_F(WindowTest, PaintComesOnlyWhenNoOtherMessageWaits) {
    HWND w = top();
    device.run();
    seen.clear();
    // Invalidated before the two posts on purpose. An invalid area is state of the window, not an
    // entry in the queue, so its WM_PAINT still comes after both posted messages.
    InvalidateRect(w, nullptr, FALSE);
    PostMessageW(w, WM_USER + 1, 0, 0);
    PostMessageW(w, WM_USER + 2, 0, 0);
    device.run();
    const std::vector<UINT> expected{WM_USER + 1, WM_USER + 2, WM_PAINT};
    EXPECT_EQ(messages_of(w), expected);
}

TEST_F(WindowTest, PaintFillsTheWindowAndIsPresented) {
    HWND w = top();
    device.run();
    EXPECT_GE(device.host().presents(), 1);
    // The navigation bar takes rows 0 to 25, so row 26 is the window's first. (239, 319) is the
    // last pixel of the 240 x 320 screen.
    EXPECT_EQ(device.pixel(120, 26), 0x000000FFu) << "the window starts below the navigation bar";
    EXPECT_EQ(device.pixel(239, 319), 0x000000FFu);
    EXPECT_NE(device.pixel(120, 25), 0x000000FFu) << "the navigation bar is not the window's";
    EXPECT_EQ(count_of(w, WM_PAINT), 1);
    device.run();
    EXPECT_EQ(count_of(w, WM_PAINT), 1) << "a painted window stays valid";
}

// Puts a list of rectangles into one string, so that a single comparison checks their number,
// order and edges. Each rectangle ends with a space, which is why the expected strings do too; an
// empty list gives an empty string.
std::string Rects(const std::vector<RECT>& rects) {
    std::string text;
    for (const RECT& r : rects)
        text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
                std::to_string(r.bottom) + ") ";
    return text;
}

TEST_F(WindowTest, PresentNamesOnlyThePaintedParts) {
    HWND w = top();  // (0, 26)-(240, 320) on the screen
    device.run();
    EXPECT_EQ(Rects(device.host().damage()), "(0,0)-(240,320) ") << "the first frame: all of it";

    // Client pixels. The window starts at row 26, so top 20 and bottom 40 become 46 and 66 on the
    // screen, while x stays the same.
    const RECT corner{10, 20, 30, 40};
    InvalidateRect(w, &corner, FALSE);
    device.run();
    EXPECT_EQ(Rects(device.host().damage()), "(10,46)-(30,66) ") << "one part, in screen pixels";

    // The bounding box of `corner` and this one is (10,20)-(220,260) in the client, or
    // (10,46)-(220,286) on the screen, including the space between them that nobody invalidated.
    const RECT far{200, 250, 220, 260};
    InvalidateRect(w, &corner, FALSE);
    InvalidateRect(w, &far, FALSE);
    device.run();
    EXPECT_EQ(Rects(device.host().damage()), "(10,46)-(220,286) ") << "one window paints its invalid area whole";

    HWND a = child(w, 0, 0, 20, 20, 1);
    HWND b = child(w, 200, 250, 20, 20, 2);
    // Takes the children's first painting out of the way, so that the next present holds just the
    // two invalidations below.
    device.run();
    InvalidateRect(a, nullptr, FALSE);
    InvalidateRect(b, nullptr, FALSE);
    device.run();
    // Each child is a window with its own invalid area, so the two are not joined. The second
    // starts at client row 250, which is screen row 276.
    EXPECT_EQ(Rects(device.host().damage()), "(0,26)-(20,46) (200,276)-(220,296) ") << "two windows apart: two parts";

    device.system().resize_screen({320, 240});
    device.run();
    EXPECT_EQ(Rects(device.host().damage()), "(0,0)-(320,240) ") << "a new screen: all of it";
}

TEST_F(WindowTest, EraseIsSentFromBeginPaintOnlyWhenAsked) {
    HWND w = top();
    device.run();
    seen.clear();
    InvalidateRect(w, nullptr, FALSE);
    device.run();
    EXPECT_EQ(count_of(w, WM_ERASEBKGND), 0);
    InvalidateRect(w, nullptr, TRUE);
    device.run();
    const std::vector<UINT> order = messages_of(w);
    // The first WM_PAINT belongs to the FALSE call. In the second round WM_ERASEBKGND follows
    // WM_PAINT because BeginPaint sends it while the procedure is already handling the paint.
    const std::vector<UINT> expected{WM_PAINT, WM_PAINT, WM_ERASEBKGND};
    EXPECT_EQ(order, expected);
}

TEST_F(WindowTest, DefaultEraseFillsWithTheClassBrush) {
    HWND w = top();
    device.run();
    HDC dc = GetDC(w);
    RECT r{0, 0, 10, 10};
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // Black is neither the window's blue nor the class's white, so a white pixel afterwards can
    // come only from the erase.
    FillRect(dc, &r, black);
    EXPECT_EQ(DefWindowProcW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(w, dc);
    // Nothing has been invalidated, so this run does not paint the window blue over the fill.
    device.run();
    EXPECT_EQ(device.pixel(5, 26 + 5), 0x00FFFFFFu) << "white brush of the class";
}

TEST_F(WindowTest, UpdateWindowPaintsAtOnce) {
    HWND w = top();
    EXPECT_EQ(count_of(w, WM_PAINT), 0);
    UpdateWindow(w);
    EXPECT_EQ(count_of(w, WM_PAINT), 1);
    // The first call's painting left no invalid area, so this one sends nothing.
    UpdateWindow(w);
    EXPECT_EQ(count_of(w, WM_PAINT), 1) << "nothing left to paint";
}

// A program's first UpdateWindow comes before the desktop under its window
// has been painted: the desktop goes first, so the window paints once and
// is what the screen shows.
TEST_F(WindowTest, UpdateWindowBeforeTheDesktopPaintsTheWindowOnce) {
    HWND w = top();
    UpdateWindow(w);
    device.run();
    EXPECT_EQ(count_of(w, WM_PAINT), 1);
    EXPECT_EQ(device.pixel(5, 26 + 5), 0x000000FFu) << "the window's colour, not the desktop's";
}

TEST_F(WindowTest, ChildrenPaintAfterTheirParentAndOverIt) {
    HWND w = top();
    HWND c = child(w, 10, 20, 30, 40);
    device.run();
    // `seen` holds the messages of all recorded windows in one sequence, so picking out WM_PAINT
    // gives the painting order across windows.
    std::vector<HWND> painters;
    for (const auto& s : seen)
        if (s.message == WM_PAINT) painters.push_back(s.window);
    const std::vector<HWND> expected{w, c};
    EXPECT_EQ(painters, expected);
    // An invalidated parent paints over its child, so the child paints again,
    // its background first though the parent kept its own.
    seen.clear();
    InvalidateRect(w, nullptr, FALSE);
    device.run();
    EXPECT_EQ(messages_of(c), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    EXPECT_EQ(count_of(w, WM_ERASEBKGND), 0);
}

// A window that paints one corner pixel and leaves the rest to its class's
// white background.
LRESULT CornerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        // When erasing was asked for, BeginPaint sends WM_ERASEBKGND back into this procedure. It
        // falls through to DefWindowProcW, which fills with the class brush, so the white is down
        // before the red pixel is drawn.
        HDC dc = BeginPaint(w, &ps);
        const RECT corner{0, 0, 1, 1};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &corner, red);
        // The brush is made anew for each paint and has to be deleted each time, or every WM_PAINT
        // would leave one behind.
        DeleteObject(red);
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

TEST_F(WindowTest, AWindowAboveAPaintedOneGetsItsBackgroundBack) {
    ASSERT_NE(device::testing::register_class(u"Corner", CornerProc, device::testing::white_background()), 0);
    HWND w = top();
    // A popup's position is in screen pixels even though it has an owner, so the box covers x 20
    // to 119 and y 60 to 139.
    HWND box = CreateWindowExW(0, u"Corner", u"Box", WS_POPUP | WS_VISIBLE, 20, 60, 100, 80, w, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(box, nullptr);
    device.run();
    // ASSERT, because the later checks prove nothing unless the box was painted properly to begin
    // with.
    ASSERT_EQ(device.pixel(20, 60), 0x00FF0000u);
    ASSERT_EQ(device.pixel(70, 100), 0x00FFFFFFu);
    // The window below paints its whole client blue again, over the box,
    // without erasing its own background.
    InvalidateRect(w, nullptr, FALSE);
    device.run();
    EXPECT_EQ(device.pixel(20, 60), 0x00FF0000u);
    EXPECT_EQ(device.pixel(70, 100), 0x00FFFFFFu) << "the box shows the window below through it";
    EXPECT_EQ(device.pixel(119, 139), 0x00FFFFFFu);
    // One pixel past the box on both axes: 20 + 100 = 120 and 60 + 80 = 140, and right and bottom
    // edges are exclusive.
    EXPECT_EQ(device.pixel(120, 140), 0x000000FFu) << "outside the box";
}

TEST_F(WindowTest, PaintContextIsClippedToTheChild) {
    HWND w = top();
    device.run();
    // Changed after the parent has painted blue and before the child exists, so only the child
    // paints red.
    paint_colour = RGB(255, 0, 0);
    HWND c = child(w, 10, 20, 30, 40);
    device.run();
    EXPECT_EQ(device.pixel(10, 26 + 20), 0x00FF0000u);
    // The child's last pixel: x = 10 + 30 - 1 = 39, client y = 20 + 40 - 1 = 59. The two checks
    // after it step one pixel beyond each edge.
    EXPECT_EQ(device.pixel(39, 26 + 59), 0x00FF0000u);
    EXPECT_EQ(device.pixel(40, 26 + 59), 0x000000FFu) << "right of the child";
    EXPECT_EQ(device.pixel(39, 26 + 60), 0x000000FFu) << "below the child";
    (void)c;
}

// The device started on 240 x 320, so its scale is 1 on both axes and stays
// so: the navigation bar keeps its 26 pixels on every later screen.
TEST_F(WindowTest, DefaultPlacementFillsTheScreenBelowTheNavigationBar) {
    struct Case {
        device::user::ScreenSize screen;
        RECT window;
        RECT client;
    };
    // The window reaches from row 26 to the bottom edge, so the client height is the screen height
    // less 26, such as 480 - 26 = 454. Client rectangles start at (0,0) wherever the window is.
    const Case cases[] = {
        {{240, 320}, {0, 26, 240, 320}, {0, 0, 240, 294}},
        {{480, 640}, {0, 26, 480, 640}, {0, 0, 480, 614}},
        {{800, 480}, {0, 26, 800, 480}, {0, 0, 800, 454}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width << "x" << c.screen.height);
        // Resized before the window is made, so that the default placement is worked out from this
        // screen and not corrected by a later change.
        device.system().resize_screen(c.screen);
        HWND w = top();
        RECT r;
        ASSERT_TRUE(GetWindowRect(w, &r));
        EXPECT_EQ(r, c.window);
        ASSERT_TRUE(GetClientRect(w, &r));
        EXPECT_EQ(r, c.client);
        DestroyWindow(w);
    }
}

TEST_F(WindowTest, ScreenChangeMovesDefaultWindowsAndTellsTopLevelWindows) {
    HWND w = top();
    // Explicit position and size, where top() leaves both to the default. This decides which
    // window follows a screen change; both are told of it.
    HWND placed = CreateWindowExW(0, u"Recorder", u"", WS_VISIBLE, 5, 50, 20, 20, nullptr, nullptr, nullptr, nullptr);
    device.run();
    seen.clear();
    device.system().resize_screen({480, 640});
    device.run();
    EXPECT_EQ(count_of(w, WM_SETTINGCHANGE), 1);
    EXPECT_EQ(count_of(placed, WM_SETTINGCHANGE), 1);
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r, (RECT{0, 0, 480, 614}));
    GetWindowRect(placed, &r);
    EXPECT_EQ(r, (RECT{5, 50, 25, 70})) << "a window the program placed stays put";
    // The metrics and the screen context have to report the new size too, since programs lay
    // themselves out from either.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 640);
    ReleaseDC(nullptr, screen);
}

TEST_F(WindowTest, DestroyTellsParentThenChildrenAndRemovesThem) {
    HWND w = top();
    HWND c = child(w, 0, 0, 10, 10, 1);
    HWND g = child(c, 0, 0, 5, 5, 2);
    // Focus and a timer are state that refers to a window from outside it. Both are set on
    // descendants, to show that destroying the top window clears them for the whole tree.
    SetFocus(g);
    SetTimer(c, 7, 100, nullptr);
    seen.clear();
    EXPECT_TRUE(DestroyWindow(w));
    std::vector<HWND> destroyed;
    for (const auto& s : seen)
        if (s.message == WM_DESTROY) destroyed.push_back(s.window);
    const std::vector<HWND> expected{w, c, g};
    EXPECT_EQ(destroyed, expected);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(IsWindow(c));
    EXPECT_FALSE(IsWindow(g));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(DestroyWindow(w)) << "a second destroy fails";
    EXPECT_FALSE(PostMessageW(c, WM_USER, 0, 0));
    seen.clear();
    // Ten periods of the 100 ms timer, so a timer that outlived its window would be due.
    device.advance(1000);
    device.run();
    EXPECT_EQ(count_of(c, WM_TIMER), 0) << "the timer ended with its window";
}

TEST_F(WindowTest, CloseDestroysThroughTheDefaultProcedure) {
    HWND w = top();
    device.run();
    device.system().post_close();
    device.run();
    EXPECT_FALSE(IsWindow(w));
    const auto order = messages_of(w);
    // Guards the index below: size() is unsigned, so size() - 2 would wrap round for a shorter
    // list.
    ASSERT_GE(order.size(), 2u);
    // The default procedure destroys the window while it handles WM_CLOSE, so WM_DESTROY comes
    // straight after it and is the last message recorded.
    EXPECT_EQ(order[order.size() - 2], static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(order.back(), static_cast<UINT>(WM_DESTROY));
}

// Keeps itself on WM_CLOSE, as a program that asks first would.
LRESULT KeepOnCloseProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Recorded before the answer is chosen, so count_of() sees the WM_CLOSE that is turned down.
    // Returning 0 without DefWindowProcW is what keeps the window.
    seen.push_back({w, m, wp, lp});
    return m == WM_CLOSE ? 0 : DefWindowProcW(w, m, wp, lp);
}

TEST_F(WindowTest, QuitRequestClosesEachUnownedTopLevelWindowAndItsOwnedOnes) {
    WNDCLASSW keeper{};
    keeper.lpfnWndProc = KeepOnCloseProc;
    keeper.lpszClassName = u"Keeper";
    ASSERT_NE(RegisterClassW(&keeper), 0);
    HWND main = top();
    HWND inside = child(main, 0, 0, 10, 10);
    // WS_POPUP without WS_CHILD makes `main` the owner and not the parent, though both are passed
    // in the same argument.
    HWND owned = CreateWindowExW(0, u"Recorder", u"Owned", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, main, nullptr,
                                 nullptr, nullptr);
    HWND other = top();
    HWND kept = CreateWindowExW(0, u"Keeper", u"Kept", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    // All five must exist now, or the IsWindow checks after the quit could pass for a window that
    // was never made.
    ASSERT_TRUE(main && inside && owned && other && kept);
    device.run();
    seen.clear();

    // As the signal reader asks: from another thread, taken up by the loop.
    std::thread([this] { device.system().request_quit(); }).join();
    // join() has returned, so the request has certainly been made by now and is just waiting.
    EXPECT_TRUE(IsWindow(main));  // nothing happens outside the message loop
    device.run();

    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(inside));
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_FALSE(IsWindow(other));
    EXPECT_EQ(count_of(main, WM_CLOSE), 1);
    EXPECT_EQ(count_of(other, WM_CLOSE), 1);
    EXPECT_EQ(count_of(owned, WM_CLOSE), 0);  // it goes with its owner
    EXPECT_EQ(count_of(owned, WM_DESTROY), 1);
    // The request is the program's WM_CLOSE, which it may answer its own way.
    EXPECT_EQ(count_of(kept, WM_CLOSE), 1);
    EXPECT_TRUE(IsWindow(kept));
    // DestroyWindow does not send WM_CLOSE first, so it removes even a window that refuses to
    // close.
    DestroyWindow(kept);
}

TEST_F(WindowTest, ShownTopLevelWindowIsActivatedAndTitlesTheScreen) {
    // Style 0 lacks WS_VISIBLE, so the window starts hidden and its activation can be tied to
    // ShowWindow.
    HWND w = top(0);
    EXPECT_EQ(count_of(w, WM_ACTIVATE), 0);
    ShowWindow(w, SW_SHOW);
    ASSERT_EQ(count_of(w, WM_ACTIVATE), 1);
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(device.system().title(), u"Top");
    // The foreground window's new title reaches the host at once, without a turn of the message
    // loop.
    SetWindowTextW(w, u"Renamed");
    EXPECT_EQ(device.host().title(), u"Renamed");
    // Room for four units and the terminator: "Renamed" is cut to "Rena", and the returned 4
    // leaves the terminator out. The length call still reports all 7.
    char16_t buffer[5];
    EXPECT_EQ(GetWindowTextW(w, buffer, 5), 4);
    EXPECT_EQ(std::u16string(buffer), u"Rena");
    EXPECT_EQ(GetWindowTextLengthW(w), 7);
}

// A desktop host makes its window hidden and shows it with the first frame
// that holds a visible top-level window: a program that ends before it shows
// one (a second start) never shows a desktop window.
TEST_F(WindowTest, HostLearnsOfTheFirstFrameWithAVisibleTopLevelWindow) {
    device.run();
    EXPECT_GE(device.host().presents(), 1) << "the navigation bar alone is presented";
    EXPECT_FALSE(device.host().presents_before_window_shown().has_value());
    HWND hidden = top(0);
    child(hidden, 0, 0, 10, 10);
    device.run();
    EXPECT_FALSE(device.host().presents_before_window_shown().has_value()) << "a hidden window does not count";
    // The host notes how many presents it had made when it was told. Equality with this count
    // shows that no frame went out between, and the last check that one followed.
    const int before = device.host().presents();
    ShowWindow(hidden, SW_SHOW);
    device.run();
    ASSERT_TRUE(device.host().presents_before_window_shown().has_value());
    EXPECT_EQ(*device.host().presents_before_window_shown(), before) << "told before that frame is presented";
    EXPECT_GT(device.host().presents(), before);
}

// The desktop shows the program by the class icon of the first top-level
// window shown; windows that come later do not change it.
TEST_F(WindowTest, HostGetsTheClassIconOfTheFirstWindowShown) {
    // Handles made from plain numbers. Two different values are enough, as the test just compares
    // them with what the host was given.
    const HICON program_icon = reinterpret_cast<HICON>(std::uintptr_t{0x5010});
    const HICON other_icon = reinterpret_cast<HICON>(std::uintptr_t{0x6010});
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"WithIcon";
    wc.hIcon = program_icon;
    ASSERT_NE(RegisterClassW(&wc), 0);
    wc.lpszClassName = u"OtherIcon";
    wc.hIcon = other_icon;
    ASSERT_NE(RegisterClassW(&wc), 0);

    HWND hidden = CreateWindowExW(0, u"WithIcon", u"Main", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    device.run();
    EXPECT_EQ(device.host().icon(), nullptr) << "nothing shown yet";
    ShowWindow(hidden, SW_SHOW);
    device.run();
    EXPECT_EQ(device.host().icon(), program_icon);
    CreateWindowExW(0, u"OtherIcon", u"Later", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    device.run();
    EXPECT_EQ(device.host().icon(), program_icon);
}

TEST_F(WindowTest, WindowWithoutAClassIconAnnouncesNone) {
    top();
    device.run();
    // Shows that the host has been told of the window, so the null icon below means the class has
    // none, not that the news is still to come.
    ASSERT_TRUE(device.host().presents_before_window_shown().has_value());
    EXPECT_EQ(device.host().icon(), nullptr);
}

TEST_F(WindowTest, WindowTextThroughMessages) {
    HWND w = top(0);
    seen.clear();
    SetWindowTextW(w, u"abc");
    char16_t buffer[16];
    GetWindowTextW(w, buffer, 16);
    // One message for each call: the text functions go through the window's procedure, so a
    // control or a subclass can see them and step in.
    const std::vector<UINT> expected{WM_SETTEXT, WM_GETTEXT};
    EXPECT_EQ(messages_of(w), expected);
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST_F(WindowTest, QuitEndsTheLoopAfterPostedMessages) {
    HWND w = top(0);
    PostMessageW(w, WM_USER, 0, 0);
    PostQuitMessage(3);
    MSG msg;
    // GetMessageW is called directly here because the test needs its return values. The message is
    // taken but not dispatched.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    // The result is 0 for WM_QUIT, yet `msg` is still filled in, with the exit code given to
    // PostQuitMessage in wParam.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

// ---- Timers -----------------------------------------------------------------

TEST_F(WindowTest, TimerFiresOncePerPeriodOfTheDeviceClock) {
    HWND w = top();
    device.run();
    ASSERT_EQ(SetTimer(w, 1234, 1500, nullptr), 1234u);
    struct Step {
        DWORD advance;
        int timers_after;
    };
    // Due 1500 ms after it was set, then 1500 ms after each WM_TIMER; periods
    // missed while nobody looked make one message, not several.
    const Step steps[] = {{0, 0}, {1499, 0}, {1, 1}, {1499, 1}, {1, 2}, {6000, 3}, {1499, 3}, {1, 4}};
    seen.clear();
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << GetTickCount() + s.advance);
        device.advance(s.advance);
        device.run();
        EXPECT_EQ(count_of(w, WM_TIMER), s.timers_after);
    }
    for (const auto& s : seen) {
        if (s.message == WM_TIMER) {
            EXPECT_EQ(s.wParam, 1234u);
        }
    }
    EXPECT_TRUE(KillTimer(w, 1234));
    // More than three periods, so the count would grow if the timer were still set.
    device.advance(5000);
    device.run();
    EXPECT_EQ(count_of(w, WM_TIMER), 4);
}

// Global because a TIMERPROC is a plain function pointer and cannot capture anything. A test that
// uses it has to set it to 0 first.
int callbacks = 0;
void CountingTimer(HWND, UINT, UINT_PTR, DWORD) { ++callbacks; }

TEST_F(WindowTest, TimerCallbackRunsInsteadOfTheProcedure) {
    HWND w = top();
    device.run();
    callbacks = 0;
    // With a callback, DispatchMessageW calls that for WM_TIMER and passes the window's procedure
    // by, so `seen` gets no entry.
    SetTimer(w, 5, 10, CountingTimer);
    device.advance(10);
    device.run();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(count_of(w, WM_TIMER), 0);
}

TEST_F(WindowTest, PaintComesBeforeADueTimer) {
    HWND w = top();
    device.run();
    SetTimer(w, 1, 100, nullptr);
    device.advance(100);
    // The timer is already due when the window becomes invalid, yet WM_PAINT is taken first: the
    // kind of message decides, not which was ready earlier.
    InvalidateRect(w, nullptr, FALSE);
    seen.clear();
    device.run();
    const std::vector<UINT> expected{WM_PAINT, WM_TIMER};
    EXPECT_EQ(messages_of(w), expected);
}

// ---- Subclassing ------------------------------------------------------------

WNDPROC first_previous = nullptr;
// Each subclass needs a variable of its own. With one shared between them, installing the second
// would store FirstSubclass there, and FirstSubclass would then call itself without end.
WNDPROC second_previous = nullptr;
std::vector<std::string> chain;

// Notes WM_USER and hands it on, but answers the key-up of Enter itself. By returning 1 without
// calling the previous procedure it hides that message from the class.
LRESULT FirstSubclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) chain.push_back("first");
    if (m == WM_KEYUP && wp == VK_RETURN) {
        chain.push_back("first took enter");
        return 1;
    }
    return CallWindowProcW(first_previous, w, m, wp, lp);
}

// Takes nothing for itself, so an answer from further down the chain, such as FirstSubclass's 1,
// passes back through it to the sender.
LRESULT SecondSubclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) chain.push_back("second");
    return CallWindowProcW(second_previous, w, m, wp, lp);
}

TEST_F(WindowTest, SubclassingChainsAndUndoes) {
    HWND w = top(0);
    chain.clear();
    // SetWindowLongW returns the procedure it replaced. That value is the link to the rest of the
    // chain and what restores it later.
    first_previous = reinterpret_cast<WNDPROC>(SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FirstSubclass)));
    EXPECT_EQ(first_previous, RecordingProc);
    second_previous =
        reinterpret_cast<WNDPROC>(SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SecondSubclass)));
    EXPECT_EQ(second_previous, FirstSubclass);

    seen.clear();
    SendMessageW(w, WM_USER, 0, 0);
    // The subclass installed last is called first.
    const std::vector<std::string> expected{"second", "first"};
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(count_of(w, WM_USER), 1) << "the class procedure is reached last";

    seen.clear();
    EXPECT_EQ(SendMessageW(w, WM_KEYUP, VK_RETURN, 0), 1);
    EXPECT_EQ(count_of(w, WM_KEYUP), 0) << "a subclass that answers stops the chain";
    EXPECT_EQ(SendMessageW(w, WM_KEYUP, 'A', 0), 0);
    EXPECT_EQ(count_of(w, WM_KEYUP), 1);

    // Undone in reverse order: this puts FirstSubclass back and the next line RecordingProc. The
    // other way round, FirstSubclass would be left installed.
    SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(second_previous));
    SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(first_previous));
    chain.clear();
    SendMessageW(w, WM_USER, 0, 0);
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(GetWindowLongW(w, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(RecordingProc));
}

// State a part of the device keeps per window system.
struct PartState {
    int value = 0;
    // Static, so that it can still be read when the object it counts is gone. It carries over
    // between devices, and so the test sets it to 0 first.
    static inline int destroyed = 0;
    ~PartState() { ++destroyed; }
};

TEST(WindowSystemSlot, MadeOnceAndGoesWithTheWindowSystem) {
    PartState::destroyed = 0;
    {
        // The inner scope ends the device, and its window system with it, before the count is
        // checked.
        HeadlessDevice device({240, 320});
        // find_slot() only looks and gives null when there is no object; slot() makes it on first
        // use and returns the same one after that.
        EXPECT_EQ(device.system().find_slot<PartState>(), nullptr);
        device.system().slot<PartState>().value = 7;
        EXPECT_EQ(device.system().slot<PartState>().value, 7) << "one object per window system";
        ASSERT_NE(device.system().find_slot<PartState>(), nullptr);
        EXPECT_EQ(PartState::destroyed, 0);
    }
    EXPECT_EQ(PartState::destroyed, 1);
    HeadlessDevice next({240, 320});
    EXPECT_EQ(next.system().find_slot<PartState>(), nullptr) << "a new window system starts without it";
}

#if !defined(NDEBUG) || defined(VARN_CHECK_UI_THREAD)
// Compiled only where NDEBUG is not defined or VARN_CHECK_UI_THREAD is. Each case makes one window
// call from a second thread and expects the process to end with a message naming that call.
TEST(WindowSystemThreadCheckDeathTest, WindowCallsFromAnotherThreadStopTheProgram) {
    // This style runs the test program afresh for each death test instead of just forking, because
    // a fork in a program with several threads can inherit locks that nobody will release.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        // Also the start of the pattern the error output must match, so it has to be spelled as in
        // the message.
        const char* call;
        void (*make)(HWND window);  // made on another thread, with a window of the UI thread's
    };
    const Case cases[] = {
        {"RegisterClassW", [](HWND) { device::testing::register_class(u"Elsewhere", DefWindowProcW); }},
        {"CreateWindowExW",
         [](HWND) { CreateWindowExW(0, u"edit", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr); }},
        {"DestroyWindow", [](HWND w) { DestroyWindow(w); }},
        {"ShowWindow", [](HWND w) { ShowWindow(w, SW_HIDE); }},
        {"MoveWindow", [](HWND w) { MoveWindow(w, 0, 0, 20, 20, TRUE); }},
        {"SetFocus", [](HWND w) { SetFocus(w); }},
        {"SendMessageW", [](HWND w) { SendMessageW(w, WM_USER, 0, 0); }},
        {"SetWindowLongW", [](HWND w) { SetWindowLongW(w, GWL_USERDATA, 1); }},
        {"SetTimer", [](HWND w) { SetTimer(w, 1, 100, nullptr); }},
        {"KillTimer", [](HWND w) { KillTimer(w, 1); }},
        {"BeginPaint", [](HWND w) {
             PAINTSTRUCT ps;
             // No EndPaint follows, since the call is expected to end the program.
             BeginPaint(w, &ps);
         }},
        {"PeekMessageW", [](HWND) {
             MSG msg;
             PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The block runs in a child process, so each case starts with a new device and window, and
        // none is made in the parent. The second thread is joined so that the block cannot end
        // before the call has been made.
        EXPECT_DEATH(
            {
                HeadlessDevice device({240, 320});
                HWND window =
                    CreateWindowExW(0, u"edit", u"", WS_VISIBLE, 0, 30, 10, 10, nullptr, nullptr, nullptr, nullptr);
                std::thread other([&] { c.make(window); });
                other.join();
            },
            std::string(c.call) + ".* called on a thread other than the window system's UI thread");
    }
}
#endif

// A plain TEST that makes no HeadlessDevice, so there is no window system for these calls to use.
TEST(WindowSystemAbsent, CallsFailQuietly) {
    EXPECT_EQ(CreateWindowExW(0, u"x", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(PostMessageW(nullptr, WM_USER, 0, 0));
    EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x10000), nullptr, TRUE));
    MSG msg;
    // The result is -1 and not 0, which would mean WM_QUIT. As -1 is non-zero, a loop that tests
    // only for non-zero would go on running.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), -1);
}

}  // namespace
