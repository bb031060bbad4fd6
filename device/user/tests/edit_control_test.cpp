// The "edit" control on the headless device: typing, caret keys, the text
// calls, the limit, selection, taps, subclassing as the chat's input box does
// it, and what it paints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/testing/windows.h"
#include "device/user/edit_control.h"
#include "device/user/user.h"

namespace {

using device::backend::HeadlessDevice;

struct Notification {
    WORD code;
    HWND from;
};
std::vector<Notification> notes;

LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND) notes.push_back({HIWORD(wp), reinterpret_cast<HWND>(lp)});
    return DefWindowProcW(w, m, wp, lp);
}

int count_notes(WORD code) {
    int n = 0;
    for (const auto& note : notes) n += note.code == code;
    return n;
}

bool dark(std::uint32_t pixel) {
    const int sum = static_cast<int>((pixel >> 16) & 0xFF) + static_cast<int>((pixel >> 8) & 0xFF) +
                    static_cast<int>(pixel & 0xFF);
    return sum < 3 * 0x80;
}

// The box sits at (10, 100) of the host's client area, which starts below
// the 26-pixel navigation bar of a 240 × 320 screen.
constexpr int kLeft = 10;
constexpr int kTop = 126;
constexpr int kWidth = 200;
constexpr int kHeight = 24;
constexpr int kTextStart = kLeft + 1 + 2;  // border, then the margin
constexpr int kMiddle = kTop + kHeight / 2;

class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        notes.clear();
        ASSERT_NE(device::testing::register_class(u"EditHost", HostProc, device::testing::white_background()), 0);
        host = device::testing::default_window(u"EditHost", u"Host");
        ASSERT_NE(host, nullptr);
        edit = make_edit(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL);
        ASSERT_NE(edit, nullptr);
        SetFocus(edit);
        device.run();
        notes.clear();
    }

    HWND make_edit(DWORD style, LPCWSTR class_name = u"edit", int y = 100) {
        return CreateWindowExW(0, class_name, u"", style, kLeft, y, kWidth, kHeight, host,
                               reinterpret_cast<HMENU>(std::uintptr_t{1000}), nullptr, nullptr);
    }

    std::u16string text_of(HWND w) {
        std::u16string buffer(40000, u'\0');
        const int n = GetWindowTextW(w, buffer.data(), static_cast<int>(buffer.size()));
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
    std::u16string text() { return text_of(edit); }

    void key(int vk) {
        device.key(vk);
        device.run();
    }
    void type(std::u16string_view s) {
        device.type(s);
        device.run();
    }

    // Keys in a script: < > left and right, ^ Home, $ End, # Delete, ~ Backspace;
    // everything else is typed.
    void play(std::u16string_view script) {
        for (char16_t c : script) {
            switch (c) {
                case u'<': device.key(VK_LEFT); break;
                case u'>': device.key(VK_RIGHT); break;
                case u'^': device.key(VK_HOME); break;
                case u'$': device.key(VK_END); break;
                case u'#': device.key(VK_DELETE); break;
                case u'~': device.key(VK_BACK); break;
                default: device.type(std::u16string(1, c)); break;
            }
        }
        device.run();
    }

    int dark_pixels(int left, int top, int right, int bottom) {
        // One copy of the presented screen: the device copies it on every read.
        const std::vector<std::uint32_t> frame = device.host().frame();
        const int width = device.host().frame_width();
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += dark(frame[static_cast<std::size_t>(y * width + x)]);
        return n;
    }

    // Dark pixels of one column inside the box.
    int dark_in_column(int x) { return dark_pixels(x, kTop + 1, x + 1, kTop + kHeight - 1); }

    int text_width(const std::u16string& s) {
        HFONT font = device::user::create_system_font();
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(font);
        return size.cx;
    }

    HeadlessDevice device{{240, 320}};
    HWND host = nullptr;
    HWND edit = nullptr;
};

TEST_F(EditTest, ClassNameIgnoresLetterCase) {
    for (LPCWSTR name : {u"edit", u"EDIT", u"Edit"}) {
        SCOPED_TRACE(std::string(name, name + 4));
        HWND w = make_edit(WS_CHILD | WS_VISIBLE, name, 200);
        ASSERT_NE(w, nullptr);
        // The control keeps the text itself and refuses Enter, which no plain
        // window would.
        SendMessageW(w, WM_CHAR, u'a', 0);
        SendMessageW(w, WM_CHAR, 13, 0);
        EXPECT_EQ(text_of(w), u"a");
        DestroyWindow(w);
    }
}

