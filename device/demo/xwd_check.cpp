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
#include <algorithm>

#include "device/demo/xwd.h"

namespace {

// Pixels clearly darker than the white background: text.
int inked(const device::xwd::Image& image, int l, int t, int r, int b) {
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
    const auto before = device::xwd::read(argv[1]);
    const auto after = device::xwd::read(argv[2]);
    if (!before || !after) {
        std::fprintf(stderr, "xwd_check: cannot read the dumps (32-bit ZPixmap expected)\n");
        return 1;
    }
    int v[8];
    for (int i = 0; i < 8; ++i) v[i] = std::atoi(argv[4 + i]);

    const bool written = device::xwd::write_png(*after, argv[3]);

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
