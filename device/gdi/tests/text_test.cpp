// Fonts and DrawTextW: metrics, line breaking, measuring, placement and the
// pixels the glyphs leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/core/utf.h"
#include "device/gdi/font_engine.h"
#include "device/gdi/gdi.h"
#include "device/gdi/line_breaker.h"
#include "device/testing/canvas.h"

namespace {

using device::testing::Canvas;
using device::testing::Grid;

// Checks font selection and DrawTextW on canvases that start white: by return value, by the
// rectangle DT_CALCRECT leaves and by the pixels drawn. A text canvas owns its font for its whole
// life, and many expected sizes are built from widths and line heights measured on that same
// canvas, so they hold for whichever face gets picked. Tests that pin Tahoma's exact figures skip
// when the font is absent. The table at the end feeds each text both to the line breaker directly
// and to DrawTextW, so the two have to agree.
constexpr std::uint32_t white = 0xFFFFFF;

// Looks for the regular file only; tests that need the bold face count on it being installed
// alongside.
bool have_tahoma() { return std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf"); }

// A positive height asks for a cell height, a negative one for an em height, and 0 for the default
// size. The copy stops one short of LF_FACESIZE, and the zeroed struct supplies the terminator, so
// a longer face name is cut rather than left unterminated.
LOGFONTW logfont_of(LONG height, LONG weight, const char16_t* face = u"tahoma") {
    LOGFONTW logfont{};
    logfont.lfHeight = height;
    logfont.lfWeight = weight;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) logfont.lfFaceName[i] = face[i];
    return logfont;
}

HFONT make_font(LONG height, LONG weight, const char16_t* face = u"tahoma") {
    const LOGFONTW logfont = logfont_of(height, weight, face);
    return CreateFontIndirectW(&logfont);
}

// A white canvas with a font selected, black text, transparent background.
struct TextCanvas : Canvas {
    // Must be declared before previous_font: members are initialised in declaration order, and the
    // initialiser of previous_font selects this font.
    HFONT font;
    // What the DC held before, kept so that the destructor can deselect the font, which a DC must
    // not hold when it is deleted.
    HGDIOBJ previous_font;

    TextCanvas(int w, int h, LONG height = 13, LONG weight = FW_BOLD)
        : Canvas(w, h, white), font(make_font(height, weight)), previous_font(SelectObject(dc, font)) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
    }
    // Runs before the Canvas base is destroyed, so dc is still usable here.
    ~TextCanvas() {
        SelectObject(dc, previous_font);
        DeleteObject(font);
    }

    int line_height() {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        return metrics.tmHeight;
    }
    // The yardstick for the DrawTextW tests: one unbroken line, with no wrapping and no special
    // meaning for an ampersand.
    LONG width_of(const std::u16string& text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
    // Measures `text` wrapped into `width`; returns the rectangle.
    RECT measure(const std::u16string& text, LONG width, UINT format = DT_WORDBREAK) {
        // Left and top are off the origin so that a test can see them preserved. The bottom is a
        // dummy, since DT_CALCRECT replaces it.
        RECT rect{7, 11, 7 + width, 12};
        const int result = DrawTextW(dc, text.c_str(), -1, &rect, format | DT_CALCRECT);
        EXPECT_EQ(result, rect.bottom - rect.top > 0 ? rect.bottom - rect.top : 1);
        return rect;
    }
    // Counts antialiased edges as well as full ink, and would count an opaque background too.
    int inked() const {
        int count = 0;
        for (int i = 0; i < width * height; ++i) count += bits[i] != white;
        return count;
    }
};

TEST(Font, TahomaMetricsFollowTheRequestedCellOrEmHeight) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    struct Case {
        LONG height;
        int ascent, descent, tm_height, internal, external;
    };
    // With a negative height the em is given and the internal leading is what the cell adds: -11
    // gives a cell of 13, so 13 - 11 = 2. A positive 13 asks for that cell directly and must
    // arrive at the same font, as 16 does with -13.
    const std::vector<Case> cases = {
        {-11, 11, 2, 13, 2, 0}, {-12, 12, 2, 14, 2, 0}, {-13, 13, 3, 16, 3, 0},
        {13, 11, 2, 13, 2, 0},  {16, 13, 3, 16, 3, 0},  {-24, 24, 5, 29, 5, 0},
        {0, 13, 3, 16, 3, 0},  // 0 asks for a 16-pixel cell
    };
    for (LONG weight : {FW_THIN, FW_BOLD}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("lfHeight " + std::to_string(c.height) + " weight " + std::to_string(weight));
            TextCanvas canvas(4, 4, c.height, weight);
            TEXTMETRICW m{};
            ASSERT_TRUE(GetTextMetricsW(canvas.dc, &m));
            EXPECT_EQ(m.tmAscent, c.ascent);
            EXPECT_EQ(m.tmDescent, c.descent);
            EXPECT_EQ(m.tmHeight, c.tm_height);
            EXPECT_EQ(m.tmInternalLeading, c.internal);
            EXPECT_EQ(m.tmExternalLeading, c.external);
            EXPECT_GT(m.tmAveCharWidth, 0);
            // Reports the weight of the face chosen, not the one requested: FW_THIN comes back as
            // FW_NORMAL, and only a weight above 550 selects bold.
            EXPECT_EQ(m.tmWeight, weight > 550 ? FW_BOLD : FW_NORMAL);
        }
    }
}

