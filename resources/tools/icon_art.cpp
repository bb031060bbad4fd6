/*
 * Draws the icon from geometric shapes and packs it as an .ico file or as plain RGBA pixels. A
 * point of the unit square is classified by part_at, and shade_at averages a grid of such points
 * into one pixel. Both outputs rest on shade_at: make_image reduces its result to a palette index
 * and a one-bit mask, while draw_icon_rgba keeps the full colour and the coverage as alpha. No
 * state is kept between calls, so the same size gives the same picture in both.
 */
#include "resources/tools/icon_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A point or an offset in fractions of the icon's side, with x to the right and y downwards from
// the top left corner.
struct Vec {
    double x;
    double y;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// Signed distances, negative inside; all in units of the icon's side.
double rounded_rect(Vec p, Vec lo, Vec hi, double radius) {
    const Vec centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
    const Vec half{(hi.x - lo.x) / 2 - radius, (hi.y - lo.y) / 2 - radius};
    // By symmetry one quadrant is enough: q is how far p lies beyond the rectangle shrunk by the
    // radius. For the bubble's body, half is (0.28, 0.14), and the top edge point (0.5, 0.10)
    // gives q = (-0.28, 0.16) and so a distance of 0.16 - 0.16 = 0.
    const Vec q{std::abs(p.x - centre.x) - half.x, std::abs(p.y - centre.y) - half.y};
    const Vec outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
    return std::sqrt(dot(outside, outside)) + std::min(std::max(q.x, q.y), 0.0) - radius;
}

double triangle(Vec p, Vec a, Vec b, Vec c) {
    const std::array<Vec, 3> corner{a, b, c};
    // Lets the corners come in either winding order: the sign turns the side test below so that a
    // positive product means inside.
    const double orientation = cross(b - a, c - a) < 0 ? -1.0 : 1.0;
    double nearest = 1e9;
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        const Vec e = corner[(i + 1) % 3] - corner[i];
        const Vec v = p - corner[i];
        // Clamping keeps the nearest point on the edge itself and not on the endless line through
        // it. The division needs a and b, b and c, and c and a to be distinct points.
        const Vec off = v - e * std::clamp(dot(v, e) / dot(e, e), 0.0, 1.0);
        // Squared distances are compared, and the root is taken once at the end.
        nearest = std::min(nearest, dot(off, off));
        if (orientation * cross(e, v) < 0) inside = false;
    }
    return inside ? -std::sqrt(nearest) : std::sqrt(nearest);
}

double circle(Vec p, Vec centre, double radius) { return std::sqrt(dot(p - centre, p - centre)) - radius; }

enum class Part { Outside, Outline, Fill, Dot };

// The smaller of two signed distances is the distance to the union of the shapes. The tail starts
// at y = 0.60, well inside the body that ends at 0.70, so its top edge draws no line across the
// bubble. The outline is taken from the inside, so its thickness does not change the silhouette.
Part part_at(Vec p, double outline) {
    const double bubble = std::min(rounded_rect(p, {0.06, 0.10}, {0.94, 0.70}, 0.16),
                                   triangle(p, {0.20, 0.60}, {0.44, 0.60}, {0.14, 0.92}));
    if (bubble > 0) return Part::Outside;
    if (bubble > -outline) return Part::Outline;
    for (double x : {0.30, 0.50, 0.70}) {
        if (circle(p, {x, 0.40}, 0.075) <= 0) return Part::Dot;
    }
    return Part::Fill;
}

struct Rgb {
    int r;
    int g;
    int b;
};

constexpr Rgb kOutline{24, 60, 130};
constexpr Rgb kFill{64, 132, 224};
constexpr Rgb kDot{255, 255, 255};

// A 6 × 6 × 6 colour cube and a 40-step grey ramp: 256 entries.
std::vector<Rgb> make_palette() {
    std::vector<Rgb> palette;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) palette.push_back({r * 51, g * 51, b * 51});
    // Greys from 6 to 240. Black and white are already in the cube, at index 0 and 215.
    for (int i = 0; i < 40; ++i) palette.push_back({(i + 1) * 6, (i + 1) * 6, (i + 1) * 6});
    return palette;
}

