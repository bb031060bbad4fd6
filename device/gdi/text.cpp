// DrawTextW, text extents and metrics: line breaking and glyph output over
// the font engine.
#include <algorithm>
#include <string>
#include <vector>

#include "device/gdi/font_engine.h"
#include "device/gdi/gdi.h"
#include "device/gdi/table.h"

namespace device::gdi {
namespace {

constexpr char16_t space = u' ';

bool is_break(char16_t c) { return c == u'\r' || c == u'\n'; }

// The text as it is shown: prefix marks taken out, and which units they
// underlined.
struct ShownText {
    std::u16string units;
    std::vector<bool> underlined;
};

ShownText shown_text(const char16_t* text, std::size_t count, bool prefixes) {
    ShownText shown;
    shown.units.reserve(count);
    shown.underlined.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        bool underline = false;
        if (prefixes && text[i] == u'&') {
            if (++i == count) break;  // a lone mark at the end shows nothing
            underline = text[i] != u'&';
        }
        shown.units.push_back(text[i]);
        shown.underlined.push_back(underline);
    }
    return shown;
}

char32_t code_point_at(const std::u16string& units, std::size_t i) {
    const char16_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
    }
    return c;
}

bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Advance of every unit: the whole character on its first unit, 0 on the
// second unit of a pair.
std::vector<int> advances_of(SizedFont* font, const std::u16string& units) {
    std::vector<int> advances(units.size(), 0);
    if (!font) return advances;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i > 0 && is_low_surrogate(units[i]) && code_point_at(units, i - 1) >= 0x10000) continue;
        advances[i] = font->glyph(code_point_at(units, i)).advance;
    }
    return advances;
}

struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class Breaker {
public:
    Breaker(const std::u16string& units, const std::vector<int>& advances, UINT format, long max_width)
        : units_(units), format_(format), max_width_(max_width), sums_(advances.size() + 1, 0) {
        for (std::size_t i = 0; i < advances.size(); ++i) sums_[i + 1] = sums_[i] + advances[i];
    }

    long width(std::size_t begin, std::size_t end) const { return sums_[end] - sums_[begin]; }

    std::vector<Line> lines() const {
        std::vector<Line> lines;
        const std::size_t n = units_.size();
        const bool single = (format_ & DT_SINGLELINE) != 0;
        const bool wrap = !single && (format_ & DT_WORDBREAK) != 0;
        std::size_t pos = 0;
        while (true) {
            std::size_t segment_end = pos;
            if (single) {
                segment_end = n;
            } else {
                while (segment_end < n && !is_break(units_[segment_end])) ++segment_end;
            }
            if (wrap) {
                wrap_segment(pos, segment_end, lines);
            } else {
                lines.push_back({pos, segment_end});
            }
            pos = segment_end;
            if (pos >= n) break;
            // CR LF and LF CR are one break; CR CR and LF LF are two.
            const char16_t first = units_[pos++];
            if (pos < n && is_break(units_[pos]) && units_[pos] != first) ++pos;
            if (pos >= n) break;
        }
        return lines;
    }

private:
    void wrap_segment(std::size_t start, std::size_t segment_end, std::vector<Line>& lines) const {
        const bool centred = (format_ & (DT_CENTER | DT_RIGHT)) != 0;
        std::size_t line_start = start;
        do {
            if (width(line_start, segment_end) <= max_width_) {
                lines.push_back({line_start, segment_end});
                return;
            }
            std::size_t fit = line_start;
            while (fit < segment_end && width(line_start, fit + 1) <= max_width_) ++fit;
            // The break goes at the last space that fits, or right before the
            // first unit that does not when that one is a space.
            std::size_t breaker = segment_end;
            if (fit > line_start) {
                if (units_[fit] == space) {
                    breaker = fit - 1;
                } else {
                    for (std::size_t i = fit; i-- > line_start;) {
                        if (units_[i] == space) {
                            breaker = i;
                            break;
                        }
                    }
                }
            }
            std::size_t end;
            if (breaker != segment_end) {
                // A left-aligned line keeps the space it breaks at; a centred
                // or right-aligned one stops before it.
                end = (!centred || units_[breaker] != space) ? breaker + 1 : breaker;
            } else {
                // A word wider than the rectangle: its own line, never split.
                end = std::max(fit, line_start + 1);
                while (end < segment_end && units_[end] != space) ++end;
            }
            lines.push_back({line_start, end});
            // One space after the break goes with it.
            line_start = (end < segment_end && units_[end] == space) ? end + 1 : end;
        } while (line_start < segment_end);
    }

    const std::u16string& units_;
    UINT format_;
    long max_width_;
    std::vector<long> sums_;
};

void blend_glyph(const DrawTarget& target, const RECT& clip, const Glyph& glyph, int pen_x, int baseline,
                 std::uint32_t colour) {
    const int left = pen_x + glyph.left;
    const int top = baseline - glyph.top;
    const int x0 = std::max<int>(left, clip.left), x1 = std::min<int>(left + glyph.width, clip.right);
    const int y0 = std::max<int>(top, clip.top), y1 = std::min<int>(top + glyph.height, clip.bottom);
    const std::uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    for (int y = y0; y < y1; ++y) {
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

}  // namespace
}  // namespace device::gdi