// Compares widths only with each other or with 0, so it needs no particular font and does not
// skip.
TEST(Font, BoldIsWiderThanRegularAndUnknownFacesStillDraw) {
    TextCanvas bold(4, 4, 13, FW_BOLD);
    TextCanvas regular(4, 4, 13, 550);  // 550 is still the regular face
    const std::u16string text = u"Hello there, world";
    EXPECT_GT(bold.width_of(text), regular.width_of(text));
    EXPECT_GT(regular.width_of(text), 0);

    HFONT unknown = make_font(13, FW_NORMAL, u"no such face at all");
    HGDIOBJ previous = SelectObject(regular.dc, unknown);
    EXPECT_GT(regular.width_of(text), 0) << "the default sans face stands in";
    // The canvas's own font goes back in first; otherwise the unknown one would still be selected
    // when it is deleted.
    SelectObject(regular.dc, previous);
    EXPECT_TRUE(DeleteObject(unknown));
}

TEST(DrawText, WrapsAtTheLastSpaceThatFits) {
    TextCanvas canvas(4, 4);
    const int lh = canvas.line_height();
    ASSERT_GT(lh, 0);
    const std::u16string text = u"ab ab ab ab";
    struct Case {
        const char* name;
        LONG width;
        int lines;
    };
    // Every width is derived from the text itself. Taking one pixel off the full width pushes just
    // the last word down, while a width below "ab ab" leaves one word to a line. At one pixel no
    // word fits, yet each still gets its own line, so the count stops at 4.
    const std::vector<Case> cases = {
        {"all fits", canvas.width_of(text), 1},
        {"one pixel short", canvas.width_of(text) - 1, 2},  // "ab ab ab " and "ab"
        {"two words a line", canvas.width_of(u"ab ab "), 2},
        {"just under two words", canvas.width_of(u"ab ab") - 1, 4},
        {"one pixel", 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT rect{0, 0, c.width, 1000};
        EXPECT_EQ(DrawTextW(canvas.dc, text.c_str(), -1, &rect, DT_WORDBREAK | DT_CALCRECT), c.lines * lh);
        EXPECT_EQ(rect.bottom, c.lines * lh);
    }
}

TEST(DrawText, CalcRectKeepsLeftAndTopAndSetsRightToTheWidestLine) {
    TextCanvas canvas(4, 4);
    const int lh = canvas.line_height();
    // One pixel less than the whole text needs, which forces the break at its only space.
    const LONG limit = canvas.width_of(u"aa bbbb") - 1;
    RECT rect = canvas.measure(u"aa bbbb", limit);
    EXPECT_EQ(rect.left, 7);
    EXPECT_EQ(rect.top, 11);
    // A left-aligned line keeps the space it broke at.
    EXPECT_EQ(rect.right, 7 + std::max(canvas.width_of(u"aa "), canvas.width_of(u"bbbb")));
    EXPECT_EQ(rect.bottom, 11 + 2 * lh);

    // Centring leaves the space at the break out of the width, so the first line now measures "aa"
    // instead of "aa ".
    rect = canvas.measure(u"aa bbbb", limit, DT_WORDBREAK | DT_CENTER);
    EXPECT_EQ(rect.right, 7 + std::max(canvas.width_of(u"aa"), canvas.width_of(u"bbbb")));

    // Short text shrinks the rectangle.
    rect = canvas.measure(u"aa", 500);
    EXPECT_EQ(rect.right, 7 + canvas.width_of(u"aa"));
    EXPECT_EQ(rect.bottom, 11 + lh);
}

TEST(DrawText, WordWiderThanTheRectangleGetsItsOwnLineUnsplit) {
    TextCanvas canvas(4, 4);
    const int lh = canvas.line_height();
    // Wide enough for either short word but not for the long one, so the lines are "a ",
    // "extraordinarily" and "b", and the measured rectangle grows past the width that was asked
    // for.
    const LONG limit = canvas.width_of(u"a b");
    const RECT rect = canvas.measure(u"a extraordinarily b", limit);
    EXPECT_EQ(rect.bottom - rect.top, 3 * lh);
    // The space after it runs past the line's end: it is not counted.
    EXPECT_EQ(rect.right, 7 + canvas.width_of(u"extraordinarily"));
    EXPECT_GT(rect.right - rect.left, limit);
}

TEST(DrawText, LineBreaksCountAsThePlatformCountsThem) {
    TextCanvas canvas(4, 4);
    const int lh = canvas.line_height();
    struct Case {
        const char16_t* text;
        UINT format;
        int lines;
    };
    // CR LF and LF CR each make one break, but CR CR and LF LF make two. A break at the very end
    // opens no further line, so "abc\r\n" counts 1 and "a\r\n\r\n" counts 2, whereas a leading
    // break does leave an empty first line. DT_SINGLELINE ignores breaks altogether.
    const std::vector<Case> cases = {
        {u"abc", 0, 1},          {u"a\r\nb", 0, 2},    {u"a\n\rb", 0, 2},      {u"a\r\rb", 0, 3},
        {u"a\n\nb", 0, 3},       {u"abc\r\n", 0, 1},   {u"\r\nabc", 0, 2},     {u"a\r\n\r\n", 0, 2},
        {u"a\r\nb", DT_WORDBREAK, 2}, {u"a\r\nb", DT_SINGLELINE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(device::utf16_to_utf8(c.text));
        RECT rect{0, 0, 500, 1};
        EXPECT_EQ(DrawTextW(canvas.dc, c.text, -1, &rect, c.format | DT_CALCRECT), c.lines * lh);
    }
}

// The returned height and the rectangle part ways here. Multi-line measuring of an empty string
// collapses the rectangle to its top left corner and still returns a line height, while
// DT_SINGLELINE sets the bottom one line down. A count of 0 or a null string returns 0, and the
// count of 0 leaves the right edge at 50. The rectangle is reset between calls because measuring
// overwrites it.
TEST(DrawText, EmptyTextMeasuresNothingButReturnsALineHeight) {
    TextCanvas canvas(4, 4);
    const int lh = canvas.line_height();
    RECT rect{3, 4, 50, 60};
    EXPECT_EQ(DrawTextW(canvas.dc, u"", -1, &rect, DT_WORDBREAK | DT_CALCRECT), lh);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(rect.bottom, 4);
    rect = RECT{3, 4, 50, 60};
    DrawTextW(canvas.dc, u"", -1, &rect, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(rect.bottom, 4 + lh);
    rect = RECT{3, 4, 50, 60};
    EXPECT_EQ(DrawTextW(canvas.dc, u"abc", 0, &rect, DT_CALCRECT), 0) << "a count of 0 draws nothing";
    EXPECT_EQ(rect.right, 50);
    EXPECT_EQ(DrawTextW(canvas.dc, nullptr, -1, &rect, 0), 0);
    EXPECT_EQ(canvas.inked(), 0);
}

TEST(DrawText, CentresEachLineInTheRectangle) {
    TextCanvas left(80, 20);
    TextCanvas centred(80, 20);
    const LONG width = left.width_of(u"Hi");
    ASSERT_GT(width, 0);
    // The start that centring in 5 to 75 should give: a width of 11 yields (80 - 11) / 2 = 34, the
    // same as 5 + (70 - 11) / 2. Drawing there left-aligned must then match the centred canvas
    // pixel for pixel.
    RECT at{(5 + 75 - width) / 2, 2, 80, 20};
    DrawTextW(left.dc, u"Hi", -1, &at, DT_LEFT);
    RECT box{5, 2, 75, 20};
    EXPECT_EQ(DrawTextW(centred.dc, u"Hi", -1, &box, DT_CENTER | DT_WORDBREAK), left.line_height());
    EXPECT_GT(centred.inked(), 0);
    EXPECT_EQ(centred.grid(), left.grid());

    // Right alignment puts the line's end at the right edge.
    TextCanvas right(80, 20);
    TextCanvas placed(80, 20);
    // The box ends at 75, so a right-aligned line has to start its own width before that.
    RECT at_right{75 - width, 2, 80, 20};
    DrawTextW(placed.dc, u"Hi", -1, &at_right, DT_LEFT);
    RECT box_right{5, 2, 75, 20};
    DrawTextW(right.dc, u"Hi", -1, &box_right, DT_RIGHT);
    EXPECT_EQ(right.grid(), placed.grid());
}

TEST(DrawText, TextColourReachesThePixelsWithAntialiasedEdges) {
    // A large bold letter, so that its strokes have a fully covered inside as well as partly
    // covered edges.
    TextCanvas canvas(60, 40, -24, FW_BOLD);
    SetTextColor(canvas.dc, RGB(255, 0, 0));
    RECT rect{2, 2, 60, 40};
    DrawTextW(canvas.dc, u"O", -1, &rect, DT_LEFT);
    int solid = 0, edge = 0;
    const Grid grid = canvas.grid();
    for (std::uint32_t p : grid) {
        const std::uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Red over white: red stays full, green and blue fall together.
        EXPECT_EQ(r, 0xFFu);
        EXPECT_EQ(g, b);
        solid += p == 0xFF0000;
        edge += g > 0 && g < 255;
    }
    EXPECT_GT(solid, 10);
    EXPECT_GT(edge, 10);
}

TEST(DrawText, OpaqueModeFillsTheLineCellWithTheBackgroundColour) {
    TextCanvas canvas(60, 30);
    SetBkMode(canvas.dc, OPAQUE);
    SetBkColor(canvas.dc, RGB(0, 0, 255));
    const LONG width = canvas.width_of(u"ab");
    const int lh = canvas.line_height();
    RECT rect{3, 4, 60, 30};
    DrawTextW(canvas.dc, u"ab", -1, &rect, DT_LEFT);
    const Grid grid = canvas.grid();
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 60; ++x) {
            // The cell spans the text's whole advance width and one line height from the
            // rectangle's corner, gaps around the glyphs included. Inside it the ink only darkens
            // blue, so red and green stay equal and no pixel can remain white; outside it nothing
            // may change.
            const bool in_cell = x >= 3 && x < 3 + width && y >= 4 && y < 4 + lh;
            const std::uint32_t p = grid[y * 60 + x];
            if (!in_cell) {
                ASSERT_EQ(p, white) << x << "," << y;
            } else {
                ASSERT_EQ(p >> 16, (p >> 8) & 0xFF) << "black over blue keeps red equal to green";
                ASSERT_NE(p, white);
            }
        }
    }
}

TEST(DrawText, ClipsToTheRectangleAndStopsAfterTheLineThatPassesItsBottom) {
    TextCanvas canvas(60, 80);
    const int lh = canvas.line_height();
    const std::u16string text = u"Ww\r\nWw\r\nWw\r\nWw";
    // Room for one and a half lines. With a line height of 13 the bottom is 19: the second line
    // starts above it and is counted although it is cut, giving 26, and the third is never
    // reached.
    RECT rect{0, 0, 60, lh + lh / 2};
    EXPECT_EQ(DrawTextW(canvas.dc, text.c_str(), -1, &rect, DT_LEFT), 2 * lh);
    const Grid grid = canvas.grid();
    int inked_inside = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (grid[y * 60 + x] == white) continue;
            ASSERT_LT(y, rect.bottom) << "nothing below the rectangle";
            ++inked_inside;
        }
    }
    EXPECT_GT(inked_inside, 0);

    TextCanvas unclipped(60, 80);
    RECT same = rect;
    // Without clipping the bottom no longer stops the drawing, so all four lines are counted and
    // leave more ink.
    EXPECT_EQ(DrawTextW(unclipped.dc, text.c_str(), -1, &same, DT_NOCLIP), 4 * lh);
    EXPECT_GT(unclipped.inked(), canvas.inked());
}

