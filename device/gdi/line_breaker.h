// Inside device/gdi: the text DrawTextW shows and where its lines break,
// apart from fonts and pixels (widths come in as one advance per unit).
//
// Owner: no state; the Unicode tables are constants.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/gdi/gdi.h"

namespace device::gdi {

inline bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
inline bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// The second unit of a surrogate pair: it has no glyph or advance of its own.
inline bool is_second_unit(const std::u16string& units, std::size_t i) {
    return i > 0 && is_low_surrogate(units[i]) && is_high_surrogate(units[i - 1]);
}

// The character that starts at unit i (a lone surrogate stands for itself).
inline char32_t code_point_at(const std::u16string& units, std::size_t i) {
    const char16_t c = units[i];
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
    }
    return c;
}

// The text as it is shown: prefix marks taken out, and which units they
// underline.
struct ShownText {
    std::u16string units;
    std::vector<bool> underlined;
};

// With `prefixes`, "&x" shows x underlined, "&&" one "&", and a lone "&"
// at the very end shows as it is.
ShownText shown_text(const char16_t* text, std::size_t count, bool prefixes);

// Unicode line breaking (UAX #14, its pair table form) over `count` units:
// element i tells whether a line may break after unit i. Never after the
// last unit, nor inside a surrogate pair; form feeds and line and paragraph
// separators are opportunities like any other (the caller ends lines at CR
// and LF itself).
std::vector<bool> break_opportunities(const char16_t* units, std::size_t count);

// Units [begin, end) on one line, `width` pixels wide as it is placed: a
// line DT_CENTER or DT_RIGHT wrapped leaves out the one space it dropped.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    long width = 0;
};

// The lines of `units` as DrawTextW's format breaks them (DT_SINGLELINE,
// DT_WORDBREAK, DT_EDITCONTROL, DT_CENTER, DT_RIGHT matter), wrapping at
// `max_width` pixels; `advances` holds one advance per unit (0 on the
// second unit of a pair). Never empty.
std::vector<TextLine> break_lines(const std::u16string& units, const std::vector<int>& advances, UINT format,
                                  long max_width);

}  // namespace device::gdi
