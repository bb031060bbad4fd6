/*
 * Reads an X window dump into an image of packed RGB pixels and writes such an image out as a PNG.
 * The reader takes the layout from the header, then reduces each pixel to 8 bits a channel through
 * the colour masks. The writer copies the pixels into a device bitmap, which the PNG encoder
 * takes.
 */
#include "device/demo/xwd.h"

#include <fstream>
#include <iterator>

#include "device/gdi/png.h"
#include "device/gdi/surface.h"

namespace device::xwd {
namespace {

// Reads four bytes, highest first; the caller must make sure that `at` + 3 lies inside the data.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

int shift_of(std::uint32_t mask) {
    int s = 0;
    // A mask of 0xFF00 gives 8. A zero mask has no set bit to find, so it ends the loop at once
    // and gives 0.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

std::optional<Image> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives no bytes and ends here too. The header fields read below
    // reach up to byte 79.
    if (b.size() < 100) return std::nullopt;
    const std::uint32_t header_size = be32(b, 0);
    const std::uint32_t format = be32(b, 8);
    const int width = static_cast<int>(be32(b, 16));
    const int height = static_cast<int>(be32(b, 20));
    const std::uint32_t byte_order = be32(b, 28);
    const std::uint32_t bits_per_pixel = be32(b, 44);
    const std::uint32_t bytes_per_line = be32(b, 48);
    const std::uint32_t masks[3] = {be32(b, 56), be32(b, 60), be32(b, 64)};
    const std::uint32_t colours = be32(b, 76);
    // A width or height above 0x7FFFFFFF has turned negative in the cast and is refused together
    // with zero.
    if (format != 2 || bits_per_pixel != 32 || width <= 0 || height <= 0) return std::nullopt;
    // The pixels follow the header and a colour table of 12 bytes an entry: a header of 100 bytes
    // and 256 colours put them at 3172.
    const std::size_t data = header_size + std::size_t{colours} * 12;
    if (b.size() < data + std::size_t{bytes_per_line} * static_cast<std::size_t>(height)) return std::nullopt;
    Image image{width, height, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows start `bytes_per_line` apart, which can be more than the width times 4 when
            // they are padded.
            const std::size_t at = data + std::size_t{bytes_per_line} * static_cast<std::size_t>(y) +
                                   4 * static_cast<std::size_t>(x);
            const std::uint32_t v = byte_order == 0 ? (std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
                                                       (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24))
                                                    : be32(b, at);
            std::uint32_t rgb = 0;
            // Appends one channel a round, the first mask's ending up on top: masks 0xFF0000,
            // 0xFF00 and 0xFF turn 0x00123456 into 0x12, 0x1234, then 0x123456.
            for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | (((v & masks[c]) >> shift_of(masks[c])) & 0xFF);
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                rgb;
        }
    return image;
}

bool write_png(const Image& image, const std::string& path) {
    HBITMAP bitmap = device::gdi::create_device_bitmap(image.width, image.height);
    const auto view = device::gdi::pixels_of(bitmap);
    if (!view) return false;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) view.row(y)[x] = image.at(x, y);
    const bool written = device::gdi::write_png(bitmap, path);
    device::gdi::destroy_device_bitmap(bitmap);
    return written;
}

}  // namespace device::xwd
