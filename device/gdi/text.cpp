// DrawTextW, text extents and metrics: glyph output over the font engine,
// lines from the line breaker.
#include <algorithm>
#include <string>
#include <vector>

#include "device/gdi/font_engine.h"
#include "device/gdi/gdi.h"
#include "device/gdi/line_breaker.h"
#include "device/gdi/table.h"

namespace device::gdi {
namespace {

// Advance of every unit: the whole character on its first unit, 0 on the
// second unit of a pair.
std::vector<int> advances_of(SizedFont* font, const std::u16string& units) {
    // The zeroes stay when there is no font: the text then keeps one entry for each unit but has
    // no width.
    std::vector<int> advances(units.size(), 0);
    if (!font) return advances;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!is_second_unit(units, i)) advances[i] = font->glyph(code_point_at(units, i)).advance;
    }
    return advances;
}

// Blends one glyph's coverage bitmap into the target. Clipping is done once, by cutting the loop
// bounds, so the pixel loops need no test of their own; a glyph wholly outside the clip leaves an
// empty range and writes nothing.
void blend_glyph(const DrawTarget& target, const RECT& clip, const Glyph& glyph, int pen_x, int baseline,
                 std::uint32_t colour) {
    const int left = pen_x + glyph.left;
    const int top = baseline - glyph.top;
    const int x0 = std::max<int>(left, clip.left), x1 = std::min<int>(left + glyph.width, clip.right);
    const int y0 = std::max<int>(top, clip.top), y1 = std::min<int>(top + glyph.height, clip.bottom);
    const std::uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    for (int y = y0; y < y1; ++y) {
        // Coverage is indexed from the uncut corner, so clipping skips bitmap pixels instead of
        // shifting the picture: with left at 9 and clip.left at 12, the first column read is 3.
        const std::uint8_t* coverage = glyph.coverage.data() + static_cast<std::ptrdiff_t>(y - top) * glyph.width;
        std::uint32_t* row = target.view.row(y);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t a = coverage[x - left];
            if (a == 0) continue;
            if (a == 255) {
                row[x] = colour;
                continue;
            }
            const std::uint32_t d = row[x];
            // The mean of text and old pixel, weighted by coverage; adding 127 rounds to the
            // nearest value. A channel of 10 over 0 at coverage 200 gives (2000 + 127) / 255 = 8,
            // where plain division gives 7. The weights add up to 255, so no channel can spill
            // into the next one.
            const std::uint32_t r = (cr * a + ((d >> 16) & 0xFF) * (255 - a) + 127) / 255;
            const std::uint32_t g = (cg * a + ((d >> 8) & 0xFF) * (255 - a) + 127) / 255;
            const std::uint32_t b = (cb * a + (d & 0xFF) * (255 - a) + 127) / 255;
            row[x] = (r << 16) | (g << 8) | b;
        }
    }
}

void fill_span(const DrawTarget& target, const RECT& clip, RECT area, std::uint32_t colour) {
    area = intersect(area, clip);
    for (LONG y = area.top; y < area.bottom; ++y) {
        std::uint32_t* row = target.view.row(y);
        std::fill(row + area.left, row + area.right, colour);
    }
}

// What DrawTextW draws with: the context's font and its line height.
struct TextStyle {
    SizedFont* face = nullptr;
    FontMetrics metrics;
    int line_height = 0;
};

// Without a font, face stays null and metrics keep their defaults. External leading asked for in
// the format becomes part of the line height, and so of the line spacing and the returned height
// too.
TextStyle style_of(Table& table, const DcObject& context, UINT format) {
    TextStyle style;
    FontObject* font = table.font_of(context);
    style.face = font ? font->face() : nullptr;
    if (style.face) style.metrics = style.face->metrics();
    style.line_height =
        style.metrics.height + ((format & DT_EXTERNALLEADING) ? style.metrics.external_leading : 0);
    return style;
}

