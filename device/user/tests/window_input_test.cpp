// Input on the headless device: the key filter, keys to the focus window and
// their translation, focus changes, and taps to the window under them.
#include "device/user/tests/window_fixture.h"

#include <utility>
#include <vector>

namespace {

using namespace window_test;

// Feeds keys and taps into the headless device and checks which window receives which messages,
// using the list that RecordingProc fills. Input from the device is delivered by device.run(),
// whereas SetFocus notifies the windows before it returns. Tests clear the list after their setup,
// so it holds only the messages of the step being checked.
TEST_F(WindowTest, KeyFilterTakesOnlyTheKeysItAnswersFor) {
    HWND w = top();
    SetFocus(w);
    device.run();
    std::vector<std::pair<int, bool>> filtered;
    // Returning true takes the key, so F1 stops here and F12 goes on to the focus window.
    device.system().set_key_filter([&](int key, bool down) {
        filtered.emplace_back(key, down);
        return key == VK_F1;
    });
    seen.clear();
    device.key(VK_F1);
    device.key(VK_F12);
    device.run();
    const std::vector<std::pair<int, bool>> expected_filtered{{VK_F1, true}, {VK_F1, false}, {VK_F12, true}, {VK_F12, false}};
    EXPECT_EQ(filtered, expected_filtered) << "the filter sees every key-down and key-up";
    const std::vector<UINT> expected{WM_KEYDOWN, WM_KEYUP};
    EXPECT_EQ(messages_of(w), expected) << "only the key it did not take reaches the window";
    EXPECT_EQ(seen.front().wParam, static_cast<WPARAM>(VK_F12));

    // The filter holds a reference to the local list, and the device outlives the test body, so it
    // is removed before that list goes away.
    device.system().set_key_filter({});
    seen.clear();
    device.key(VK_F1);
    device.run();
    EXPECT_EQ(messages_of(w), expected) << "without a filter every key reaches the windows";
}

TEST_F(WindowTest, KeysGoToTheFocusWindowAndTranslateOnlyControlKeys) {
    HWND w = top();
    HWND a = child(w, 0, 0, 10, 10, 1);
    HWND b = child(w, 20, 0, 10, 10, 2);
    SetFocus(b);
    device.run();
    seen.clear();
    device.type(u"h");
    device.key(VK_RETURN);
    device.run();
    // The first three come from typing the letter, which brings its own WM_CHAR; the last three
    // come from Return, whose WM_CHAR is made by translating the key-down. Translating the letter
    // as well would give seven messages.
    const std::vector<UINT> expected{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP};
    EXPECT_EQ(messages_of(b), expected);
    EXPECT_TRUE(messages_of(a).empty());
    std::vector<WPARAM> chars;
    for (const auto& s : seen)
        if (s.message == WM_CHAR) chars.push_back(s.wParam);
    const std::vector<WPARAM> expected_chars{u'h', u'\r'};
    EXPECT_EQ(chars, expected_chars) << "the letter's WM_CHAR comes from the keyboard, not doubled";
}

TEST_F(WindowTest, FocusChangeTellsBothWindows) {
    HWND w = top();
    HWND a = child(w, 0, 0, 10, 10, 1);
    HWND b = child(w, 20, 0, 10, 10, 2);
    SetFocus(a);
    // Drops the WM_SETFOCUS that the first call sent to a, leaving just the pair from the change
    // below.
    seen.clear();
    EXPECT_EQ(SetFocus(b), a);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].window, a);
    EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_KILLFOCUS));
    EXPECT_EQ(seen[1].window, b);
    EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_SETFOCUS));
    EXPECT_EQ(GetFocus(), b);
}