TEST(DrawText, SingleLineCentresVertically) {
    TextCanvas canvas(4, 4);
    const int lh = canvas.line_height();
    RECT rect{0, 10, 100, 10 + 3 * lh};
    // The result is the distance from the rectangle's top to the bottom of the text, not a plain
    // line height: with lines of 13 in a box of 39 it is 13 + 13 = 26. Starting the box at y = 10
    // shows that the offset does not depend on the canvas origin.
    EXPECT_EQ(DrawTextW(canvas.dc, u"x", -1, &rect, DT_SINGLELINE | DT_VCENTER), (3 * lh - lh) / 2 + lh);
    rect = RECT{0, 10, 100, 10 + 3 * lh};
    EXPECT_EQ(DrawTextW(canvas.dc, u"x", -1, &rect, DT_SINGLELINE | DT_BOTTOM), 3 * lh);
}

TEST(DrawText, PrefixMarksAreHiddenUnlessNoPrefix) {
    TextCanvas canvas(4, 4);
    // Subtracting 7, the left edge that measure uses, leaves the width. A single ampersand takes
    // no room, a doubled one takes the room of one, and with DT_NOPREFIX it is ordinary text.
    EXPECT_EQ(canvas.measure(u"&File", 500).right - 7, canvas.width_of(u"File"));
    EXPECT_EQ(canvas.measure(u"a&&b", 500).right - 7, canvas.width_of(u"a&b"));
    EXPECT_EQ(canvas.measure(u"&File", 500, DT_NOPREFIX).right - 7, canvas.width_of(u"&File"));
}