// Answers for text with no units, which is never broken into lines. The result is at least 1
// because DrawTextW returns 0 for a failure.
int measure_empty(RECT* rect, UINT format, int line_height) {
    if (format & DT_CALCRECT) {
        rect->right = rect->left;
        rect->bottom = rect->top + ((format & DT_SINGLELINE) ? line_height : 0);
    }
    return std::max(line_height, 1);
}

int measure_lines(const std::vector<TextLine>& lines, int line_height, RECT* rect) {
    long widest = 0;
    for (const TextLine& line : lines) widest = std::max(widest, line.width);
    rect->right = static_cast<LONG>(rect->left + widest);
    rect->bottom = static_cast<LONG>(rect->top + static_cast<long>(lines.size()) * line_height);
    return std::max<int>(rect->bottom - rect->top, 1);
}

// The first line's top: DT_VCENTER and DT_BOTTOM place a single line.
LONG first_line_top(const RECT& rect, UINT format, int line_height) {
    if (format & DT_SINGLELINE) {
        // A line of 20 in a rectangle from 0 to 100 starts at 40. A line taller than the rectangle
        // starts above it and sticks out at both ends.
        if (format & DT_VCENTER) return rect.top + (rect.bottom - rect.top - line_height) / 2;
        if (format & DT_BOTTOM) return rect.bottom - line_height;
    }
    return rect.top;
}

long line_left(const RECT& rect, UINT format, long line_width) {
    // The sum of both edges less the width, halved: edges 10 and 110 with a width of 40 give 40.
    if (format & DT_CENTER) return (static_cast<long>(rect.left) + rect.right - line_width) / 2;
    if (format & DT_RIGHT) return rect.right - line_width;
    return rect.left;
}

// Where and how one DrawTextW call puts its pixels.
struct Painter {
    const DrawTarget& target;
    RECT clip;
    const DcObject& context;
    const TextStyle& style;
    const ShownText& shown;

    // One line with its top-left corner at (left, top) in the target's pixels.
    void draw(const TextLine& line, int left, int top) const {
        // The background has to go down before the glyphs, or it would cover them.
        if (context.bk_mode == OPAQUE) {
            fill_span(target, clip,
                      RECT{left, top, static_cast<LONG>(left + line.width), top + style.line_height},
                      pixel_of(context.bk_colour));
        }
        const std::uint32_t colour = pixel_of(context.text_colour);
        const int baseline = top + style.metrics.ascent;
        int pen = left;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (is_second_unit(shown.units, i)) continue;
            const Glyph& glyph = style.face->glyph(code_point_at(shown.units, i));
            blend_glyph(target, clip, glyph, pen, baseline, colour);
            if (shown.underlined[i]) {
                fill_span(target, clip, RECT{pen, baseline + 1, pen + glyph.advance, baseline + 2}, colour);
            }
            // The same advance that advances_of gave the line breaker, so drawn and measured
            // positions agree.
            pen += glyph.advance;
        }
    }
};

int draw_lines(Table& table, const DcObject& context, const TextStyle& style, const ShownText& shown,
               const std::vector<TextLine>& lines, const RECT& rect, UINT format) {
    const DrawTarget target = table.target_of(context);
    const bool clipped = (format & DT_NOCLIP) == 0;
    RECT clip = target.clip;
    // DT_NOCLIP lifts only the limit of the caller's rectangle; the target's own clip still holds.
    // The rectangle is moved by the origin first because the clip is in the target's pixels.
    if (clipped) {
        clip = intersect(clip, RECT{rect.left + target.origin.x, rect.top + target.origin.y,
                                    rect.right + target.origin.x, rect.bottom + target.origin.y});
    }
    // Painter::draw uses the face without a null test, so this must be false when there is none.
    // The loop still moves y for lines that are not visible, which keeps the returned height the
    // same.
    const bool visible = style.face && !target.empty() && clip.left < clip.right && clip.top < clip.bottom;
    const Painter painter{target, clip, context, style, shown};
    LONG y = first_line_top(rect, format, style.line_height);
    for (const TextLine& line : lines) {
        if (visible) {
            const long left = line_left(rect, format, line.width);
            painter.draw(line, static_cast<int>(left + target.origin.x), y + target.origin.y);
        }
        // With a rectangle from 0 to 50 and lines of 20, y goes to 20, 40 and 60, and the loop
        // ends after the third line, which the clip cuts; the result is 60.
        y += style.line_height;
        // Lines below the rectangle are neither drawn nor counted.
        if (clipped && y > rect.bottom) break;
    }
    return std::max<int>(y - rect.top, 1);
}

}  // namespace
}  // namespace device::gdi

