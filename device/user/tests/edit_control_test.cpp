// The "edit" control on the headless device: typing, caret keys, the text
// calls, the limit, selection, subclassing as the chat's input box does it,
// words and the clipboard. What it paints, its scrolling and its taps are in
// edit_view_test.cpp.
#include "device/user/tests/edit_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace edit_test;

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
    // The caret goes between the l and the o, so the next letter lands inside the word.
    key(VK_LEFT);
    type(u"l");
    EXPECT_EQ(text(), u"hello");
    // One for each of the five letters typed; the arrow key changes no text and sends none.
    EXPECT_EQ(count_notes(EN_CHANGE), 5);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().from, edit);
}

TEST_F(EditTest, CaretKeysAndDeletion) {
    struct Case {
        std::u16string script;
        std::u16string expected;
    };
    // As the expected texts show, ^ and $ go to the start and end, < and > move one character, #
    // deletes after the caret and ~ before it. Some scripts run past an edge on purpose: in
    // `ab<<<x` the third < has nowhere to go, and x still lands in front.
    const std::vector<Case> cases = {
        {u"abc^x", u"xabc"},    {u"abc^$x", u"abcx"},  {u"abc<<#", u"ac"},    {u"abc#", u"abc"},
        {u"abc~~", u"a"},       {u"abc^~", u"abc"},    {u"abc^>~", u"bc"},    {u"ab<<<x", u"xab"},
        {u"ab>>x", u"abx"},     {u"abc<~~", u"c"},     {u"abc^##", u"c"},     {u"ab~~~~x", u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script.begin(), c.script.end()));
        // Also puts the caret back at the start, so no case depends on the one before.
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
    // In 16-bit units the caret stands at 4: the first key takes it to 3, the second over both
    // halves to 1. After the x it is at 2, the right arrow takes it to 4, and Backspace removes
    // units 2 and 3 together.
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
    // 1 and 22 are the characters of Ctrl+A and Ctrl+V; sent as WM_CHAR they must not enter the
    // text.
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
    // The count includes the terminator, so 255 leaves room for 254 characters and 1 for the
    // terminator alone; 301 is the first that holds all 300.
    for (const Case c : {Case{255, 254}, Case{1, 0}, Case{2, 1}, Case{300, 299}, Case{301, 300}, Case{1000, 300}}) {
        SCOPED_TRACE(c.count);
        // A filler that is not in the text shows that the call leaves the unit after the
        // terminator alone. 1001 units leave one spare after the largest count.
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
    // The caret is at 0 after the call, not behind the new text.
    type(u"x");
    EXPECT_EQ(text(), u"xabc");
}

TEST_F(EditTest, TheLimitStopsTypingButNotSetWindowText) {
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 30000);
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 5);
    type(u"abcdefg");
    EXPECT_EQ(text(), u"abcde");
    // Typing stops at five; the f and the g are refused and each sends its own EN_MAXTEXT.
    EXPECT_EQ(count_notes(EN_MAXTEXT), 2);
    // A selection makes room: the replaced character leaves first.
    SendMessageW(edit, EM_SETSEL, 0, 1);
    type(u"z");
    EXPECT_EQ(text(), u"zbcde");
    ASSERT_TRUE(SetWindowTextW(edit, u"longer than five"));
    EXPECT_EQ(text(), u"longer than five");
}

TEST_F(EditTest, TheDefaultLimitIsThirtyThousand) {
    // One short of the limit, so the a fits as character 30000 and the b is refused.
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
// A global because the window procedure is a plain function; it outlives the test, which therefore
// clears it first.
std::vector<std::u16string> taken_lines;

LRESULT InputBoxLikeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // The text is read before the box is emptied, and the release stops here, so the control's own
    // procedure never sees it.
    if (m == WM_KEYUP && wp == VK_RETURN) {
        // Room for 254 characters and the terminator; a longer line loses its tail.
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
    // SetWindowLongW returns the procedure it replaces. InputBoxLikeProc cannot pass anything on
    // without it, and the test puts it back at the end.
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

TEST_F(EditTest, SelectionBySetSelAndByShiftedArrows) {
    SetWindowTextW(edit, u"abcdef");
    SendMessageW(edit, EM_SETSEL, 1, 3);
    DWORD start = 99;
    DWORD end = 99;
    // The result packs the same two positions, the start in the low 16 bits and the end in the
    // high ones.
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
    // Shift is posted down before the arrows and up after them, so both arrows extend the
    // selection: the caret goes from 6 to 4 while the other end stays at 6.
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
    // The scan takes the middle row without its outermost pixels and stops at the first one in the
    // highlight colour, so it does not depend on glyph widths.
    for (int x = kLeft + 1; x < kLeft + kWidth - 1 && !highlighted; ++x)
        highlighted = device.pixel(x, kMiddle) == 0x1C3F94u;
    EXPECT_TRUE(highlighted);
    type(u"Z");
    EXPECT_EQ(text(), u"abcdZ");

    // An arrow without Shift ends the selection at its edge.
    SendMessageW(edit, EM_SETSEL, 1, 4);
    key(VK_LEFT);
    // Lands at 1, the selection's left edge; one step back from a caret at 4 would have given 3.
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
    // Modifiers nest around the key, and the run at the end lets the posted keys be handled before
    // the test reads the control.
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
    // Word steps pass over spaces and then the word: from 9 Ctrl+Left skips both spaces and `two`
    // to reach 4, and Ctrl+Backspace there deletes that stretch. Inside a word it goes to the
    // word's start: from 6 it removes `tw`. In the last case `a` is cut, leaving `b` with the
    // caret at 0, and two pastes make `aab` with the caret at 2.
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
        // Before EM_SETSEL, because setting the text moves the caret to the start.
        SetWindowTextW(edit, c.text.c_str());
        device.system().set_clipboard_text(u"ABC");
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(c.selection_start), c.selection_end);
        // The setup may have sent notes of its own; only those of the keys are to count.
        notes.clear();
        for (const Chord& k : c.keys) press(k);
        EXPECT_EQ(text(), c.expected_text);
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        // Compared without regard to order, since EM_GETSEL does not tell which end the caret is
        // at.
        EXPECT_EQ(std::min(start, end), static_cast<DWORD>(std::min(c.caret, c.anchor)));
        EXPECT_EQ(std::max(start, end), static_cast<DWORD>(std::max(c.caret, c.anchor)));
        EXPECT_EQ(device.system().clipboard_text(), c.clipboard);
        // Holds for keys that change the text for good; a case that changed it and then restored
        // it would not fit this check.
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
    // With `12` in the box a limit of 6 leaves room for 4, so `abcdefgh` is cut to `abcd`. A limit
    // of 4 leaves 2, enough for the a and half a pair, so the pair is dropped whole. The literal
    // with \x01 is split in two because the c would otherwise be read as a hex digit of the
    // escape.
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
        // Sent each time, since a limit stays until the next one; 0 lifts it.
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
    // After the cut the caret is at 5; moving it to 0 makes the pasted text land in front.
    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(text(), u" worldhello");
}

TEST_F(EditKeysTest, DraggingTheStylusSelects) {
    SetWindowTextW(edit, u"abcdef");
    device.run();
    // The stylus goes down on the boundary after the a and up on the one after the d, so the
    // selection is 1 to 4 whatever the glyph widths are.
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
