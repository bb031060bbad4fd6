// Where DrawTextW breaks lines, with made-up advances so every width can be
// added up by hand: each character is 6 pixels wide, a space 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/core/utf.h"
#include "device/gdi/line_breaker.h"

namespace {

using device::gdi::break_lines;
using device::gdi::break_opportunities;
using device::gdi::shown_text;
using device::gdi::TextLine;

struct Broken {
    std::vector<std::u16string> texts;
    std::vector<long> widths;
};

Broken broken(const std::u16string& text, UINT format, long width) {
    std::vector<int> advances(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool second_of_pair = i > 0 && text[i] >= 0xDC00 && text[i] < 0xE000 && text[i - 1] >= 0xD800 &&
                                    text[i - 1] < 0xDC00;
        advances[i] = second_of_pair ? 0 : text[i] == u' ' ? 3 : 6;
    }
    Broken result;
    for (const TextLine& line : break_lines(text, advances, format, width)) {
        result.texts.push_back(text.substr(line.begin, line.end - line.begin));
        result.widths.push_back(line.width);
    }
    return result;
}

struct Case {
    const char* rule;
    std::u16string text;
    UINT format;
    long width;
    std::vector<std::u16string> lines;
    std::vector<long> widths;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": \"" + device::utf16_to_utf8(c.text) + "\" at " + std::to_string(c.width));
        const Broken got = broken(c.text, c.format, c.width);
        EXPECT_EQ(got.texts, c.lines);
        EXPECT_EQ(got.widths, c.widths);
    }
}

TEST(LineBreaker, BreaksWhereUnicodeLineBreakingAllows) {
    check({
        // "well-" 30, "known-" 36, "state" 30: after each hyphen.
        {"hyphen", u"well-known-state", DT_WORDBREAK, 40, {u"well-", u"known-", u"state"}, {30, 36, 30}},
        // "example.com/" 72, then "path/" + "to/" + "page" = 30 + 18 + 24 = 72;
        // no break after the full stop.
        {"slash", u"example.com/path/to/page", DT_WORDBREAK, 75, {u"example.com/", u"path/to/page"}, {72, 72}},
        {"question mark", u"why?not", DT_WORDBREAK, 30, {u"why?", u"not"}, {24, 18}},
        {"tab", u"col1\tcol2\tcol3", DT_WORDBREAK, 32, {u"col1\t", u"col2\t", u"col3"}, {30, 30, 24}},
        // A slash between digits is no opportunity: the number overflows whole.
        {"fraction", u"10/20", DT_WORDBREAK, 12, {u"10/20"}, {30}},
        {"ideographs", u"\u4F60\u597D\u5417", DT_WORDBREAK, 12, {u"\u4F60\u597D", u"\u5417"}, {12, 6}},
        // Nothing to break at inside a word.
        {"apostrophe", u"don't", DT_WORDBREAK, 12, {u"don't"}, {30}},
    });
}

