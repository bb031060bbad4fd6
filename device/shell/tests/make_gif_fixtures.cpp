// Writes the small GIF files that image_test.cpp reads, with giflib's encoder,
// into the folder given as the only argument (device/shell/tests/testdata):
//   make_gif_fixtures device/shell/tests/testdata
// The damaged files are made from sound ones by cutting or patching bytes, so
// each shows exactly one fault. Every colour used is listed in image_test.cpp.
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Colour {
    std::uint8_t r, g, b;
};

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using Map = std::unique_ptr<ColorMapObject, MapDeleter>;

Map make_map(const std::vector<Colour>& colours) {
    std::vector<GifColorType> entries;
    for (const Colour& c : colours) {
        entries.push_back({c.r, c.g, c.b});
    }
    return Map(GifMakeMapObject(static_cast<int>(entries.size()), entries.data()));
}

int write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    std::vector<Colour> local;      // empty: the global palette
    int transparent = -1;           // -1: no graphic control block
    std::vector<std::uint8_t> rows;  // width * height indices, rows from the top
};

struct Gif {
    int width = 0, height = 0;
    int background = 0;
    std::vector<Colour> global;  // empty: no global palette
    std::vector<Frame> frames;
};

void check(int result, const char* what) {
    if (result == GIF_ERROR) {
        std::fprintf(stderr, "giflib failed: %s\n", what);
        std::exit(1);
    }
}

Bytes encode(const Gif& picture) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_to_vector, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "EGifOpen: %s\n", GifErrorString(error));
        std::exit(1);
    }
    EGifSetGifVersion(gif, true);
    Map global = picture.global.empty() ? nullptr : make_map(picture.global);
    check(EGifPutScreenDesc(gif, picture.width, picture.height, 8, picture.background, global.get()), "screen");
    for (const Frame& frame : picture.frames) {
        if (frame.transparent >= 0) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
            GifByteType block[4];
            EGifGCBToExtension(&control, block);
            check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block), "control block");
        }
        Map local = frame.local.empty() ? nullptr : make_map(frame.local);
        check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local.get()),
              "image");
        std::vector<int> order;
        if (frame.interlace) {
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = start[pass]; y < frame.height; y += step[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < frame.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> line(frame.rows.begin() + y * frame.width,
                                           frame.rows.begin() + (y + 1) * frame.width);
            check(EGifPutLine(gif, line.data(), frame.width), "line");
        }
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        std::fprintf(stderr, "EGifCloseFile: %s\n", GifErrorString(error));
        std::exit(1);
    }
    return out;
}

// The palette most fixtures share: index 0 red, 1 green, 2 blue, 3 white.
const std::vector<Colour> kBasic = {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}, {0xFF, 0xFF, 0xFF}};

Frame full_frame(int width, int height, std::vector<std::uint8_t> rows) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rows = std::move(rows);
    return frame;
}

// 4 x 3, every index of the basic palette.
Gif plain() {
    return {4, 3, 3, kBasic, {full_frame(4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1})}};
}

