// What the "edit" control paints on the headless device: the border, the
// text centred and clipped, the caret with the focus, the scrolling that
// keeps the caret in view, and the tap that places the caret.
#include "device/user/tests/edit_fixture.h"

#include <string>

namespace {

using namespace edit_test;

TEST_F(EditTest, PaintsBorderAndTextCentredAndClipped) {
    SetFocus(host);
    SetWindowTextW(edit, u"Hello");
    device.run();
    for (auto [x, y] : {std::pair{kLeft, kTop}, std::pair{kLeft + kWidth - 1, kTop + kHeight - 1},
                        std::pair{kLeft + 100, kTop}, std::pair{kLeft, kMiddle},
                        std::pair{kLeft + kWidth - 1, kMiddle}, std::pair{kLeft + 100, kTop + kHeight - 1}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(device.pixel(x, y), 0x000000u);
    }
    // Just outside the box is the host's white.
    EXPECT_EQ(device.pixel(kLeft - 1, kMiddle), 0xFFFFFFu);
    EXPECT_EQ(device.pixel(kLeft, kTop - 1), 0xFFFFFFu);

    const int width = text_width(u"Hello");
    ASSERT_GT(width, 10);
    EXPECT_GT(dark_pixels(kTextStart, kTop + 1, kTextStart + width, kTop + kHeight - 1), 15);
    // Nothing is drawn past the text, and nothing in the margin.
    EXPECT_EQ(dark_pixels(kTextStart + width + 1, kTop + 1, kLeft + kWidth - 1, kTop + kHeight - 1), 0);
    EXPECT_EQ(dark_pixels(kLeft + 1, kTop + 1, kTextStart, kTop + kHeight - 1), 0);

    // Centred: as many ink rows above the middle as below, give or take the
    // descent of the face.
    int first = -1;
    int last = -1;
    for (int y = kTop + 1; y < kTop + kHeight - 1; ++y)
        if (dark_pixels(kTextStart, y, kTextStart + width, y + 1) > 0) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GE(first, 0);
    EXPECT_NEAR((first + last) / 2.0, kMiddle, 3.0);
}

TEST_F(EditTest, TheCaretShowsOnlyWithTheFocus) {
    device.run();
    // An empty box with the focus: the caret is the only ink, a 1-pixel line
    // where the text starts.
    EXPECT_GE(dark_in_column(kTextStart), 10);
    EXPECT_EQ(dark_in_column(kTextStart - 1), 0);
    EXPECT_EQ(dark_in_column(kTextStart + 1), 0);
    SetFocus(host);
    device.run();
    EXPECT_EQ(dark_in_column(kTextStart), 0);
    EXPECT_EQ(count_notes(EN_KILLFOCUS), 1);
    SetFocus(edit);
    device.run();
    EXPECT_GE(dark_in_column(kTextStart), 10);
    EXPECT_EQ(count_notes(EN_SETFOCUS), 1);
}

TEST_F(EditTest, AutoScrollKeepsTheCaretInView) {
    const int right_half = kLeft + kWidth / 2;
    const int inside_right = kLeft + kWidth - 1;
    type(std::u16string(100, u' '));
    // Spaces leave no ink; the caret has come to the right edge.
    EXPECT_EQ(dark_pixels(kLeft + 1, kTop + 1, inside_right - 4, kTop + kHeight - 1), 0);
    EXPECT_GE(dark_pixels(inside_right - 4, kTop + 1, inside_right, kTop + kHeight - 1), 10);

    type(u"MMM");
    // The end of the text shows at the right.
    EXPECT_GT(dark_pixels(right_half, kTop + 1, inside_right, kTop + kHeight - 1), 30);

    // Home scrolls back to the start: only the caret, at the left.
    key(VK_HOME);
    EXPECT_EQ(dark_pixels(kTextStart + 1, kTop + 1, inside_right, kTop + kHeight - 1), 0);
    EXPECT_GE(dark_in_column(kTextStart), 10);

    key(VK_END);
    EXPECT_GT(dark_pixels(right_half, kTop + 1, inside_right, kTop + kHeight - 1), 30);
    EXPECT_EQ(GetWindowTextLengthW(edit), 103);
}

TEST_F(EditTest, WithoutAutoScrollTypingStopsAtTheEdge) {
    HWND fixed = make_edit(WS_CHILD | WS_VISIBLE | WS_BORDER, u"edit", 150);
    ASSERT_NE(fixed, nullptr);
    SetFocus(fixed);
    type(std::u16string(100, u'M'));
    const int kept = GetWindowTextLengthW(fixed);
    EXPECT_GT(kept, 5);
    EXPECT_LT(kept, 100);
    EXPECT_LE(text_width(std::u16string(static_cast<std::size_t>(kept), u'M')), kWidth - 2 - 4);
    EXPECT_GT(text_width(std::u16string(static_cast<std::size_t>(kept) + 1, u'M')), kWidth - 2 - 4 - 1);
}

TEST_F(EditTest, ATapTakesTheFocusAndPlacesTheCaret) {
    SetWindowTextW(edit, u"abcdef");
    SetFocus(host);
    device.run();
    notes.clear();
    const int boundary = kTextStart + text_width(u"abc");
    struct Case {
        int x;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {boundary, u"abcXdef"},       {boundary + 1, u"abcXdef"},  {boundary - 1, u"abcXdef"},
        {kLeft + 1, u"Xabcdef"},      {kLeft + kWidth - 2, u"abcdefX"},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        SetWindowTextW(edit, u"abcdef");
        device.tap(c.x, kMiddle);
        device.run();
        EXPECT_EQ(GetFocus(), edit);
        if (first) {
            EXPECT_EQ(count_notes(EN_SETFOCUS), 1);
        }
        first = false;
        type(u"X");
        EXPECT_EQ(text(), c.expected);
    }
}

}  // namespace