TEST(DrawText, FontsMadeAndDeletedAgainDrawTheSame) {
    TextCanvas first(60, 20);
    RECT rect{1, 1, 60, 20};
    DrawTextW(first.dc, u"Same", -1, &rect, DT_LEFT);
    TextCanvas second(60, 20);
    // Each pass creates, uses and deletes its own font, so the last drawing comes after two others
    // are gone. It must still equal the one made with a font that was never replaced.
    for (int i = 0; i < 3; ++i) {
        HFONT font = make_font(13, FW_BOLD);
        HGDIOBJ previous = SelectObject(second.dc, font);
        RECT again{1, 1, 60, 20};
        // WHITENESS needs no source, hence the null DC. Without this wipe the passes would blend
        // over one another and darken the antialiased edges.
        BitBlt(second.dc, 0, 0, 60, 20, nullptr, 0, 0, WHITENESS);
        DrawTextW(second.dc, u"Same", -1, &again, DT_LEFT);
        SelectObject(second.dc, previous);
        EXPECT_TRUE(DeleteObject(font));
    }
    EXPECT_GT(first.inked(), 0);
    EXPECT_EQ(first.grid(), second.grid());
}

TEST(Font, PitchBitSaysVariableForTahomaAndFixedForAMonospacedFace) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    struct Case {
        const char16_t* face;
        bool variable;
    };
    for (const Case& c : {Case{u"tahoma", true}, Case{u"DejaVu Sans Mono", false}}) {
        SCOPED_TRACE(device::utf16_to_utf8(c.face));
        // A plain Canvas, because TextCanvas always makes Tahoma; the font is therefore selected
        // and released by hand.
        Canvas canvas(4, 4);
        HFONT font = make_font(-11, FW_NORMAL, c.face);
        HGDIOBJ previous = SelectObject(canvas.dc, font);
        TEXTMETRICW m{};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &m));
        // Bit 0 set is variable pitch.
        EXPECT_EQ((m.tmPitchAndFamily & 1) != 0, c.variable);
        SelectObject(canvas.dc, previous);
        DeleteObject(font);
    }
}