// A disabled window cannot take the focus, nor can a window inside one; the
// focus stays where it was.
TEST_F(WindowTest, DisabledWindowsDoNotTakeTheFocus) {
    HWND w = top();
    HWND a = child(w, 0, 0, 50, 20, 1);
    HWND b = child(w, 0, 30, 50, 20, 2);
    HWND inner = child(b, 0, 0, 10, 10, 3);
    device.run();
    struct Case {
        const char* name;
        HWND disabled;
        HWND asked;
        bool taken;
    };
    // Disabling reaches down but not up: with b disabled, inner inside it is refused, while its
    // parent w can still take the focus.
    const Case cases[] = {
        {"an enabled window", nullptr, b, true},
        {"the disabled window itself", b, b, false},
        {"a window inside the disabled one", b, inner, false},
        {"anything inside a disabled top-level window", w, inner, false},
        {"a sibling of the disabled window", b, w, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the disabling step: in the row that disables w, a lies inside it and
        // could no longer take the focus.
        SetFocus(a);
        ASSERT_EQ(GetFocus(), a);
        if (c.disabled) SetWindowLongW(c.disabled, GWL_STYLE, GetWindowLongW(c.disabled, GWL_STYLE) | WS_DISABLED);
        seen.clear();
        const HWND previous = SetFocus(c.asked);
        EXPECT_EQ(GetFocus(), c.taken ? c.asked : a);
        // A refused call returns null, not the window that still has the focus.
        EXPECT_EQ(previous, c.taken ? a : nullptr);
        EXPECT_EQ(count_of(a, WM_KILLFOCUS), c.taken ? 1 : 0);
        // Clears only the disabled bit, so the next row can give the focus to a again.
        if (c.disabled) SetWindowLongW(c.disabled, GWL_STYLE, GetWindowLongW(c.disabled, GWL_STYLE) & ~WS_DISABLED);
    }
}

TEST_F(WindowTest, ControlLetterBecomesAControlCharacter) {
    HWND w = top();
    SetFocus(w);
    device.run();
    seen.clear();
    // Control is held down around the whole press and release of C, so the key is translated with
    // it held.
    device.system().post_key(VK_CONTROL, true);
    device.key('C');
    device.system().post_key(VK_CONTROL, false);
    device.run();
    int chars = 0;
    for (const auto& s : seen)
        if (s.message == WM_CHAR) {
            ++chars;
            // C is the third letter, so Control turns it into character 3.
            EXPECT_EQ(s.wParam, 3u);
        }
    EXPECT_EQ(chars, 1);
    // The high bit means the key is down; it must be clear after the posted release.
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

TEST_F(WindowTest, TapsGoToTheWindowUnderThemInClientPixels) {
    HWND w = top();
    HWND c = child(w, 10, 20, 30, 40);
    device.run();
    struct Case {
        int x, y;
        HWND target;
        int cx, cy;
    };
    // The 26 is the navigation bar's height above the client area. The child starts at 10,20 and
    // is 30 by 40, so a tap at 39,85 becomes 29,39, its last pixel, while x 40 is already outside
    // and goes to the parent as 40,59.
    const Case cases[] = {
        {15, 26 + 25, c, 5, 5},
        {39, 26 + 59, c, 29, 39},
        {40, 26 + 59, w, 40, 59},
        {100, 200, w, 100, 174},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
        seen.clear();
        device.tap(k.x, k.y);
        device.run();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].window, k.target);
        EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
        EXPECT_EQ(GET_X_LPARAM(seen[0].lParam), k.cx);
        EXPECT_EQ(GET_Y_LPARAM(seen[0].lParam), k.cy);
        EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_LBUTTONUP));
        EXPECT_EQ(seen[1].window, k.target);
    }
    // A tap on the navigation bar reaches no window.
    seen.clear();
    // At y 5 the tap lies within the bar's 26 rows.
    device.tap(5, 5);
    device.run();
    EXPECT_TRUE(seen.empty());
}

TEST_F(WindowTest, ReleaseGoesToTheWindowThatTookThePress) {
    HWND w = top();
    HWND c = child(w, 10, 20, 30, 40);
    device.run();
    seen.clear();
    device.system().post_stylus_press(15, 26 + 25, true);
    // By position this release belongs to the parent, but the press chose the child. Its x is
    // still measured from the child's left edge: 200 - 10 = 190.
    device.system().post_stylus_press(200, 200, false);
    device.run();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].window, c);
    EXPECT_EQ(GET_X_LPARAM(seen[1].lParam), 190) << "outside the window, still in its client pixels";
}

}  // namespace
