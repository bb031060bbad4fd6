// Inside device/gdi: which font file serves a face name, and which file has
// a character the face lacks. The desktop build asks fontconfig
// (font_finder_fontconfig.cpp); the web build, whose page has no font
// configuration, serves the files the program ships (font_finder_files.cpp).
// The build links one of them.
//
// Owner: the font engine (font_engine.cpp) owns the one finder and caches
// its answers. Threads: as the engine, under the gdi table's lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace device::gdi {

struct FaceFile {
    std::string path;
    int index = 0;                // the face's index in its file
    bool synthetic_bold = false;  // bold asked, but the file's face is not
};

class FaceFinder {
public:
    // The build's finder.
    static std::unique_ptr<FaceFinder> make();
    virtual ~FaceFinder() = default;

    // The file for `family` (lower case; "sans-serif" for no name) in the
    // weight and slant asked for, or the nearest the finder has.
    virtual std::optional<FaceFile> find(const std::string& family, bool bold, bool italic) = 0;
    // A file other than `primary` whose face has `code_point`, best first.
    virtual std::optional<FaceFile> fallback(char32_t code_point, const std::string& primary, bool bold) = 0;
};

}  // namespace device::gdi