TEST_F(EditTest, CreationTextIsTheInitialText) {
    HWND w = CreateWindowExW(0, u"edit", u"start", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, host, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text_of(w), u"start");
    EXPECT_EQ(GetWindowTextLengthW(w), 5);
}

TEST_F(EditTest, TypingInsertsAtTheCaretAndTellsTheParent) {
    type(u"helo");
    key(VK_LEFT);
    type(u"l");
    EXPECT_EQ(text(), u"hello");
    EXPECT_EQ(count_notes(EN_CHANGE), 5);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().from, edit);
}

TEST_F(EditTest, CaretKeysAndDeletion) {
    struct Case {
        std::u16string script;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {u"abc^x", u"xabc"},    {u"abc^$x", u"abcx"},  {u"abc<<#", u"ac"},    {u"abc#", u"abc"},
        {u"abc~~", u"a"},       {u"abc^~", u"abc"},    {u"abc^>~", u"bc"},    {u"ab<<<x", u"xab"},
        {u"ab>>x", u"abx"},     {u"abc<~~", u"c"},     {u"abc^##", u"c"},     {u"ab~~~~x", u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script.begin(), c.script.end()));
        SetWindowTextW(edit, u"");
        play(c.script);
        EXPECT_EQ(text(), c.expected);
    }
}

TEST_F(EditTest, ArrowsAndBackspaceKeepSurrogatePairsWhole) {
    const std::u16string pair = u"\xD83D\xDE00";  // one character outside the 16-bit plane
    SendMessageW(edit, WM_CHAR, u'a', 0);
    SendMessageW(edit, WM_CHAR, pair[0], 0);
    SendMessageW(edit, WM_CHAR, pair[1], 0);
    SendMessageW(edit, WM_CHAR, u'b', 0);
    key(VK_LEFT);
    key(VK_LEFT);  // over the pair in one step
    type(u"x");
    EXPECT_EQ(text(), u"ax" + pair + u"b");
    key(VK_RIGHT);  // over the pair again
    key(VK_BACK);   // and it goes whole
    EXPECT_EQ(text(), u"axb");
}

TEST_F(EditTest, EnterEscapeTabAndControlLettersAreIgnored) {
    type(u"ab");
    key(VK_RETURN);  // its WM_CHAR 13 comes from TranslateMessage
    key(VK_ESCAPE);
    key(VK_TAB);
    for (char16_t unit : {u'\r', u'\n', char16_t{1}, char16_t{22}}) SendMessageW(edit, WM_CHAR, unit, 0);
    EXPECT_EQ(text(), u"ab");
    EXPECT_EQ(count_notes(EN_CHANGE), 2);
}

TEST_F(EditTest, GetWindowTextCutsAtTheBufferSize) {
    std::u16string long_text;
    for (int i = 0; i < 300; ++i) long_text += static_cast<char16_t>(u'a' + i % 26);
    ASSERT_TRUE(SetWindowTextW(edit, long_text.c_str()));
    EXPECT_EQ(GetWindowTextLengthW(edit), 300);
    struct Case {
        int count;
        int copied;
    };
    for (const Case c : {Case{255, 254}, Case{1, 0}, Case{2, 1}, Case{300, 299}, Case{301, 300}, Case{1000, 300}}) {
        SCOPED_TRACE(c.count);
        std::u16string buffer(1001, u'\xAAAA');
        EXPECT_EQ(GetWindowTextW(edit, buffer.data(), c.count), c.copied);
        const auto copied = static_cast<std::size_t>(c.copied);
        EXPECT_EQ(buffer.substr(0, copied), long_text.substr(0, copied));
        EXPECT_EQ(buffer[copied], u'\0');
        EXPECT_EQ(buffer[copied + 1], u'\xAAAA');
    }
}

