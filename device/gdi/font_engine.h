// Inside device/gdi: faces found by fontconfig, sized and drawn by FreeType.
//
// This header names neither library; only font_engine.cpp includes them.
// Faces are cached per file and pixel size and glyphs per face, so a font
// made and deleted around every DrawTextW costs a map look-up.
//
// Owner: the process. The one engine (engine() in font_engine.cpp) is the
// process's font cache, as the gdi table it serves is the process's.
// Threads: callers hold the gdi table's lock (table.h); nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/gdi/gdi.h"

namespace device::gdi {

struct FontMetrics {
    int height = 0;  // ascent + descent: the line height DrawTextW uses
    int ascent = 0;
    int descent = 0;
    int internal_leading = 0;
    int external_leading = 0;
    int ave_char_width = 0;  // the hinted advance of x
    int max_char_width = 0;  // the widest hinted advance
    int weight = FW_NORMAL;
    int ppem = 0;
    bool italic = false;
    bool fixed_pitch = false;  // every glyph of the face has one advance
};

// A rendered glyph: coverage 0..255, rows from the top; `left` is the offset
// from the pen position, `top` the rows above the baseline.
struct Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;
};

class SizedFont {
public:
    virtual ~SizedFont() = default;
    virtual const FontMetrics& metrics() const = 0;
    // The glyph of one code point. A character the face lacks comes from
    // another installed face that has it, at the same pixel size and on the
    // same baseline; the missing-glyph box only when none has it. Glyphs are
    // the outlines hinted by the font's own TrueType instructions at this
    // size (never a bitmap strike), advances rounded to whole pixels, drawn
    // from the same hinted outlines. The reference stays valid while the
    // SizedFont lives.
    virtual const Glyph& glyph(char32_t code_point) = 0;
    // The file the face came from (tests and diagnostics).
    virtual const std::string& file() const = 0;
    // The file `code_point`'s glyph is drawn from: file() unless it came
    // from another face.
    virtual const std::string& glyph_file(char32_t code_point) = 0;
};

// The face for a LOGFONTW: family by name (the default sans face when it is
// unknown), bold when lfWeight > 550, sized by lfHeight. Null only when no
// font can be found at all.
std::shared_ptr<SizedFont> open_font(const LOGFONTW& font);

}  // namespace device::gdi
