// Reads two X window dumps (xwd) of the demo, before and after a key, writes
// the second as a PNG and checks that the typed text appeared where the demo
// draws it and the heading is drawn.
//
//   xwd_check before.xwd after.xwd after.png  tl tt tr tb  hl ht hr hb
//
// (tl, tt)-(tr, tb): the typed-text band, blank before and inked after;
// (hl, ht)-(hr, hb): the heading band, inked after. Exit 0 when both hold;
// an empty typed band (0 0 0 0) checks the heading alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "device/gdi/png.h"
#include "device/gdi/surface.h"

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};

std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

int shift_of(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// The ZPixmap, 32-bit TrueColor dump that xwd makes of a 24-bit X screen.
std::optional<Image> read_xwd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    if (format != 2 || bits_per_pixel != 32 || width <= 0 || height <= 0) return std::nullopt;
    const std::size_t data = header_size + std::size_t{colours} * 12;
    if (b.size() < data + std::size_t{bytes_per_line} * static_cast<std::size_t>(height)) return std::nullopt;
    Image image{width, height, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = data + std::size_t{bytes_per_line} * static_cast<std::size_t>(y) +
                                   4 * static_cast<std::size_t>(x);
            const std::uint32_t v = byte_order == 0 ? (std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
                                                       (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24))
                                                    : be32(b, at);
            std::uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | (((v & masks[c]) >> shift_of(masks[c])) & 0xFF);
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                rgb;
        }
    return image;
}

// Pixels clearly darker than the white background: text.
int inked(const Image& image, int l, int t, int r, int b) {
    int count = 0;
    for (int y = std::max(0, t); y < std::min(image.height, b); ++y)
        for (int x = std::max(0, l); x < std::min(image.width, r); ++x) {
            const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                                 static_cast<std::size_t>(x)];
            count += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 160;
        }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 12) {
        std::fprintf(stderr, "usage: xwd_check before.xwd after.xwd after.png tl tt tr tb hl ht hr hb\n");
        return 2;
    }
    const auto before = read_xwd(argv[1]);
    const auto after = read_xwd(argv[2]);
    if (!before || !after) {
        std::fprintf(stderr, "xwd_check: cannot read the dumps (32-bit ZPixmap expected)\n");
        return 1;
    }
    int v[8];
    for (int i = 0; i < 8; ++i) v[i] = std::atoi(argv[4 + i]);

    HBITMAP bitmap = device::gdi::create_device_bitmap(after->width, after->height);
    const auto view = device::gdi::pixels_of(bitmap);
    for (int y = 0; y < after->height; ++y)
        for (int x = 0; x < after->width; ++x)
            view.row(y)[x] = after->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(after->width) +
                                           static_cast<std::size_t>(x)];
    const bool written = device::gdi::write_png(bitmap, argv[3]);
    device::gdi::destroy_device_bitmap(bitmap);

    const int typed_before = inked(*before, v[0], v[1], v[2], v[3]);
    const int typed_after = inked(*after, v[0], v[1], v[2], v[3]);
    const int heading = inked(*after, v[4], v[5], v[6], v[7]);
    std::printf("window %dx%d; typed band ink before %d, after %d; heading ink %d; png %s\n", after->width,
                after->height, typed_before, typed_after, heading, written ? "written" : "NOT written");
    // An empty typed band checks the heading alone (the frame before typing).
    const bool typed_ok = v[0] >= v[2] || (typed_before == 0 && typed_after >= 20);
    const bool ok = written && typed_ok && heading >= 50;
    return ok ? 0 : 1;
}