using namespace device::gdi;

// Measures or draws under one hold of the table's lock, taken before the handle is looked up and
// kept until return, since the context and font pointers are used throughout. A count of -1 means
// the text ends at its null; other negative counts are refused before the cast to an unsigned
// length.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
    if (!text || !rect || count == 0 || count < -1) return 0;
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    if (!context) return 0;
    const TextStyle style = style_of(table, *context, format);
    const std::size_t length =
        count == -1 ? std::char_traits<char16_t>::length(text) : static_cast<std::size_t>(count);
    if (length == 0) return measure_empty(rect, format, style.line_height);

    const ShownText shown = shown_text(text, length, (format & DT_NOPREFIX) == 0);
    // Advances are taken from the shown units, not from the caller's text, so that the index range
    // of a line fits the units, the advances and the underline marks alike.
    const std::vector<TextLine> lines = break_lines(shown.units, advances_of(style.face, shown.units), format,
                                                    static_cast<long>(rect->right) - rect->left);
    if (format & DT_CALCRECT) return measure_lines(lines, style.line_height, rect);
    return draw_lines(table, *context, style, shown, lines, *rect, format);
}

// Adds up the advances of the units as given, with no prefix handling or line breaking. Null text
// is accepted with a count of 0. A context without a font still succeeds, with an extent of 0 by
// 0.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    if (!size || count < 0 || (!text && count > 0)) return FALSE;
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    if (!context) return FALSE;
    FontObject* font = table.font_of(*context);
    SizedFont* face = font ? font->face() : nullptr;
    const std::u16string units(text ? text : u"", static_cast<std::size_t>(count));
    long width = 0;
    for (int advance : advances_of(face, units)) width += advance;
    size->cx = static_cast<LONG>(width);
    size->cy = face ? face->metrics().height : 0;
    return TRUE;
}

// Unlike GetTextExtentPoint32W, this fails when the context has no font face. The checks come
// before the structure is cleared, so a failed call leaves the caller's data as it was.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    if (!metrics) return FALSE;
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    if (!context) return FALSE;
    FontObject* font = table.font_of(*context);
    if (!font || !font->face()) return FALSE;
    const FontMetrics& m = font->face()->metrics();
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = m.height;
    metrics->tmAscent = m.ascent;
    metrics->tmDescent = m.descent;
    metrics->tmInternalLeading = m.internal_leading;
    metrics->tmExternalLeading = m.external_leading;
    metrics->tmAveCharWidth = m.ave_char_width;
    metrics->tmMaxCharWidth = m.max_char_width;
    metrics->tmWeight = m.weight;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFFFC;
    metrics->tmDefaultChar = 0x1F;
    metrics->tmBreakChar = 0x20;
    metrics->tmItalic = m.italic ? 1 : 0;
    // Underline and strike-out are copied from the font's LOGFONT, not from the metrics of its
    // face.
    metrics->tmUnderlined = font->logfont.lfUnderline;
    metrics->tmStruckOut = font->logfont.lfStrikeOut;
    // Bit 0 set means variable pitch (the bit's name says the opposite);
    // 4 and 2 say TrueType outlines; the family is sans (0x20), or modern
    // (0x30) for a fixed-pitch face.
    metrics->tmPitchAndFamily = m.fixed_pitch ? 0x36 : 0x27;
    return TRUE;
}