// The grey levels a drawing of `text` in black on white leaves: 0 is full
// ink, 255 untouched.
std::vector<int> grey_levels(LONG height, LONG weight, const std::u16string& text) {
    // Text running past the canvas is cut off, which is fine for callers that look at the grey
    // levels and not at the extent.
    TextCanvas canvas(120, 40, height, weight);
    RECT rect{2, 2, 120, 40};
    DrawTextW(canvas.dc, text.c_str(), -1, &rect, DT_LEFT);
    std::vector<int> levels;
    for (std::uint32_t p : canvas.grid()) {
        // Black over white keeps the three channels equal, so the low byte alone gives the level.
        if (p != white) levels.push_back(static_cast<int>(p & 0xFF));
    }
    return levels;
}

// Also true for an empty list, so callers first assert that something was drawn.
bool all_full(const std::vector<int>& levels) {
    for (int level : levels) {
        if (level != 0) return false;
    }
    return true;
}

TEST(Font, EverySizeDrawsAntialiasedOutlinesNeverTheOneBitStrikes) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    struct Case {
        const char* name;
        LONG height;
        LONG weight;
    };
    // Tahoma carries one-bit strikes for 8-16 pixels (bold 9-16) but not 14;
    // the handheld's face has none, so none is used.
    const std::vector<Case> cases = {
        {"chat line, bold 11 px", 13, FW_BOLD},
        {"waiting text, regular 10 px", 12, FW_THIN},
        {"regular 16 px", -16, FW_NORMAL},
        {"regular 14 px", -14, FW_NORMAL},
        {"chat line at double size, bold 21 px", 26, FW_BOLD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> levels = grey_levels(c.height, c.weight, u"Hello there, we are");
        ASSERT_FALSE(levels.empty());
        // A one-bit strike could leave only level 0, so a single grey in between proves that the
        // outline was used.
        EXPECT_FALSE(all_full(levels));
    }
}

