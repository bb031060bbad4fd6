// Sizes, metrics and glyphs through FreeType, of the faces the build's face
// finder names (font_finder.h). The only file of the device that includes
// FreeType.
#include "device/gdi/font_engine.h"
#include "device/gdi/surface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_SFNT_NAMES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <optional>
#include <map>
#include <tuple>
#include <unordered_map>

#include "device/core/utf.h"
#include "device/gdi/font_finder.h"

namespace device::gdi {
namespace {

// round(a * b / c), halves away from zero, as the platform's MulDiv.
long mul_div(long a, long b, long c) {
    if (c == 0) return 0;
    const long long product = static_cast<long long>(a) * b;
    const long long half = (c < 0 ? -c : c) / 2;
    const long long result = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<long>(result);
}

// The unscaled numbers the sizing rules need, read once per file.
struct FaceUnits {
    long upem = 2048;
    long win_ascent = 0;
    long win_descent = 0;
    long hhea_ascent = 0;
    long hhea_descent = 0;
    long line_gap = 0;
    long avg_char_width = 0;
    bool ok = false;
};

class Engine;

class FtFont final : public SizedFont {
public:
    // `may_fall_back`: a character the face lacks is drawn from another face
    // that has it (off for the fallback faces themselves).
    FtFont(Engine& engine, FT_Face face, FaceFile file, FontMetrics metrics, bool may_fall_back)
        : engine_(engine), face_(face), file_(std::move(file)), metrics_(metrics), may_fall_back_(may_fall_back) {}
    ~FtFont() override { FT_Done_Face(face_); }
    FtFont(const FtFont&) = delete;
    FtFont& operator=(const FtFont&) = delete;

    const FontMetrics& metrics() const override { return metrics_; }
    void set_ave_char_width(int width) { metrics_.ave_char_width = width; }
    const std::string& file() const override { return file_.path; }
    const std::string& glyph_file(char32_t code_point) override {
        glyph(code_point);
        const auto it = glyph_files_.find(code_point);
        return it != glyph_files_.end() ? it->second : file_.path;
    }

    const Glyph& glyph(char32_t code_point) override {
        auto it = glyphs_.find(code_point);
        if (it != glyphs_.end()) return it->second;
        return glyphs_.emplace(code_point, render(code_point)).first->second;
    }

private:
    Glyph render(char32_t code_point);
    Glyph load_hinted_glyph(FT_UInt index);
    void copy_bitmap(Glyph& glyph);

    Engine& engine_;
    FT_Face face_;
    FaceFile file_;
    FontMetrics metrics_;
    bool may_fall_back_;
    std::unordered_map<char32_t, Glyph> glyphs_;
    // Characters drawn from another face, and that face's file.
    std::unordered_map<char32_t, std::string> glyph_files_;
};

// Characters worth asking another face for: not controls, not lone
// surrogates, not noncharacters.
bool wants_fallback(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c >= 0xD800 && c < 0xE000) return false;
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c < 0xFDF0)) return false;
    return c <= 0x10FFFF;
}