TEST_F(EditTest, SetWindowTextReplacesAndPutsTheCaretAtTheStart) {
    type(u"hello");
    ASSERT_TRUE(SetWindowTextW(edit, u""));
    EXPECT_EQ(GetWindowTextLengthW(edit), 0);
    EXPECT_EQ(text(), u"");
    type(u"a");
    EXPECT_EQ(text(), u"a");
    ASSERT_TRUE(SetWindowTextW(edit, u"abc"));
    type(u"x");
    EXPECT_EQ(text(), u"xabc");
}

TEST_F(EditTest, TheLimitStopsTypingButNotSetWindowText) {
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 30000);
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 5);
    type(u"abcdefg");
    EXPECT_EQ(text(), u"abcde");
    EXPECT_EQ(count_notes(EN_MAXTEXT), 2);
    // A selection makes room: the replaced character leaves first.
    SendMessageW(edit, EM_SETSEL, 0, 1);
    type(u"z");
    EXPECT_EQ(text(), u"zbcde");
    ASSERT_TRUE(SetWindowTextW(edit, u"longer than five"));
    EXPECT_EQ(text(), u"longer than five");
}

TEST_F(EditTest, TheDefaultLimitIsThirtyThousand) {
    SetWindowTextW(edit, std::u16string(29999, u'.').c_str());
    key(VK_END);
    type(u"ab");
    EXPECT_EQ(GetWindowTextLengthW(edit), 30000);
    SendMessageW(edit, EM_LIMITTEXT, 0, 0);  // 0: as much as the control holds
    type(u"c");
    EXPECT_EQ(GetWindowTextLengthW(edit), 30001);
}

// The chat's input box: it takes the release of Enter and hands everything
// else to the control.
WNDPROC previous_proc = nullptr;
std::vector<std::u16string> taken_lines;

LRESULT InputBoxLikeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_KEYUP && wp == VK_RETURN) {
        char16_t typed[255] = {};
        GetWindowTextW(w, typed, 255);
        taken_lines.emplace_back(typed);
        SetWindowTextW(w, u"");
        return 1;
    }
    return CallWindowProcW(previous_proc, w, m, wp, lp);
}

TEST_F(EditTest, ASubclassTakesEnterReleaseAndPassesTheRestOn) {
    taken_lines.clear();
    previous_proc =
        reinterpret_cast<WNDPROC>(SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(InputBoxLikeProc)));
    ASSERT_NE(previous_proc, nullptr);

    play(u"helo<l$");
    EXPECT_EQ(text(), u"hello");
    key(VK_RETURN);
    ASSERT_EQ(taken_lines.size(), 1u);
    EXPECT_EQ(taken_lines[0], u"hello");
    EXPECT_EQ(text(), u"");

    // A line longer than the buffer is cut at 254 and the box still empties.
    type(std::u16string(300, u'w'));
    key(VK_RETURN);
    ASSERT_EQ(taken_lines.size(), 2u);
    EXPECT_EQ(taken_lines[1], std::u16string(254, u'w'));
    EXPECT_EQ(GetWindowTextLengthW(edit), 0);

    // Enter on an empty box still reaches the subclass.
    key(VK_RETURN);
    EXPECT_EQ(taken_lines.size(), 3u);

    // With the control's own procedure back, Enter changes nothing.
    EXPECT_EQ(SetWindowLongW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous_proc)),
              reinterpret_cast<LONG_PTR>(InputBoxLikeProc));
    type(u"x");
    key(VK_RETURN);
    EXPECT_EQ(text(), u"x");
    EXPECT_EQ(taken_lines.size(), 3u);
}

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

TEST_F(EditTest, SelectionBySetSelAndByShiftedArrows) {
    SetWindowTextW(edit, u"abcdef");
    SendMessageW(edit, EM_SETSEL, 1, 3);
    DWORD start = 99;
    DWORD end = 99;
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)),
              1 | (3 << 16));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
    type(u"X");
    EXPECT_EQ(text(), u"aXdef");

    SendMessageW(edit, EM_SETSEL, 0, -1);  // all of it
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    key(VK_BACK);
    EXPECT_EQ(text(), u"");

    SetWindowTextW(edit, u"abcdef");
    key(VK_END);
    device.system().post_key(VK_SHIFT, true);
    device.key(VK_LEFT);
    device.key(VK_LEFT);
    device.system().post_key(VK_SHIFT, false);
    device.run();
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 6u);
    // The selection shows as white on dark blue.
    bool highlighted = false;
    for (int x = kLeft + 1; x < kLeft + kWidth - 1 && !highlighted; ++x)
        highlighted = device.pixel(x, kMiddle) == 0x1C3F94u;
    EXPECT_TRUE(highlighted);
    type(u"Z");
    EXPECT_EQ(text(), u"abcdZ");

    // An arrow without Shift ends the selection at its edge.
    SendMessageW(edit, EM_SETSEL, 1, 4);
    key(VK_LEFT);
    type(u"Y");
    EXPECT_EQ(text(), u"aYbcdZ");
}