// The two checks catch different failures: no levels at all means that the blank strike was used,
// and nothing but full ink means that some other strike was.
TEST(Font, GlyphLeftBlankInTheStrikeIsDrawn) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    // Tahoma's 15-pixel strike has an empty "i with grave".
    const std::vector<int> grave = grey_levels(-15, FW_NORMAL, u"\u00EC");
    ASSERT_FALSE(grave.empty()) << "the glyph is drawn, not left blank";
    EXPECT_FALSE(all_full(grave)) << "from the antialiased outline";
}

TEST(Font, CharactersTahomaLacksComeFromAnotherFace) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    const LOGFONTW logfont = logfont_of(13, FW_BOLD);
    // Asks the font engine directly, since GDI does not tell which file a glyph came from. The
    // file name check then makes sure the bold face is the starting point for the comparisons
    // below.
    const auto font = device::gdi::open_font(logfont);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->file().find("tahomabd"), std::string::npos);
    struct Case {
        const char* name;
        char32_t code_point;
    };
    // The last code point lies beyond 16 bits, so it would need two UTF-16 units in a string; the
    // engine takes it whole as a char32_t.
    for (const Case& c : {Case{"smiling face", U'\u263A'}, Case{"ideograph", U'\u4F60'},
                          Case{"emoticon", U'\U0001F600'}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(font->glyph_file(c.code_point), font->file());
        const auto& glyph = font->glyph(c.code_point);
        EXPECT_GT(glyph.advance, 0);
        int ink = 0;
        for (std::uint8_t coverage : glyph.coverage) ink += coverage > 0;
        EXPECT_GT(ink, 0);
    }
    EXPECT_EQ(font->glyph_file(U'a'), font->file());
    // No face has an unassigned code point: Tahoma's missing-glyph box.
    EXPECT_EQ(font->glyph_file(U'\u0378'), font->file());

    // Through DrawTextW: the smiling face is not the box.
    TextCanvas smile(40, 30), box(40, 30);
    RECT rect{2, 2, 40, 30};
    DrawTextW(smile.dc, u"\u263A", -1, &rect, DT_LEFT);
    DrawTextW(box.dc, u"\u0378", -1, &rect, DT_LEFT);
    EXPECT_GT(smile.inked(), 0);
    EXPECT_NE(smile.grid(), box.grid());
}

