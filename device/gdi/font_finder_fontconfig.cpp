// Faces by name through fontconfig: the desktop build's finder. The only
// file of the device that includes fontconfig.
#include <fontconfig/fontconfig.h>

#include <filesystem>

#include "device/gdi/font_finder.h"

namespace device::gdi {
namespace {

class FontconfigFinder final : public FaceFinder {
public:
    FontconfigFinder() {
        config_ = FcInitLoadConfigAndFonts();
        if (config_) {
            // Debian's fonts-wine keeps its Tahoma-metric faces outside the
            // system font path; the program may ship faces of its own.
            add_font_dir("/usr/share/wine/fonts");
            std::error_code error;
            auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
            if (!error) add_font_dir(exe.parent_path() / "fonts");
        }
    }
    ~FontconfigFinder() override {
        for (FcFontSet* fonts : fallback_order_) {
            if (fonts) FcFontSetDestroy(fonts);
        }
        if (config_) FcConfigDestroy(config_);
    }
    FontconfigFinder(const FontconfigFinder&) = delete;
    FontconfigFinder& operator=(const FontconfigFinder&) = delete;

    std::optional<FaceFile> find(const std::string& family, bool bold, bool italic) override {
        std::optional<FaceFile> found;
        if (!config_) return found;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // Two weights only: the device's rule (above 550 is bold) rather
        // than fontconfig's nearest-weight choice, which may pick a light face.
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config_, pattern, &result);
        if (match) {
            FcChar8* path = nullptr;
            int index = 0;
            int weight = FC_WEIGHT_REGULAR;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
                found = FaceFile{reinterpret_cast<const char*>(path), index, bold && weight < FC_WEIGHT_DEMIBOLD};
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
        return found;
    }

    // The first of fontconfig's sans faces, best first, whose character set
    // has the character; an outline face other than the primary one.
    std::optional<FaceFile> fallback(char32_t code_point, const std::string& primary, bool bold) override {
        std::optional<FaceFile> found;
        FcFontSet* fonts = fallback_order(bold);
        for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcCharSet* charset = nullptr;
            FcChar8* path = nullptr;
            FcBool scalable = FcFalse;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, code_point)) {
                continue;
            }
            // Colour-only faces (emoji strikes) have nothing to draw in grey.
            if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
            if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path) continue;
            int index = 0;
            int weight = FC_WEIGHT_REGULAR;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FaceFile candidate{reinterpret_cast<const char*>(path), index, bold && weight < FC_WEIGHT_DEMIBOLD};
            if (candidate.path != primary) found = candidate;
        }
        return found;
    }

private:
    void add_font_dir(const std::filesystem::path& dir) {
        // fontconfig accepts a folder that does not exist; look first.
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) return;
        FcConfigAppFontAddDir(config_, reinterpret_cast<const FcChar8*>(dir.c_str()));
    }

    // Every installed face, the sans faces of the weight first; sorted once.
    FcFontSet* fallback_order(bool bold) {
        FcFontSet*& fonts = fallback_order_[bold ? 1 : 0];
        if (fonts || !config_) return fonts;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        fonts = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        return fonts;
    }

    FcConfig* config_ = nullptr;
    FcFontSet* fallback_order_[2] = {nullptr, nullptr};  // regular, bold
};

}  // namespace

std::unique_ptr<FaceFinder> FaceFinder::make() { return std::make_unique<FontconfigFinder>(); }

}  // namespace device::gdi
