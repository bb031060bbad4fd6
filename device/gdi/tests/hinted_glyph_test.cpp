// Glyph advances, widths and pixels as the handheld's rasterizer makes them:
// Tahoma's outlines hinted by its own TrueType instructions (FreeType's
// default load without bitmaps, normal target), advances in whole pixels.
// Checked against FreeType loaded that way, and against measured values.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/gdi/font_engine.h"
#include "device/gdi/gdi.h"
#include "device/testing/canvas.h"

namespace {

using device::testing::Canvas;

constexpr std::uint32_t white = 0xFFFFFF;

// Looks for the regular face's file only. Each test asks this first and skips, rather than fails,
// where the font isn't there.
bool have_tahoma() { return std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf"); }

// Callers pass -ppem: a negative lfHeight asks for the em height, as FT_Set_Pixel_Sizes does,
// where a positive one would ask for the cell height and give a different size.
LOGFONTW tahoma(LONG height, LONG weight) {
    LOGFONTW logfont{};
    logfont.lfHeight = height;
    logfont.lfWeight = weight;
    const std::u16string face = u"tahoma";
    // copy() writes no terminator; the zeroed structure supplies it.
    face.copy(logfont.lfFaceName, face.size());
    return logfont;
}

// FreeType's own view of one face file at one pixel size, hinted as the
// rasterizer hints it.
class ReferenceFace {
public:
    // Any failure leaves face_ null, which ok() reports; the other methods need ok() to be true.
    ReferenceFace(const std::string& file, int ppem) {
        if (FT_Init_FreeType(&library_) != 0) return;
        // Set on the library before the face is opened, so that every load goes through this
        // interpreter.
        FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
        FT_Property_Set(library_, "truetype", "interpreter-version", &interpreter);
        if (FT_New_Face(library_, file.c_str(), 0, &face_) != 0 || FT_Set_Pixel_Sizes(face_, 0, ppem) != 0) {
            face_ = nullptr;
        }
    }
    // The face goes first: FT_Done_FreeType also destroys the faces still open in its library, so
    // the other order would release the face twice.
    ~ReferenceFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    // A copy would release the same two handles again.
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    bool ok() const { return face_ != nullptr; }
    // The slot belongs to the face and is overwritten by the next load, so callers must finish
    // with it before loading another character.
    FT_GlyphSlot load(char32_t c) {
        if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return nullptr;
        return face_->glyph;
    }
    // Advances are in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel: 416 (6.5
    // pixels) gives 448 >> 6 = 7. A failed load gives -1.
    int advance(char32_t c) {
        const FT_GlyphSlot slot = load(c);
        return slot ? static_cast<int>((slot->advance.x + 32) >> 6) : -1;
    }
    // Belongs to the face at its current size, so no glyph need be loaded; rounded as in
    // advance().
    int max_advance() const { return static_cast<int>((face_->size->metrics.max_advance + 32) >> 6); }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// A canvas with a Tahoma font selected, black on white, no background.
struct TahomaCanvas : Canvas {
    // Declared before previous_font because members are initialised in this order, and selecting
    // needs the created font. The Canvas base comes before both, so dc is ready.
    HFONT font;
    HGDIOBJ previous_font;
    TahomaCanvas(int w, int h, LONG height, LONG weight)
        : Canvas(w, h, white), font([&] {
              const LOGFONTW logfont = tahoma(height, weight);
              return CreateFontIndirectW(&logfont);
          }()),
          previous_font(SelectObject(dc, font)) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
    }
    // The old font is selected back first, so that the font is no longer in use by the dc when it
    // is deleted. This runs before Canvas's own destructor, while dc still exists.
    ~TahomaCanvas() {
        SelectObject(dc, previous_font);
        DeleteObject(font);
    }
    LONG width_of(const std::u16string& text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
};

struct Size {
    int ppem;
    LONG weight;
};

std::string name_of(const Size& s) {
    return std::to_string(s.ppem) + " px " + (s.weight > 550 ? "bold" : "regular");
}

// Built on the first call: seven sizes in each of two weights, 14 in all, regular first.
const std::vector<Size>& sizes() {
    static const std::vector<Size> all = [] {
        std::vector<Size> list;
        for (LONG weight : {FW_NORMAL, FW_BOLD}) {
            for (int ppem : {11, 12, 13, 21, 22, 24, 26}) list.push_back({ppem, weight});
        }
        return list;
    }();
    return all;
}

TEST(HintedGlyphs, EveryPrintableAsciiAdvanceIsTheHintedOutlinesAdvance) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    for (const Size& size : sizes()) {
        SCOPED_TRACE(name_of(size));
        const auto font = device::gdi::open_font(tahoma(-size.ppem, size.weight));
        ASSERT_NE(font, nullptr);
        // Opens the very file the engine chose, so both sides read the same outlines; whether that
        // choice was right is not checked here.
        ReferenceFace reference(font->file(), size.ppem);
        ASSERT_TRUE(reference.ok());
        // Only measured, never drawn on, so 4 × 4 is enough.
        TahomaCanvas canvas(4, 4, -size.ppem, size.weight);
        std::u16string all;
        long sum = 0;
        for (char16_t c = 0x20; c < 0x7F; ++c) {
            SCOPED_TRACE(std::string("character ") + static_cast<char>(c));
            const int expected = reference.advance(c);
            EXPECT_EQ(font->glyph(c).advance, expected);
            EXPECT_EQ(canvas.width_of(std::u16string(1, c)), expected);
            all += c;
            sum += expected;
        }
        // Measured in one call: kerning, or rounding only after adding up, would show here though
        // each single width was right.
        EXPECT_EQ(canvas.width_of(all), sum) << "a text is as wide as its glyphs' advances";
    }
}

TEST(HintedGlyphs, AverageAndMaximumWidthComeFromTheHintedFace) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    for (const Size& size : sizes()) {
        SCOPED_TRACE(name_of(size));
        const auto font = device::gdi::open_font(tahoma(-size.ppem, size.weight));
        ASSERT_NE(font, nullptr);
        ReferenceFace reference(font->file(), size.ppem);
        ASSERT_TRUE(reference.ok());
        TahomaCanvas canvas(4, 4, -size.ppem, size.weight);
        TEXTMETRICW m{};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &m));
        // The average is the advance of x, not a mean over the glyphs.
        EXPECT_EQ(m.tmAveCharWidth, reference.advance(U'x'));
        EXPECT_EQ(m.tmMaxCharWidth, reference.max_advance());
        EXPECT_GE(m.tmMaxCharWidth, reference.advance(U'W'));
    }
}