using namespace device::gdi;

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
    if (!text || !rect || count == 0 || count < -1) return 0;
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    if (!context) return 0;
    FontObject* font = table.font_of(*context);
    SizedFont* face = font ? font->face.get() : nullptr;
    const FontMetrics metrics = face ? face->metrics() : FontMetrics{};
    const int line_height = metrics.height + ((format & DT_EXTERNALLEADING) ? metrics.external_leading : 0);
    const bool measure = (format & DT_CALCRECT) != 0;
    const bool clipped = !measure && (format & DT_NOCLIP) == 0;

    const std::size_t length = count == -1 ? std::char_traits<char16_t>::length(text) : static_cast<std::size_t>(count);
    if (length == 0) {
        if (measure) {
            rect->right = rect->left;
            rect->bottom = rect->top + ((format & DT_SINGLELINE) ? line_height : 0);
        }
        return std::max(line_height, 1);
    }

    const ShownText shown = shown_text(text, length, (format & DT_NOPREFIX) == 0);
    const std::vector<int> advances = advances_of(face, shown.units);
    const Breaker breaker(shown.units, advances, format, static_cast<long>(rect->right) - rect->left);
    const std::vector<Line> lines = breaker.lines();

    LONG y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            y = rect->top + (rect->bottom - rect->top - line_height) / 2;
        } else if (format & DT_BOTTOM) {
            y = rect->bottom - line_height;
        }
    }

    if (measure) {
        long widest = 0;
        for (const Line& line : lines) widest = std::max(widest, breaker.width(line.begin, line.end));
        rect->right = static_cast<LONG>(rect->left + widest);
        rect->bottom = static_cast<LONG>(rect->top + static_cast<long>(lines.size()) * line_height);
        return std::max<int>(rect->bottom - rect->top, 1);
    }

    const DrawTarget target = table.target_of(*context);
    RECT clip = target.clip;
    if (clipped) {
        const RECT box{rect->left + target.origin.x, rect->top + target.origin.y, rect->right + target.origin.x,
                       rect->bottom + target.origin.y};
        clip = intersect(clip, box);
    }
    const std::uint32_t colour = pixel_of(context->text_colour);
    const bool draw = face && !target.empty() && clip.left < clip.right && clip.top < clip.bottom;

    for (const Line& line : lines) {
        const long line_width = breaker.width(line.begin, line.end);
        long x = rect->left;
        if (format & DT_CENTER) {
            x = (static_cast<long>(rect->left) + rect->right - line_width) / 2;
        } else if (format & DT_RIGHT) {
            x = rect->right - line_width;
        }
        if (draw) {
            const int left = static_cast<int>(x + target.origin.x);
            const int top = y + target.origin.y;
            if (context->bk_mode == OPAQUE) {
                fill_span(target, clip, RECT{left, top, static_cast<LONG>(left + line_width), top + line_height},
                          pixel_of(context->bk_colour));
            }
            int pen = left;
            const int baseline = top + metrics.ascent;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                if (i > line.begin && is_low_surrogate(shown.units[i]) && code_point_at(shown.units, i - 1) >= 0x10000) {
                    continue;
                }
                const Glyph& glyph = face->glyph(code_point_at(shown.units, i));
                blend_glyph(target, clip, glyph, pen, baseline, colour);
                if (shown.underlined[i]) {
                    fill_span(target, clip, RECT{pen, baseline + 1, pen + glyph.advance, baseline + 2}, colour);
                }
                pen += glyph.advance;
            }
        }
        y += line_height;
        // Lines below the rectangle are neither drawn nor counted.
        if (clipped && y > rect->bottom) break;
    }
    return std::max<int>(y - rect->top, 1);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    if (!size || count < 0 || (!text && count > 0)) return FALSE;
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    if (!context) return FALSE;
    FontObject* font = table.font_of(*context);
    SizedFont* face = font ? font->face.get() : nullptr;
    const std::u16string units(text ? text : u"", static_cast<std::size_t>(count));
    long width = 0;
    for (int advance : advances_of(face, units)) width += advance;
    size->cx = static_cast<LONG>(width);
    size->cy = face ? face->metrics().height : 0;
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    if (!metrics) return FALSE;
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    if (!context) return FALSE;
    FontObject* font = table.font_of(*context);
    if (!font || !font->face) return FALSE;
    const FontMetrics& m = font->face->metrics();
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
    metrics->tmUnderlined = font->logfont.lfUnderline;
    metrics->tmStruckOut = font->logfont.lfStrikeOut;
    // Bit 0 set means variable pitch (the bit's name says the opposite);
    // 4 and 2 say TrueType outlines; the family is sans (0x20), or modern
    // (0x30) for a fixed-pitch face.
    metrics->tmPitchAndFamily = m.fixed_pitch ? 0x36 : 0x27;
    return TRUE;
}