class Engine {
public:
    Engine() {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
        } else {
            // The handheld's rasterizer runs the fonts' own instructions; the
            // interpreter is named so that FREETYPE_PROPERTIES cannot change
            // an advance.
            FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
            FT_Property_Set(library_, "truetype", "interpreter-version", &interpreter);
        }
    }
    ~Engine() {
        sized_.clear();
        fallbacks_.clear();
        finder_.reset();
        if (library_) FT_Done_FreeType(library_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::shared_ptr<SizedFont> open(const LOGFONTW& logfont) {
        if (!library_) return nullptr;
        const bool bold = logfont.lfWeight > 550;
        const bool italic = logfont.lfItalic != 0;
        const FaceFile* file = resolve(face_name(logfont), bold, italic);
        if (!file) return nullptr;
        const FaceUnits& units = units_of(*file);
        if (!units.ok) return nullptr;
        const long ppem = ppem_for(units, logfont.lfHeight);
        const auto key = std::make_tuple(file->path, file->index, file->synthetic_bold, ppem);
        if (auto it = sized_.find(key); it != sized_.end()) return it->second;

        FT_Face face = face_at(*file, ppem);
        if (!face) return nullptr;
        FontMetrics metrics;
        metrics.ppem = static_cast<int>(ppem);
        metrics.ascent = static_cast<int>(mul_div(units.win_ascent, ppem, units.upem));
        metrics.descent = static_cast<int>(mul_div(units.win_descent, ppem, units.upem));
        metrics.height = metrics.ascent + metrics.descent;
        metrics.internal_leading =
            static_cast<int>(mul_div(units.win_ascent + units.win_descent - units.upem, ppem, units.upem));
        const long external = units.line_gap - ((units.win_ascent + units.win_descent) -
                                                (units.hhea_ascent - units.hhea_descent));
        metrics.external_leading = static_cast<int>(std::max(0L, mul_div(external, ppem, units.upem)));
        metrics.weight = bold ? FW_BOLD : FW_NORMAL;
        metrics.italic = italic;
        metrics.fixed_pitch = FT_IS_FIXED_WIDTH(face) != 0;
        // The widths as the hinted face gives them: the widest advance, and
        // the letter x for the average (the font's own average, scaled,
        // when it has no x).
        metrics.max_char_width = static_cast<int>((face->size->metrics.max_advance + 32) >> 6);
        metrics.ave_char_width = static_cast<int>(mul_div(units.avg_char_width, ppem, units.upem));
        auto font = std::make_shared<FtFont>(*this, face, *file, metrics, true);
        if (FT_Get_Char_Index(face, U'x') != 0) font->set_ave_char_width(font->glyph(U'x').advance);
        sized_.emplace(key, font);
        return font;
    }

    // A face other than `primary` that has `code_point`, at `ppem` pixels,
    // or null. Searched once per character and weight.
    SizedFont* fallback(char32_t code_point, const std::string& primary, long ppem, bool bold) {
        const FaceFile* file = fallback_file(code_point, primary, bold);
        if (!file) return nullptr;
        const auto key = std::make_tuple(file->path, file->index, file->synthetic_bold, ppem);
        if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second.get();
        FT_Face face = face_at(*file, ppem);
        if (!face) return nullptr;
        FontMetrics metrics;
        metrics.ppem = static_cast<int>(ppem);
        auto font = std::make_unique<FtFont>(*this, face, *file, metrics, false);
        return fallbacks_.emplace(key, std::move(font)).first->second.get();
    }

private:
    // The face of `file` at `ppem` pixels, or null when FreeType cannot open
    // or size it. The caller owns the face.
    FT_Face face_at(const FaceFile& file, long ppem) {
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) return nullptr;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        return face;
    }

    static std::string face_name(const LOGFONTW& logfont) {
        std::size_t length = 0;
        while (length < LF_FACESIZE && logfont.lfFaceName[length] != 0) ++length;
        std::string name = utf16_to_utf8(std::u16string_view(logfont.lfFaceName, length));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name.empty() ? std::string("sans-serif") : name;
    }

    const FaceFile* resolve(const std::string& family, bool bold, bool italic) {
        const auto key = std::make_tuple(family, bold, italic);
        if (auto it = files_.find(key); it != files_.end()) return it->second ? &*it->second : nullptr;
        std::optional<FaceFile> found = finder_->find(family, bold, italic);
        auto& slot = files_[key];
        slot = found;
        return slot ? &*slot : nullptr;
    }

    // A face other than `primary` that has the character.
    const FaceFile* fallback_file(char32_t code_point, const std::string& primary, bool bold) {
        const auto key = std::make_pair(code_point, bold);
        if (auto it = fallback_files_.find(key); it != fallback_files_.end()) {
            return it->second ? &*it->second : nullptr;
        }
        auto& slot = fallback_files_[key];
        slot = finder_->fallback(code_point, primary, bold);
        return slot ? &*slot : nullptr;
    }

    const FaceUnits& units_of(const FaceFile& file) {
        const auto key = std::make_pair(file.path, file.index);
        if (auto it = units_.find(key); it != units_.end()) return it->second;
        FaceUnits units;
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.path.c_str(), file.index, &face) == 0) {
            units.upem = face->units_per_EM ? face->units_per_EM : 2048;
            units.hhea_ascent = face->ascender;
            units.hhea_descent = face->descender;
            units.line_gap = face->height - (face->ascender - face->descender);
            if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
                units.hhea_ascent = hhea->Ascender;
                units.hhea_descent = hhea->Descender;
                units.line_gap = hhea->Line_Gap;
            }
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
                units.win_ascent = os2->usWinAscent;
                units.win_descent = os2->usWinDescent;
                units.avg_char_width = os2->xAvgCharWidth;
            } else {
                units.win_ascent = units.hhea_ascent;
                units.win_descent = -units.hhea_descent;
            }
            if (units.avg_char_width == 0) units.avg_char_width = units.upem / 2;
            units.ok = units.win_ascent + units.win_descent > 0;
            FT_Done_Face(face);
        }
        return units_.emplace(key, units).first->second;
    }

    // lfHeight > 0 asks for the cell (ascent + descent), < 0 for the em.
    static long ppem_for(const FaceUnits& units, LONG height) {
        long long requested = height == 0 ? 16 : height;
        long ppem;
        if (requested < 0) {
            ppem = static_cast<long>(std::min<long long>(-requested, 4096));
        } else {
            const long h = static_cast<long>(std::min<long long>(requested, 4096));
            const long cell = units.win_ascent + units.win_descent;
            ppem = mul_div(units.upem, h, cell);
            // Rounding up may make the cell taller than asked; one size less then.
            if (ppem > 1 && mul_div(ppem, cell, units.upem) > h) --ppem;
        }
        // Sizes past what a screen can show only cost memory.
        return std::clamp(ppem, 1L, 1024L);
    }

    FT_Library library_ = nullptr;
    std::unique_ptr<FaceFinder> finder_ = FaceFinder::make();
    std::map<std::tuple<std::string, bool, bool>, std::optional<FaceFile>> files_;
    std::map<std::pair<std::string, int>, FaceUnits> units_;
    std::map<std::tuple<std::string, int, bool, long>, std::shared_ptr<SizedFont>> sized_;
    std::map<std::pair<char32_t, bool>, std::optional<FaceFile>> fallback_files_;
    std::map<std::tuple<std::string, int, bool, long>, std::unique_ptr<FtFont>> fallbacks_;
};