// The advances of U+0020 to U+0047 (space to G), as measured.
TEST(HintedGlyphs, MeasuredAdvancesOfSpaceToG) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    struct Case {
        int ppem;
        LONG weight;
        std::vector<LONG> advances;
    };
    // Entry i belongs to character 0x20 + i, 40 entries a row: at 11 px, entry 33 is A, 7 pixels
    // wide. These numbers don't depend on the FreeType reference.
    const std::vector<Case> cases = {
        {11, FW_NORMAL, {3, 3, 5, 8, 6, 12, 8, 3, 4, 4, 7, 9, 3, 4, 3, 4, 6, 6, 6, 6,
                         6, 6, 6, 6, 6, 6, 3, 4, 8, 8, 8, 5, 10, 7, 7, 7, 7, 6, 6, 7}},
        {13, FW_NORMAL, {4, 5, 5, 9, 8, 13, 9, 3, 5, 5, 7, 9, 4, 5, 3, 5, 7, 7, 7, 7,
                         7, 7, 7, 7, 7, 7, 5, 4, 9, 9, 9, 6, 12, 8, 8, 8, 9, 7, 7, 9}},
        {22, FW_BOLD, {6, 7, 11, 19, 14, 26, 18, 6, 10, 10, 14, 19, 7, 10, 7, 13, 14, 14, 14, 14,
                       14, 14, 14, 14, 14, 14, 8, 8, 18, 18, 18, 13, 20, 15, 16, 15, 17, 14, 13, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of({c.ppem, c.weight}));
        TahomaCanvas canvas(4, 4, -c.ppem, c.weight);
        std::vector<LONG> got;
        for (char16_t ch = 0x20; ch <= 0x47; ++ch) got.push_back(canvas.width_of(std::u16string(1, ch)));
        EXPECT_EQ(got, c.advances);
    }
}

// One glyph drawn black on white leaves 255 - coverage in every pixel, where
// the coverage is FreeType's grey rendering of the same hinted outline.
TEST(HintedGlyphs, GlyphsAreDrawnFromTheSameHintedOutlines) {
    if (!have_tahoma()) GTEST_SKIP() << "fonts-wine is not installed";
    constexpr int origin = 4;
    // The expected pixels are indexed without a bounds test, so a larger size here needs a larger
    // canvas than 48 × 48.
    for (const Size& size : {Size{11, FW_NORMAL}, Size{11, FW_BOLD}, Size{22, FW_BOLD}}) {
        const auto font = device::gdi::open_font(tahoma(-size.ppem, size.weight));
        ASSERT_NE(font, nullptr);
        ReferenceFace reference(font->file(), size.ppem);
        ASSERT_TRUE(reference.ok());
        for (const char16_t c : std::u16string(u"Ag&W5")) {
            SCOPED_TRACE(name_of(size) + " " + static_cast<char>(c));
            TahomaCanvas canvas(48, 48, -size.ppem, size.weight);
            TEXTMETRICW m{};
            ASSERT_TRUE(GetTextMetricsW(canvas.dc, &m));
            RECT rect{origin, origin, 48, 48};
            // DT_NOCLIP lets a glyph reach outside the rectangle. Without DT_NOPREFIX, the & case
            // also relies on a lone prefix mark being shown.
            DrawTextW(canvas.dc, std::u16string(1, c).c_str(), 1, &rect, DT_LEFT | DT_NOCLIP);

            const FT_GlyphSlot slot = reference.load(c);
            ASSERT_NE(slot, nullptr);
            // Turns the loaded outline into a bitmap in the same slot; bitmap_left and bitmap_top
            // are read only after this.
            ASSERT_EQ(FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL), 0);
            const FT_Bitmap& bitmap = slot->bitmap;
            std::vector<std::uint32_t> expected(48 * 48, white);
            const int left = origin + slot->bitmap_left;
            // bitmap_top counts upwards from the baseline, which lies tmAscent below the origin:
            // with an ascent of 11 and a bitmap_top of 8, the first row is 4 + 11 - 8 = 7.
            const int top = origin + m.tmAscent - slot->bitmap_top;
            for (unsigned y = 0; y < bitmap.rows; ++y) {
                for (unsigned x = 0; x < bitmap.width; ++x) {
                    // Rows are pitch bytes apart, which can be more than width. Coverage 64 gives
                    // level 191, repeated in all three channels as 0xBFBFBF.
                    const std::uint32_t level = 255u - bitmap.buffer[y * bitmap.pitch + x];
                    expected[(top + y) * 48 + left + x] = level << 16 | level << 8 | level;
                }
            }
            EXPECT_EQ(canvas.grid(), expected);
            int grey = 0;
            // Counts pixels neither white nor black, so that a match in pure black and white can't
            // pass.
            for (std::uint32_t p : expected) grey += p != white && p != 0;
            EXPECT_GT(grey, 0) << "antialiased, not a one-bit strike";
        }
    }
}

}  // namespace