// Each case is the text cut at every place Unicode line breaking allows a
// break, and nowhere else.
TEST(BreakOpportunities, FollowUnicodeLineBreaking) {
    struct OpportunityCase {
        const char* rule;
        std::vector<std::u16string> pieces;
    };
    const std::vector<OpportunityCase> cases = {
        {"after spaces, before the next word", {u"ab  ", u"cd"}},
        {"after leading spaces", {u"   ", u"leading"}},
        {"after a lone leading space", {u" ", u"a"}},
        {"hyphens, slashes, question marks, tabs", {u"well-", u"known/", u"why?", u"col\t", u"x"}},
        {"URL: none after the colon, dots or between slashes", {u"see ", u"http://", u"example.com/", u"page?", u"x=1"}},
        {"no break before closing punctuation or inside numbers", {u"(1,000.50) ", u"10/20"}},
        {"prefix and postfix next to letters and numbers", {u"$10 ", u"a$b ", u"50%off"}},
        {"no break at a no-break space or the word joiner", {u"a\u00A0b\u2060c ", u"d"}},
        {"zero width space", {u"a\u200B", u"b"}},
        {"soft hyphen; an em dash on both sides", {u"co\u00AD", u"op", u"\u2014", u"x"}},
        {"ideographs, none before the full stop", {u"\u4F60", u"\u597D\u3002"}},
        {"a combining mark stays with its letter", {u"e\u0301e\u0301 ", u"\u0301x"}},
        {"Hebrew letter and hyphen", {u"\u05D0-\u05D1 ", u"a-", u"b"}},
        // Supplementary characters: an emoji and its skin tone modifier, a
        // sequence joined by ZWJ, flags in pairs.
        {"emoji modifier", {u"\U0001F44D\U0001F3FD", u"\U0001F44D"}},
        {"zero width joiner", {u"\U0001F468\u200D\U0001F469", u"\U0001F466"}},
        {"regional indicators pair up",
         {u"\U0001F1E9\U0001F1EA", u"\U0001F1EB\U0001F1F7", u"\U0001F1EE"}},
    };
    for (const OpportunityCase& c : cases) {
        std::u16string text;
        std::vector<bool> expected;
        for (const std::u16string& piece : c.pieces) {
            text += piece;
            expected.resize(text.size(), false);
            expected.back() = true;
        }
        expected.back() = false;
        SCOPED_TRACE(std::string(c.rule) + ": \"" + device::utf16_to_utf8(text) + "\"");
        EXPECT_EQ(break_opportunities(text.data(), text.size()), expected);
    }
}

TEST(LineBreaker, WordStaysOnTheLineOnlyIfItsSpacesFitToo) {
    check({
        // "ab cd" is 27 and would fit in 28, "ab cd " (30) does not; the last
        // word has no spaces after it.
        {"left keeps the spaces", u"ab cd ef", DT_WORDBREAK, 28, {u"ab ", u"cd ef"}, {15, 27}},
        {"exactly fits with the space", u"ab cd ef", DT_WORDBREAK, 30, {u"ab cd ", u"ef"}, {30, 12}},
        // "a  " is 12; "a  b  " 24 passes 17, and so does "c  d" (18).
        {"runs of two", u"a  b  c  d", DT_WORDBREAK, 17, {u"a  ", u"b  ", u"c  ", u"d"}, {12, 12, 12, 6}},
        {"centred drops one space", u"ab cd ef", DT_WORDBREAK | DT_CENTER, 28, {u"ab", u"cd ef"}, {12, 27}},
        {"right drops one space", u"ab cd", DT_WORDBREAK | DT_RIGHT, 20, {u"ab", u"cd"}, {12, 12}},
        {"centred drops only one", u"a  b", DT_WORDBREAK | DT_CENTER, 9, {u"a ", u"b"}, {9, 6}},
        // The last line is not broken: it keeps every space.
        {"trailing spaces at the end", u"ab   ", DT_WORDBREAK | DT_CENTER, 100, {u"ab   "}, {21}},
    });
}

TEST(LineBreaker, RunOfSpacesStaysAtTheEndOfItsLine) {
    check({
        // "ab  " is 18; the third space would pass 20 and belongs to no line.
        {"left", u"ab   cd", DT_WORDBREAK, 20, {u"ab  ", u"cd"}, {18, 12}},
        {"centred", u"ab   cd", DT_WORDBREAK | DT_CENTER, 20, {u"ab  ", u"cd"}, {18, 12}},
        // "   " 9; "   leading " 54 passes 50; "leading and" 63 too.
        {"leading spaces", u"   leading and", DT_WORDBREAK, 50, {u"   ", u"leading ", u"and"}, {9, 45, 18}},
        {"after a line end", u"ab\n  cd ef", DT_WORDBREAK, 20, {u"ab", u"  ", u"cd ", u"ef"}, {12, 6, 15, 12}},
        // A run wider than the line: 4 spaces fill a 12-pixel line. After
        // "x  ", 8 spaces make two full lines; of 7, the 3 left over belong
        // to no line.
        {"run wider than the line", u"x          y", DT_WORDBREAK, 12, {u"x  ", u"    ", u"    ", u"y"},
         {12, 12, 12, 6}},
        {"run wider than the line, left over", u"x         y", DT_WORDBREAK, 12, {u"x  ", u"    ", u"y"}, {12, 12, 6}},
        {"centred drops the space left over", u"x     y", DT_WORDBREAK | DT_CENTER, 12, {u"x  ", u"y"}, {12, 6}},
    });
}