// An ampersand normally marks the character after it. Here none follows, so it counts towards the
// width and leaves ink of its own.
TEST(DrawText, LoneAmpersandAtTheEndIsDrawn) {
    TextCanvas with(60, 20), without(60, 20);
    EXPECT_EQ(with.measure(u"a&", 500).right - 7, with.width_of(u"a&"));
    RECT rect{1, 1, 60, 20};
    DrawTextW(with.dc, u"a&", -1, &rect, DT_LEFT);
    DrawTextW(without.dc, u"a", -1, &rect, DT_LEFT);
    EXPECT_GT(with.inked(), without.inked());
}

TEST(DrawText, WrapsAfterHyphensAndKeepsTrailingSpacesInTheWidth) {
    TextCanvas canvas(4, 4);
    const int lh = canvas.line_height();
    struct Case {
        const char16_t* text;
        LONG width;
        UINT format;
        int lines;
        LONG right;
    };
    // The widest of the three pieces: each fits alone, and the result must be exactly this wide
    // once the text breaks after both hyphens.
    const LONG hyphenated = std::max({canvas.width_of(u"well-"), canvas.width_of(u"known-"), canvas.width_of(u"state")});
    const std::vector<Case> cases = {
        {u"well-known-state", hyphenated, DT_WORDBREAK, 3, hyphenated},
        // "ab" fits with "cd" but not with the space after it.
        {u"ab cd ef", canvas.width_of(u"ab cd"), DT_WORDBREAK, 2,
         std::max(canvas.width_of(u"ab "), canvas.width_of(u"cd ef"))},
        {u"ab cd ef", canvas.width_of(u"ab cd"), DT_WORDBREAK | DT_CENTER, 2,
         std::max(canvas.width_of(u"ab"), canvas.width_of(u"cd ef"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(device::utf16_to_utf8(c.text));
        const RECT rect = canvas.measure(c.text, c.width, c.format);
        EXPECT_EQ(rect.bottom - rect.top, c.lines * lh);
        EXPECT_EQ(rect.right - rect.left, c.right);
    }
}

namespace measured {

// One measured example: the rule it shows, the font, the text and rectangle, and the expected
// outcome. Breaks can swallow spaces, so joining the lines need not give back the text.
struct Case {
    const char* rule;
    LONG height;
    LONG weight;
    std::u16string text;
    LONG left, right;  // the rectangle's edges
    std::vector<std::u16string> lines;
    LONG calculated_right;  // DT_CALCRECT's right edge
};

// Lines as DrawTextW breaks them with Tahoma's own advances.
std::vector<std::u16string> lines_of(const Case& c, UINT format) {
    const auto font = device::gdi::open_font(logfont_of(c.height, c.weight));
    std::vector<int> advances;
    // One advance per UTF-16 unit, so that text and advances share their indices. This suits the
    // table's texts, which have no surrogate pairs.
    for (char16_t unit : c.text) advances.push_back(font->glyph(unit).advance);
    std::vector<std::u16string> lines;
    for (const auto& line : device::gdi::break_lines(c.text, advances, format, c.right - c.left)) {
        // begin and end are offsets into the text, with end one past the last unit kept.
        lines.push_back(c.text.substr(line.begin, line.end - line.begin));
    }
    return lines;
}

// Tests each case twice: the breaker must give the exact lines, and DrawTextW must report the
// matching right edge and a height of that many lines. A failure in the second part alone points
// to measuring rather than breaking.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": \"" + device::utf16_to_utf8(c.text) + "\" in " +
                     std::to_string(c.right - c.left) + " px");
        EXPECT_EQ(lines_of(c, DT_WORDBREAK | DT_LEFT), c.lines);
        TextCanvas canvas(4, 4, c.height, c.weight);
        RECT rect{c.left, 0, c.right, 1};
        const int height = DrawTextW(canvas.dc, c.text.c_str(), -1, &rect, DT_WORDBREAK | DT_LEFT | DT_CALCRECT);
        EXPECT_EQ(rect.right, c.calculated_right);
        EXPECT_EQ(height, static_cast<int>(c.lines.size()) * canvas.line_height());
    }
}

std::u16string spaces(std::size_t n) { return std::u16string(n, u' '); }

}  // namespace measured