// A key as the keyboard sends it with modifiers held: the modifiers go down
// first and up last, the key itself comes without a character (as Ctrl+V
// does from a real keyboard).
struct Chord {
    int key;
    bool ctrl = false;
    bool shift = false;
};
constexpr Chord Ctrl(int key) { return Chord{key, true, false}; }
constexpr Chord Shift(int key) { return Chord{key, false, true}; }
constexpr Chord CtrlShift(int key) { return Chord{key, true, true}; }

struct EditingCase {
    const char* name;
    std::u16string text;
    int selection_start, selection_end;  // EM_SETSEL before the keys
    std::vector<Chord> keys;
    std::u16string expected_text;
    int caret;                   // the selection's end afterwards
    int anchor;                  // and its start
    std::u16string clipboard;    // afterwards; it starts as "ABC"
    int max_text_notes = 0;
};

class EditKeysTest : public EditTest {
protected:
    void press(const Chord& c) {
        if (c.ctrl) device.system().post_key(VK_CONTROL, true);
        if (c.shift) device.system().post_key(VK_SHIFT, true);
        device.key(c.key);
        if (c.shift) device.system().post_key(VK_SHIFT, false);
        if (c.ctrl) device.system().post_key(VK_CONTROL, false);
        device.run();
    }
};

TEST_F(EditKeysTest, WordsClipboardAndTheirKeys) {
    const std::u16string words = u"one two  three";  // 0 one, 4 two, 9 three, 14 the end
    const EditingCase cases[] = {
        {"Ctrl+Left to the last word's start", words, 14, 14, {Ctrl(VK_LEFT)}, words, 9, 9, u"ABC"},
        {"Ctrl+Left over the spaces too", words, 14, 14, {Ctrl(VK_LEFT), Ctrl(VK_LEFT)}, words, 4, 4, u"ABC"},
        {"Ctrl+Left stops at the start", words, 2, 2, {Ctrl(VK_LEFT), Ctrl(VK_LEFT)}, words, 0, 0, u"ABC"},
        {"Ctrl+Right to the next word's start", words, 0, 0, {Ctrl(VK_RIGHT)}, words, 4, 4, u"ABC"},
        {"Ctrl+Right from inside a word", words, 5, 5, {Ctrl(VK_RIGHT)}, words, 9, 9, u"ABC"},
        {"Ctrl+Right stops at the end", words, 9, 9, {Ctrl(VK_RIGHT), Ctrl(VK_RIGHT)}, words, 14, 14, u"ABC"},
        {"Ctrl+Shift+Left selects a word", words, 14, 14, {CtrlShift(VK_LEFT)}, words, 9, 14, u"ABC"},
        {"Shift+Home selects to the start", words, 7, 7, {Shift(VK_HOME)}, words, 0, 7, u"ABC"},
        {"Ctrl+Backspace deletes the word before", words, 14, 14, {Ctrl(VK_BACK)}, u"one two  ", 9, 9, u"ABC"},
        {"Ctrl+Backspace takes the spaces with it", words, 9, 9, {Ctrl(VK_BACK)}, u"one three", 4, 4, u"ABC"},
        {"Ctrl+Backspace inside a word", words, 6, 6, {Ctrl(VK_BACK)}, u"one o  three", 4, 4, u"ABC"},
        {"Ctrl+Backspace deletes a selection", words, 4, 7, {Ctrl(VK_BACK)}, u"one   three", 4, 4, u"ABC"},
        {"Ctrl+Backspace at the start", words, 0, 0, {Ctrl(VK_BACK)}, words, 0, 0, u"ABC"},
        {"Ctrl+C copies", words, 4, 7, {Ctrl('C')}, words, 7, 4, u"two"},
        {"Ctrl+Insert copies", words, 9, 14, {Ctrl(VK_INSERT)}, words, 14, 9, u"three"},
        {"copying nothing keeps the clipboard", words, 3, 3, {Ctrl('C')}, words, 3, 3, u"ABC"},
        {"Ctrl+X cuts", words, 4, 7, {Ctrl('X')}, u"one   three", 4, 4, u"two"},
        {"Shift+Delete cuts", words, 0, 3, {Shift(VK_DELETE)}, u" two  three", 0, 0, u"one"},
        {"Ctrl+V pastes at the caret", words, 4, 4, {Ctrl('V')}, u"one ABCtwo  three", 7, 7, u"ABC"},
        {"Shift+Insert pastes", words, 14, 14, {Shift(VK_INSERT)}, u"one two  threeABC", 17, 17, u"ABC"},
        {"a paste replaces the selection", words, 4, 7, {Ctrl('V')}, u"one ABC  three", 7, 7, u"ABC"},
        {"cut, then paste twice", u"ab", 0, 1, {Ctrl('X'), Ctrl('V'), Ctrl('V')}, u"aab", 2, 2, u"a"},
    };
    for (const EditingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextW(edit, c.text.c_str());
        device.system().set_clipboard_text(u"ABC");
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(c.selection_start), c.selection_end);
        notes.clear();
        for (const Chord& k : c.keys) press(k);
        EXPECT_EQ(text(), c.expected_text);
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(std::min(start, end), static_cast<DWORD>(std::min(c.caret, c.anchor)));
        EXPECT_EQ(std::max(start, end), static_cast<DWORD>(std::max(c.caret, c.anchor)));
        EXPECT_EQ(device.system().clipboard_text(), c.clipboard);
        EXPECT_EQ(count_notes(EN_CHANGE) > 0, c.expected_text != c.text) << "the parent hears of every change";
    }
}

