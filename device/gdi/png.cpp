/*
 * Converts a live bitmap to an RGB PNG with libpng, one row at a time. The pixel view comes first,
 * so a bitmap without pixels creates no file. Errors raised inside libpng come back through
 * setjmp, where the file is closed and then removed.
 */
#include "device/gdi/png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "device/gdi/surface.h"

namespace device::gdi {
namespace {

// Lets unique_ptr close the file on each way out. The pointer skips its deleter when null, so a
// failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool write_png(HBITMAP bitmap, const std::string& path) {
    const PixelView view = pixels_of(bitmap);
    if (!view) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        file.reset();
        std::remove(path.c_str());
        return false;
    }
    // The row buffer lives outside the jump target so that a libpng error
    // does not skip its destructor.
    std::vector<png_byte> row(static_cast<std::size_t>(view.width) * 3);
    // The first pass returns 0 and goes on; a libpng error in a call below lands here again with a
    // nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.reset();
        std::remove(path.c_str());
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(view.width), static_cast<png_uint_32>(view.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < view.height; ++y) {
        const std::uint32_t* pixels = view.row(y);
        for (int x = 0; x < view.width; ++x) {
            // The cast keeps the low byte, so 0x112233 is stored as 11, 22, 33.
            row[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(pixels[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file.get()) == 0;
}

}  // namespace device::gdi