// Picks the smallest squared distance in RGB; on a tie the lower index wins. The outline colour
// (24, 60, 130) becomes (0, 51, 153), index 0 * 36 + 1 * 6 + 3 = 9. The index is returned in one
// byte, so the palette must not exceed 256 entries.
std::uint8_t nearest(const std::vector<Rgb>& palette, Rgb c) {
    int best = 0;
    int best_distance = 1 << 30;
    for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
        const int dr = palette[i].r - c.r;
        const int dg = palette[i].g - c.g;
        const int db = palette[i].b - c.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// Low byte first, as the icon format stores its numbers.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One pixel of the drawing at `size` pixels square: the mean colour of the
// samples the bubble covers, and how many of them it covers.
struct Shade {
    Rgb colour;
    int covered;
};
constexpr int kSamples = 4;  // per axis, for smooth edges

// The outline is 1 pixel at 16, 3 at 48 and 4 at 64; below 16 it stays at 1 pixel.
Shade shade_at(int size, int x, int y) {
    // The outline is a whole number of pixels at every size, so that each
    // size is drawn sharp rather than scaled from another.
    const double outline = std::max(1.0, size / 16.0) / size;
    int covered = 0;
    Rgb sum{0, 0, 0};
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            // Samples sit at the centres of a 4 by 4 grid in the pixel, at 0.125, 0.375, 0.625 and
            // 0.875 of its width and height.
            const Vec p{(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size};
            const Part part = part_at(p, outline);
            // Outside samples count towards neither the sum nor the divisor, so edge pixels keep
            // the bubble's colour and do not darken; the coverage alone tells how transparent they
            // are.
            if (part == Part::Outside) continue;
            const Rgb c = part == Part::Outline ? kOutline : part == Part::Fill ? kFill : kDot;
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
            ++covered;
        }
    }
    if (covered == 0) return {{0, 0, 0}, 0};
    return {{sum.r / covered, sum.g / covered, sum.b / covered}, covered};
}

// One icon image: a BITMAPINFOHEADER whose height counts the colour rows and
// the mask rows, the palette, the colour rows and the mask rows, bottom-up.
std::vector<std::uint8_t> make_image(int size, const std::vector<Rgb>& palette) {
    std::vector<std::uint8_t> colour(static_cast<std::size_t>(size) * size);
    std::vector<bool> opaque(colour.size());
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Shade shade = shade_at(size, x, y);
            const std::size_t at = static_cast<std::size_t>(y) * size + x;
            // 8 of the 16 samples make a pixel opaque, 7 do not. Transparent pixels get index 0,
            // black, because icons are drawn by combining the colour with the background by XOR,
            // and another colour would show there.
            opaque[at] = shade.covered * 2 >= kSamples * kSamples;
            colour[at] = opaque[at] ? nearest(palette, shade.colour) : 0;
        }
    }

    // Mask rows are padded to 4 bytes. Colour rows are written without padding, so size must be a
    // multiple of 4.
    const int mask_stride = (size + 31) / 32 * 4;
    const auto colour_bytes = static_cast<std::uint32_t>(size * size);
    const auto mask_bytes = static_cast<std::uint32_t>(mask_stride * size);
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);  // planes
    put16(out, 8);  // bits per pixel
    put32(out, 0);  // no compression
    put32(out, colour_bytes + mask_bytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, 256);  // palette entries
    put32(out, 0);
    // Palette entries are stored as blue, green, red and a zero byte.
    for (const Rgb& c : palette) {
        out.push_back(static_cast<std::uint8_t>(c.b));
        out.push_back(static_cast<std::uint8_t>(c.g));
        out.push_back(static_cast<std::uint8_t>(c.r));
        out.push_back(0);
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) out.push_back(colour[static_cast<std::size_t>(y) * size + x]);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(mask_stride), 0);
        for (int x = 0; x < size; ++x) {
            // A set bit means transparent, and the leftmost pixel is the highest bit: x = 10 sets
            // 0x20 in byte 1.
            if (!opaque[static_cast<std::size_t>(y) * size + x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> make_icon_file() {
    const std::vector<Rgb> palette = make_palette();
    const std::array<int, 3> sizes{16, 32, 64};
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : sizes) images.push_back(make_image(size, palette));

    std::vector<std::uint8_t> file;
    put16(file, 0);
    put16(file, 1);  // an icon, not a cursor
    put16(file, static_cast<unsigned>(images.size()));
    // The first image follows the 6-byte header and three 16-byte entries, at 54. The 16-pixel
    // image takes 1384 bytes, so the second starts at 1438.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<std::uint8_t>(sizes[i]));
        file.push_back(static_cast<std::uint8_t>(sizes[i]));
        file.push_back(0);  // 256 colours are written as 0
        file.push_back(0);
        put16(file, 1);
        put16(file, 8);
        put32(file, static_cast<std::uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Must keep the order of the directory loop, whose offsets assume it.
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

    return file;
}

std::vector<std::uint8_t> draw_icon_rgba(int size) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Shade shade = shade_at(size, x, y);
            pixels.push_back(static_cast<std::uint8_t>(shade.colour.r));
            pixels.push_back(static_cast<std::uint8_t>(shade.colour.g));
            pixels.push_back(static_cast<std::uint8_t>(shade.colour.b));
            // Scales 0 to 16 covered samples to alpha 0 to 255. The colour is not multiplied by
            // it.
            pixels.push_back(static_cast<std::uint8_t>(shade.covered * 255 / (kSamples * kSamples)));
        }
    }
    return pixels;
}