// Values measured with the same Tahoma files (regular 11 px unless said).
TEST(DrawText, BreaksWhereTheMeasuredRulesBreak) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    using measured::spaces;
    // The last number is an edge, not a width, so it includes the left offset: in the hyphen case
    // the widest line, "state-of-the-art", takes 183 pixels and ends at 5 + 183. That is far
    // beyond the right edge of 65, because an overflowing word is not cut. In the run of spaces
    // the lines keep 18 + 20 of the 40, and the other two vanish at the breaks.
    measured::check({
        // An opportunity inside a word is taken only where the text up to
        // it fits; when none fits, the whole word overflows on one line.
        {"opportunity inside a word", -11, FW_NORMAL, u"see http://example.com/path/to/page?x=1 now", 5, 65,
         {u"see http://", u"example.com/path/to/page?x=1", u"now"}, 170},
        {"opportunity inside a word, wider", -11, FW_NORMAL, u"see http://example.com/path/to/page?x=1 now", 5, 125,
         {u"see http://", u"example.com/path/to/", u"page?x=1 now"}, 5 + 114},
        {"hyphens, bold 22 px", -22, FW_BOLD, u"a well-known state-of-the-art chat-client", 5, 65,
         {u"a ", u"well-", u"known", u"state-of-the-art", u"chat-", u"client"}, 5 + 183},
        // A run of spaces wider than the line breaks where the width ends.
        {"run of spaces", -11, FW_NORMAL, u"x" + spaces(40) + u"y", 5, 65, {u"x" + spaces(18), spaces(20), u"y"}, 65},
        // An overflowing word's trailing space is not counted.
        {"overflowing word", -11, FW_NORMAL, u"Supercalifragilisticexpialidocious is a long word", 5, 65,
         {u"Supercalifragilisticexpialidocious", u"is a long ", u"word"}, 5 + 172},
        // Nor a space that did not fit after a word that did.
        {"spaces past the end, 21 px", -21, FW_NORMAL, u"The quick brown fox jumps over the lazy dog.", 5, 65,
         {u"The ", u"quick ", u"brown", u"fox ", u"jumps", u"over ", u"the ", u"lazy ", u"dog."}, 64},
        // The earlier measurements.
        {"after hyphens", -11, FW_NORMAL, u"well-known-state", 0, 40, {u"well-", u"known-", u"state"}, 38},
        {"after a slash", -11, FW_NORMAL, u"example.com/path/to/page", 0, 75, {u"example.com/", u"path/to/page"}, 72},
        {"after tabs", -11, FW_NORMAL, u"col1\tcol2\tcol3", 0, 32, {u"col1\t", u"col2\t", u"col3"}, 32},
        {"runs of two spaces", -11, FW_NORMAL, u"a  b  c  d", 0, 18, {u"a  ", u"b  ", u"c  ", u"d"}, 13},
        {"leading spaces", -11, FW_NORMAL, u"   leading and", 0, 50, {u"   ", u"leading ", u"and"}, 44},
        {"a word and its spaces, bold", -11, FW_BOLD, u"The quick brown", 0, 58, {u"The ", u"quick ", u"brown"}, 36},
        {"a word and its spaces, bold, 60 px", -11, FW_BOLD, u"The quick brown", 0, 60, {u"The ", u"quick ", u"brown"},
         36},
        {"trailing space counted where it fits, 12 px", -12, FW_NORMAL, u"The quick brown fox jumps over the lazy dog.", 0,
         227, {u"The quick brown fox jumps over the ", u"lazy dog."}, 204},
    });
}

}  // namespace