TEST(LineBreaker, PieceWiderThanTheLineIsSplitOnlyByTheEditControl) {
    check({
        // "extraordinarily" is 15 × 6 = 90; the space after it is not counted.
        {"own line, unsplit", u"a extraordinarily b", DT_WORDBREAK, 18, {u"a ", u"extraordinarily", u"b"},
         {9, 90, 6}},
        // "abcd/" (30) does not fit alone: the rest of the word goes with it,
        // not cut at its next opportunity.
        {"whole word, not cut", u"a abcd/ef/gh b", DT_WORDBREAK, 20, {u"a ", u"abcd/ef/gh", u"b"}, {9, 60, 6}},
        // "ab/" fits alone, so the word breaks at its opportunities.
        {"opportunity taken where it fits", u"ab/cdefgh/i", DT_WORDBREAK, 20, {u"ab/", u"cdefgh/i"}, {18, 48}},
        {"edit control splits", u"abcdefg", DT_WORDBREAK | DT_EDITCONTROL, 20, {u"abc", u"def", u"g"}, {18, 18, 6}},
        // At least one character a line; the spaces after a word never split
        // it, and are not counted past the line's end.
        {"one pixel", u"ab c", DT_WORDBREAK | DT_EDITCONTROL, 1, {u"a", u"b", u"c"}, {6, 6, 6}},
        {"word fits, its space does not", u"abc d", DT_WORDBREAK | DT_EDITCONTROL, 18, {u"abc", u"d"}, {18, 6}},
        // A surrogate pair is one character: never cut in two.
        {"pairs", u"\U0001F600\U0001F600", DT_WORDBREAK | DT_EDITCONTROL, 8, {u"\U0001F600", u"\U0001F600"}, {6, 6}},
    });
}

TEST(LineBreaker, LineEndsAndSingleLine) {
    check({
        {"no wrapping without DT_WORDBREAK", u"ab cd ef", 0, 5, {u"ab cd ef"}, {42}},
        {"CR LF is one end", u"ab\r\ncd", 0, 100, {u"ab", u"cd"}, {12, 12}},
        {"LF LF are two", u"ab\n\ncd", DT_WORDBREAK, 100, {u"ab", u"", u"cd"}, {12, 0, 12}},
        {"a final end adds nothing", u"ab\r\n", DT_WORDBREAK, 100, {u"ab"}, {12}},
        // DT_SINGLELINE passes line ends to the glyphs and does not wrap.
        {"single line", u"ab cd\nef", DT_SINGLELINE | DT_WORDBREAK, 5, {u"ab cd\nef"}, {45}},
    });
}

TEST(ShownText, PrefixMarksUnderlineTheNextCharacterAndALoneOneShows) {
    struct PrefixCase {
        std::u16string text;
        bool prefixes;
        std::u16string shown;
        std::vector<bool> underlined;
    };
    const std::vector<PrefixCase> cases = {
        {u"&File", true, u"File", {true, false, false, false}},
        {u"a&&b", true, u"a&b", {false, false, false}},
        {u"a&", true, u"a&", {false, false}},
        {u"&", true, u"&", {false}},
        {u"&&&", true, u"&&", {false, false}},
        {u"&File", false, u"&File", {false, false, false, false, false}},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(device::utf16_to_utf8(c.text));
        const auto shown = shown_text(c.text.data(), c.text.size(), c.prefixes);
        EXPECT_EQ(shown.units, c.shown);
        EXPECT_EQ(shown.underlined, c.underlined);
    }
}

}  // namespace
