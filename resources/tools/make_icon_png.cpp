// Writes the desktop's icons of the program (resources/tools/icon_art.h):
// one PNG per size, in the icon theme's layout under OUTPUT_DIR.
//
//   varn_make_icon_png OUTPUT_DIR     writes OUTPUT_DIR/<n>x<n>/apps/varn-engine.png
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/tools/icon_art.h"

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

// Expects size * size * 4 bytes, rows from the top. Returns false if opening, encoding or closing
// fails; a partly written file is left in place.
bool write_png(const std::string& path, int size, const std::vector<std::uint8_t>& rgba) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // On an error libpng jumps back here and setjmp returns nonzero, so the writing block is
    // skipped and the cleanup below still runs.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, out);
        png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < size; ++y) {
            png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * size * 4);
        }
        png_write_end(png, nullptr);
    }
    // Either pointer may be null when its creation failed, so its address is passed only if it
    // exists.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The close comes first so that it happens even when ok is false, and data that fails to reach
    // the disk at this point counts as a failure.
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argc > 0 ? argv[0] : "varn_make_icon_png");
        return 2;
    }
    for (const int size : kSizes) {
        const std::filesystem::path folder =
            std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        // With an error code the call reports failure here instead of throwing; a folder that
        // already exists is no error.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string path = (folder / "varn-engine.png").string();
        if (error || !write_png(path, size, draw_icon_rgba(size))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