void save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream file(folder / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <testdata folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];

    save(folder, "plain.gif", encode(plain()));

    {  // 2 x 11: row y has index y, so a row out of place shows by its colour.
        std::vector<Colour> ramp;
        for (int i = 0; i < 16; ++i) ramp.push_back({static_cast<std::uint8_t>(i * 16), 0x80, 0x10});
        Frame frame = full_frame(2, 11, {});
        for (int y = 0; y < 11; ++y) frame.rows.insert(frame.rows.end(), 2, static_cast<std::uint8_t>(y));
        frame.interlace = true;
        save(folder, "interlaced.gif", encode({2, 11, 0, ramp, {frame}}));
    }
    {  // The image's own palette replaces the global one.
        Frame frame = full_frame(2, 2, {0, 1, 2, 3});
        frame.local = {{0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}, {0x70, 0x80, 0x90}, {0xA0, 0xB0, 0xC0}};
        save(folder, "local_palette.gif", encode({2, 2, 0, kBasic, {frame}}));
    }
    {  // Index 2 is transparent; the background is index 1 (green).
        Frame frame = full_frame(3, 2, {0, 2, 3, 2, 2, 0});
        frame.transparent = 2;
        save(folder, "transparent.gif", encode({3, 2, 1, kBasic, {frame}}));
    }
    {  // A 2 x 2 image at (2, 1) on a 5 x 4 canvas of white (index 3).
        Frame frame = full_frame(2, 2, {0, 1, 2, 0});
        frame.left = 2;
        frame.top = 1;
        save(folder, "offset.gif", encode({5, 4, 3, kBasic, {frame}}));
    }
    {  // A 3 x 3 image at (2, 2) on a 4 x 4 canvas: only its top-left 2 x 2 shows.
        Frame frame = full_frame(3, 3, {0, 1, 2, 1, 2, 0, 2, 0, 1});
        frame.left = 2;
        frame.top = 2;
        save(folder, "overhanging.gif", encode({4, 4, 3, kBasic, {frame}}));
    }
    {  // No global palette at all: the canvas is black around the image.
        Frame frame = full_frame(1, 1, {1});
        frame.left = 1;
        frame.local = kBasic;
        save(folder, "no_global_palette.gif", encode({3, 1, 2, {}, {frame}}));
    }
    {  // The background index 9 lies past the 4-colour palette.
        Frame frame = full_frame(1, 1, {2});
        save(folder, "background_past_palette.gif", encode({2, 1, 9, kBasic, {frame}}));
    }
    {  // An animation: red, then green.
        const Gif two{2, 2, 3, kBasic, {full_frame(2, 2, {0, 0, 0, 0}), full_frame(2, 2, {1, 1, 1, 1})}};
        const Bytes bytes = encode(two);
        save(folder, "two_frames.gif", bytes);
        // Cut inside the second image: the first one is whole.
        save(folder, "second_frame_cut.gif", Bytes(bytes.begin(), bytes.end() - 6));
    }
    {  // Written with 4 colours, then the palette cut to its first 2 (red,
       // green); the image data still holds indices 2 and 3.
        Bytes bytes = encode({4, 1, 0, kBasic, {full_frame(4, 1, {0, 1, 2, 3})}});
        const std::size_t palette = 13;  // after the header and screen descriptor
        bytes[10] = static_cast<std::uint8_t>((bytes[10] & ~0x07) | 0x00);
        bytes.erase(bytes.begin() + palette + 2 * 3, bytes.begin() + palette + 4 * 3);
        save(folder, "index_past_palette.gif", bytes);
    }
    {
        const Bytes bytes = encode(plain());
        // The header, screen and palette only: the image's data is missing.
        save(folder, "truncated.gif", Bytes(bytes.begin(), bytes.begin() + 30));
        // A file that ends in the middle of the image data.
        save(folder, "truncated_data.gif", Bytes(bytes.begin(), bytes.end() - 4));
    }
    {  // A header and a trailer, no image.
        const Bytes bytes = encode({2, 2, 0, kBasic, {}});
        save(folder, "no_image.gif", bytes);
    }
    {  // Canvas sides at the limit and one past it; the image is 1 x 1.
        save(folder, "canvas_4096.gif", encode({4096, 1, 3, kBasic, {full_frame(1, 1, {0})}}));
        save(folder, "canvas_4097.gif", encode({4097, 1, 3, kBasic, {full_frame(1, 1, {0})}}));
        save(folder, "canvas_65535.gif", encode({1, 65535, 3, kBasic, {full_frame(1, 1, {0})}}));
    }
    {
        const char text[] = "This is not a picture, only some words in a file.\n";
        save(folder, "garbage.gif", Bytes(text, text + sizeof text - 1));
        // The right signature, then nonsense.
        Bytes bytes = {'G', 'I', 'F', '8', '9', 'a'};
        for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        save(folder, "bad_after_signature.gif", bytes);
        save(folder, "empty.gif", {});
    }
    return 0;
}