TEST_F(EditKeysTest, APasteTakesOneLineCutToTheLimit) {
    struct Case {
        const char* name;
        UINT limit;
        std::u16string clipboard;
        std::u16string expected;
        bool max_text;
    };
    const std::u16string pair = u"\xD83D\xDE00";
    const Case cases[] = {
        {"the first line only", 0, u"first\r\nsecond", u"12first", false},
        {"a lone line feed ends it too", 0, u"up\ndown", u"12up", false},
        {"control characters left out", 0, u"a\tb\x01" u"c", u"12abc", false},
        {"cut to the limit", 6, u"abcdefgh", u"12abcd", true},
        {"exactly the limit", 6, u"abcd", u"12abcd", false},
        {"a full box takes nothing", 2, u"abc", u"12", true},
        {"never half a surrogate pair", 4, u"a" + pair, u"12a", true},
        {"a whole pair that fits", 5, u"a" + pair, u"12a" + pair, false},
        {"an empty clipboard", 0, u"", u"12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextW(edit, u"12");
        SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
        SendMessageW(edit, EM_SETSEL, 2, 2);
        device.system().set_clipboard_text(c.clipboard);
        notes.clear();
        press(Ctrl('V'));
        EXPECT_EQ(text(), c.expected);
        EXPECT_EQ(count_notes(EN_MAXTEXT) > 0, c.max_text);
    }
}

TEST_F(EditKeysTest, ClipboardMessagesDoWhatTheKeysDo) {
    SetWindowTextW(edit, u"hello world");
    SendMessageW(edit, EM_SETSEL, 0, 5);
    SendMessageW(edit, WM_COPY, 0, 0);
    EXPECT_EQ(device.system().clipboard_text(), u"hello");
    SendMessageW(edit, EM_SETSEL, 5, 11);
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(text(), u"hello");
    EXPECT_EQ(device.system().clipboard_text(), u" world");
    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(text(), u" worldhello");
}

TEST_F(EditKeysTest, DraggingTheStylusSelects) {
    SetWindowTextW(edit, u"abcdef");
    device.run();
    const int from = kTextStart + text_width(u"a");
    const int to = kTextStart + text_width(u"abcd");
    device.system().post_stylus_press(from, kMiddle, true);
    device.system().post_stylus_move(to, kMiddle);
    device.system().post_stylus_press(to, kMiddle, false);
    device.run();
    press(Ctrl('C'));
    EXPECT_EQ(device.system().clipboard_text(), u"bcd");
}

}  // namespace
