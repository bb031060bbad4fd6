// Draws the bot's face and writes the two avatar pictures beside it:
// avatar1.gif (480 x 240) and avatar2.gif (960 x 480). Each is two squares
// side by side: on the left the picture over white, on the right its mask,
// whose blue channel is the picture's coverage (0 background, 255 picture),
// with a feathered edge so that the face melts into what lies beneath it.
//
// Not part of the build; after a change, from the top of the tree:
//   c++ -std=c++20 -O2 data/make_avatars.cpp -lgif -o make_avatars && ./make_avatars data
//
// The face is drawn with signed distance functions in the coordinates of the
// 240-pixel square, so both sizes come from one drawing. The colours are
// reduced to one 256-entry palette: 32 blue levels for the mask, exact white,
// and the rest found by median cut over the picture's own pixels.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// ---- Shapes: distance to the edge, negative inside ----------------------

double circle(double x, double y, double cx, double cy, double radius) {
    return std::hypot(x - cx, y - cy) - radius;
}

double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    // Good enough near the edge for the small, round ellipses used here.
    const double k = std::hypot((x - cx) / rx, (y - cy) / ry);
    return (k - 1.0) * std::min(rx, ry);
}

double rounded_box(double x, double y, double cx, double cy, double half_w, double half_h, double radius) {
    const double qx = std::abs(x - cx) - half_w + radius;
    const double qy = std::abs(y - cy) - half_h + radius;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment(double x, double y, double ax, double ay, double bx, double by, double half_width) {
    const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const double t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
    return std::hypot(px - dx * t, py - dy * t) - half_width;
}

// An arc of a circle around (cx, cy) between two angles (radians, y down).
double arc(double x, double y, double cx, double cy, double radius, double from, double to, double half_width) {
    double angle = std::atan2(y - cy, x - cx);
    if (angle >= from && angle <= to) {
        return std::abs(std::hypot(x - cx, y - cy) - radius) - half_width;
    }
    const double a = std::hypot(x - (cx + radius * std::cos(from)), y - (cy + radius * std::sin(from)));
    const double b = std::hypot(x - (cx + radius * std::cos(to)), y - (cy + radius * std::sin(to)));
    return std::min(a, b) - half_width;
}

// ---- The face -------------------------------------------------------------

const Rgb kWhite{255, 255, 255};
const Rgb kHeadTop{196, 236, 232};
const Rgb kHeadBottom{138, 200, 204};
const Rgb kOutline{92, 146, 160};
const Rgb kPlate{240, 251, 252};
const Rgb kPlateShade{214, 236, 242};
const Rgb kEye{52, 66, 104};
const Rgb kEyeGlow{92, 120, 178};
const Rgb kCheek{255, 178, 190};
const Rgb kEar{186, 176, 228};
const Rgb kEarDark{146, 136, 196};
const Rgb kStick{150, 168, 188};
const Rgb kBall{255, 156, 136};
const Rgb kBallLight{255, 214, 196};

// The face is drawn 16 pixels lower than its coordinates say, so that the
// antenna ball sits below the waiting text that is written over the top of
// the picture.
constexpr double kDrop = 16;
constexpr double kHeadX = 120, kHeadY = 142, kHeadHalfW = 80, kHeadHalfH = 68, kHeadRadius = 44;

// Everything the mask covers.
double silhouette(double x, double y) {
    double d = rounded_box(x, y, kHeadX, kHeadY, kHeadHalfW, kHeadHalfH, kHeadRadius);
    d = std::min(d, rounded_box(x, y, 35, 142, 12, 22, 9));   // left ear
    d = std::min(d, rounded_box(x, y, 205, 142, 12, 22, 9));  // right ear
    d = std::min(d, segment(x, y, 120, 76, 120, 46, 3.2));    // antenna stick
    d = std::min(d, circle(x, y, 120, 38, 11));               // antenna ball
    return d;
}

// Paints `colour` over `base` where the distance `d` is inside, with an edge
// one output pixel wide (`pixel` is the size of an output pixel in base units).
Rgb layer(Rgb base, Rgb colour, double d, double pixel) { return mix(base, colour, clamp01(0.5 - d / pixel)); }

Rgb face_colour(double x, double y, double pixel) {
    Rgb c = kWhite;

    // Antenna behind the head, ears beside it.
    c = layer(c, kStick, segment(x, y, 120, 76, 120, 46, 3.2), pixel);
    c = layer(c, mix(kBall, kBallLight, clamp01((48 - y) / 18 - 0.2)), circle(x, y, 120, 38, 11), pixel);
    c = layer(c, kBallLight, circle(x, y, 116, 34, 3.5), pixel);
    for (double ex : {35.0, 205.0}) {
        c = layer(c, kEarDark, rounded_box(x, y, ex, 142, 12, 22, 9), pixel);
        c = layer(c, kEar, rounded_box(x, y, ex, 138, 9, 17, 7), pixel);
    }

    // The head: an outline, then a body lit from above.
    const double head = rounded_box(x, y, kHeadX, kHeadY, kHeadHalfW, kHeadHalfH, kHeadRadius);
    c = layer(c, kOutline, head, pixel);
    const double t = clamp01((y - (kHeadY - kHeadHalfH)) / (2 * kHeadHalfH));
    Rgb body = mix(kHeadTop, kHeadBottom, t * t);
    // A soft sheen at the upper left.
    body = mix(body, kWhite, 0.35 * clamp01(1.0 - std::hypot((x - 82) / 38, (y - 96) / 20)));
    c = layer(c, body, head + 2.6, pixel);

    // The face plate.
    const double plate = rounded_box(x, y, kHeadX, 150, 58, 42, 30);
    c = layer(c, mix(kPlate, kPlateShade, clamp01((y - 110) / 84)), plate, pixel);

    // Big eyes with a glow and two highlights each.
    for (double ex : {94.0, 146.0}) {
        c = layer(c, kEye, circle(x, y, ex, 142, 17), pixel);
        c = layer(c, mix(kEye, kEyeGlow, 0.9), circle(x, y, ex + 1, 146, 11), pixel);
        c = layer(c, kEye, circle(x, y, ex, 145, 7), pixel);
        c = layer(c, kWhite, circle(x, y, ex + 6, 135, 5.5), pixel);
        c = layer(c, kWhite, circle(x, y, ex - 6, 150, 2.5), pixel);
    }

    // Rosy cheeks and a small smile.
    c = layer(c, kCheek, ellipse(x, y, 70, 166, 9, 5.5), pixel);
    c = layer(c, kCheek, ellipse(x, y, 170, 166, 9, 5.5), pixel);
    constexpr double kPi = 3.14159265358979323846;
    c = layer(c, kEye, arc(x, y, 120, 160, 12, kPi * 0.22, kPi * 0.78, 2.2), pixel);
    return c;
}

// ---- Palette ----------------------------------------------------------------

struct Pixel {
    std::array<int, 3> c;
};

// Median cut: split the box with the widest channel at its median until
// `count` boxes exist; each box's mean is one palette colour.
std::vector<std::array<int, 3>> median_cut(std::vector<Pixel> pixels, std::size_t count) {
    struct Box {
        std::size_t begin, end;
    };
    std::vector<Box> boxes = {{0, pixels.size()}};
    auto spread = [&](const Box& box, int& channel) {
        int best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (std::size_t i = box.begin; i < box.end; ++i) {
                lo = std::min(lo, pixels[i].c[ch]);
                hi = std::max(hi, pixels[i].c[ch]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                channel = ch;
            }
        }
        return best;
    };
    while (boxes.size() < count) {
        // Split the box whose widest channel, weighted by its pixel count, is largest.
        std::size_t pick = boxes.size();
        double pick_score = 0;
        int pick_channel = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2) continue;
            int channel = 0;
            const int width = spread(boxes[i], channel);
            const double score = width * std::sqrt(static_cast<double>(boxes[i].end - boxes[i].begin));
            if (width > 0 && score > pick_score) {
                pick = i;
                pick_score = score;
                pick_channel = channel;
            }
        }
        if (pick == boxes.size()) break;
        Box box = boxes[pick];
        auto first = pixels.begin() + static_cast<std::ptrdiff_t>(box.begin);
        auto last = pixels.begin() + static_cast<std::ptrdiff_t>(box.end);
        auto middle = first + (last - first) / 2;
        std::nth_element(first, middle, last,
                         [&](const Pixel& a, const Pixel& b) { return a.c[pick_channel] < b.c[pick_channel]; });
        const std::size_t split = box.begin + static_cast<std::size_t>(middle - first);
        boxes[pick] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    std::vector<std::array<int, 3>> colours;
    for (const Box& box : boxes) {
        std::array<long, 3> sum{};
        for (std::size_t i = box.begin; i < box.end; ++i) {
            for (int ch = 0; ch < 3; ++ch) sum[ch] += pixels[i].c[ch];
        }
        const long n = static_cast<long>(box.end - box.begin);
        colours.push_back({static_cast<int>((sum[0] + n / 2) / n), static_cast<int>((sum[1] + n / 2) / n),
                           static_cast<int>((sum[2] + n / 2) / n)});
    }
    return colours;
}