Engine& engine() {
    static Engine instance;
    return instance;
}

Glyph FtFont::render(char32_t code_point) {
    const FT_UInt index = FT_Get_Char_Index(face_, code_point);
    if (index == 0 && may_fall_back_ && wants_fallback(code_point)) {
        const bool bold = metrics_.weight > 550 || file_.synthetic_bold;
        if (SizedFont* other = engine_.fallback(code_point, file_.path, metrics_.ppem, bold)) {
            glyph_files_[code_point] = other->file();
            return other->glyph(code_point);
        }
    }
    return load_hinted_glyph(index);
}

// The outline hinted by the font's own instructions at this size (never a
// bitmap strike: the handheld's face has none, and the strikes' advances
// differ), its advance rounded to whole pixels, drawn in grey from the same
// hinted outline, so what is drawn is what is measured.
Glyph FtFont::load_hinted_glyph(FT_UInt index) {
    Glyph glyph;
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return glyph;
    FT_GlyphSlot slot = face_->glyph;
    if (file_.synthetic_bold) FT_GlyphSlot_Embolden(slot);
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    copy_bitmap(glyph);
    return glyph;
}

// The slot's grey bitmap as coverage 0..255, rows from the top.
void FtFont::copy_bitmap(Glyph& glyph) {
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * glyph.height, 0);
    for (int row = 0; row < glyph.height; ++row) {
        const unsigned char* source =
            bitmap.pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch
                              : bitmap.buffer + static_cast<std::ptrdiff_t>(glyph.height - 1 - row) * -bitmap.pitch;
        std::uint8_t* target = glyph.coverage.data() + static_cast<std::ptrdiff_t>(row) * glyph.width;
        for (int x = 0; x < glyph.width; ++x) {
            target[x] = source[x];
        }
    }
}

}  // namespace

std::shared_ptr<SizedFont> open_font(const LOGFONTW& font) { return engine().open(font); }

// The engine is a function's static: it is made once, and a caller that
// comes while it is being made waits for it.
void prepare_fonts() { static_cast<void>(engine()); }
}  // namespace device::gdi