constexpr int kMaskLevels = 32;

void write_avatar(const std::string& path, int scale) {
    const int side = 240 * scale;
    const int width = 2 * side;
    const double pixel = 1.0 / scale;  // one output pixel in base units
    // Coverage rises from 0 at the edge to 255 this far inside it.
    const double feather = 2.5;

    std::vector<Rgb> picture(static_cast<std::size_t>(side) * side);
    std::vector<double> coverage(picture.size());
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const double x = (px + 0.5) * pixel, y = (py + 0.5) * pixel - kDrop;
            picture[static_cast<std::size_t>(py) * side + px] = face_colour(x, y, pixel);
            const double inside = -silhouette(x, y);
            const double k = clamp01(inside / feather);
            coverage[static_cast<std::size_t>(py) * side + px] = k * k * (3 - 2 * k);
        }
    }

    // Palette: mask levels first, then white, then the picture's colours.
    std::vector<GifColorType> palette;
    for (int i = 0; i < kMaskLevels; ++i) {
        palette.push_back({0, 0, static_cast<GifByteType>((i * 255 + (kMaskLevels - 1) / 2) / (kMaskLevels - 1))});
    }
    const int white_index = static_cast<int>(palette.size());
    palette.push_back({255, 255, 255});

    auto rounded = [](const Rgb& c) {
        return Pixel{{static_cast<int>(std::lround(c.r)), static_cast<int>(std::lround(c.g)),
                      static_cast<int>(std::lround(c.b))}};
    };
    std::vector<Pixel> samples;
    for (const Rgb& c : picture) {
        const Pixel p = rounded(c);
        if (p.c != std::array<int, 3>{255, 255, 255}) samples.push_back(p);
    }
    for (const auto& c : median_cut(samples, 256 - palette.size())) {
        palette.push_back({static_cast<GifByteType>(c[0]), static_cast<GifByteType>(c[1]),
                           static_cast<GifByteType>(c[2])});
    }
    while (palette.size() < 256) palette.push_back({0, 0, 0});

    auto nearest = [&](const Pixel& p) {
        if (p.c == std::array<int, 3>{255, 255, 255}) return white_index;
        int best = white_index;
        long best_distance = 3L * 255 * 255 * 4;
        for (int i = white_index; i < static_cast<int>(palette.size()); ++i) {
            const long dr = p.c[0] - palette[i].Red, dg = p.c[1] - palette[i].Green, db = p.c[2] - palette[i].Blue;
            const long distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
            }
        }
        return best;
    };

    std::vector<GifPixelType> image(static_cast<std::size_t>(width) * side);
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const std::size_t at = static_cast<std::size_t>(py) * side + px;
            image[static_cast<std::size_t>(py) * width + px] = static_cast<GifPixelType>(nearest(rounded(picture[at])));
            const int level = static_cast<int>(std::lround(coverage[at] * (kMaskLevels - 1)));
            image[static_cast<std::size_t>(py) * width + side + px] = static_cast<GifPixelType>(level);
        }
    }

    std::vector<GifByteType> bytes;
    auto collect = [](GifFileType* file, const GifByteType* data, int length) {
        auto* out = static_cast<std::vector<GifByteType>*>(file->UserData);
        out->insert(out->end(), data, data + length);
        return length;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, collect, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), GifErrorString(error));
        std::exit(1);
    }
    ColorMapObject* map = GifMakeMapObject(256, palette.data());
    bool ok = EGifPutScreenDesc(gif, width, side, 8, white_index, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, side, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < side; ++y) {
        ok = EGifPutLine(gif, image.data() + static_cast<std::size_t>(y) * width, width) == GIF_OK;
    }
    GifFreeMapObject(map);
    std::ofstream file(path, std::ios::binary);
    if (EGifCloseFile(gif, &error) == GIF_ERROR || !ok ||
        !file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    write_avatar(folder + "/avatar1.gif", 1);
    write_avatar(folder + "/avatar2.gif", 2);
    return 0;
}
