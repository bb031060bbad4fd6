// The GIF loader against small files made by make_gif_fixtures.cpp: every
// pixel of each decoded picture, the files it must refuse, and the bitmap that
// SHLoadImageFile hands to the drawing calls.
#include "device/shell/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "device/core/files.h"
#include "device/gdi/gdi.h"
#include "device/testing/canvas.h"
#include "device/testing/read_file.h"

namespace {

using device::testing::Canvas;
using device::testing::Grid;
using device::shell::decode_gif;
using device::shell::Picture;

constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, o = 0x000000;

std::string fixture(const std::string& name) { return std::string(VARN_TESTDATA) + "/" + name; }

std::vector<std::uint8_t> read_fixture(const std::string& name) {
    EXPECT_TRUE(std::filesystem::exists(fixture(name))) << name;
    const std::string file = device::testing::read_file(fixture(name));
    return {file.begin(), file.end()};
}

std::optional<Picture> decode_fixture(const std::string& name) { return decode_gif(read_fixture(name)); }

std::u16string device_fixture(const std::string& name) { return device::device_path(fixture(name)); }

struct Expected {
    const char* file;
    int width;
    int height;
    Grid pixels;  // rows from the top
};

Grid interlaced_rows() {
    Grid rows;
    for (std::uint32_t y = 0; y < 11; ++y) {
        const std::uint32_t colour = (y * 16) << 16 | 0x80 << 8 | 0x10;
        rows.insert(rows.end(), {colour, colour});
    }
    return rows;
}

// Every fixture that decodes, with its picture.
std::vector<Expected> sound_files() {
    return {
        {"plain.gif", 4, 3, {R, G, B, W, W, B, G, R, R, R, G, G}},
        // Stored in four passes; decoded rows must come out in display order.
        {"interlaced.gif", 2, 11, interlaced_rows()},
        {"local_palette.gif", 2, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0}},
        // Index 2 is transparent: those pixels keep the green background.
        {"transparent.gif", 3, 2, {R, G, W, G, G, R}},
        {"offset.gif", 5, 4, {W, W, W, W, W, W, W, R, G, W, W, W, B, R, W, W, W, W, W, W}},
        // Only the part of the image that lies on the canvas is drawn.
        {"overhanging.gif", 4, 4, {W, W, W, W, W, W, W, W, W, W, R, G, W, W, G, B}},
        {"no_global_palette.gif", 3, 1, {o, G, o}},
        {"background_past_palette.gif", 2, 1, {B, o}},
        {"two_frames.gif", 2, 2, {R, R, R, R}},
        // Damage after the first image is never read.
        {"second_frame_cut.gif", 2, 2, {R, R, R, R}},
        // Indices 2 and 3 have no colour in the 2-entry palette: canvas (red).
        // Masking them to the palette's size would make the last pixel green.
        {"index_past_palette.gif", 4, 1, {R, G, R, R}},
    };
}

TEST(DecodeGif, ComposesTheFirstImageOntoItsCanvas) {
    for (const Expected& want : sound_files()) {
        SCOPED_TRACE(want.file);
        const std::optional<Picture> picture = decode_fixture(want.file);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, want.width);
        EXPECT_EQ(picture->height, want.height);
        EXPECT_EQ(picture->pixels, want.pixels);
    }
}

TEST(DecodeGif, AcceptsACanvasSideOfTheLimitExactly) {
    const std::optional<Picture> picture = decode_fixture("canvas_4096.gif");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, device::shell::kMaxGifSide);
    EXPECT_EQ(picture->height, 1);
    EXPECT_EQ(picture->at(0, 0), R);
    EXPECT_EQ(picture->at(4095, 0), W);
}

TEST(DecodeGif, RefusesDamagedForeignAndOversizedFiles) {
    const char* const files[] = {
        "empty.gif",
        "garbage.gif",
        "bad_after_signature.gif",
        "truncated.gif",       // ends inside the image descriptor
        "truncated_data.gif",  // ends inside the image data
        "no_image.gif",
        "canvas_4097.gif",
        "canvas_65535.gif",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(decode_fixture(file).has_value());
        EXPECT_EQ(device::shell::decode_gif_bitmap(read_fixture(file)), nullptr);
    }
}

TEST(DecodeGif, RefusesEveryCutOfASoundFile) {
    const std::vector<std::uint8_t> whole = read_fixture("offset.gif");
    ASSERT_TRUE(decode_gif(whole).has_value());
    // Up to the block terminator every byte is needed; only the trailer may go.
    for (std::size_t size = 0; size + 1 < whole.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(decode_gif(std::span(whole.data(), size)).has_value());
    }
    EXPECT_TRUE(decode_gif(std::span(whole.data(), whole.size() - 1)).has_value());
}

// The bitmap as the drawing calls see it, copied out through BitBlt.
Grid blit_out(HBITMAP bitmap, int width, int height) {
    Canvas target(width, height, 0x123456);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, bitmap);
    EXPECT_NE(previous, nullptr);
    EXPECT_TRUE(BitBlt(target.dc, 0, 0, width, height, source, 0, 0, SRCCOPY));
    SelectObject(source, previous);
    DeleteDC(source);
    return target.grid();
}

TEST(ShLoadImageFile, GivesABitmapTheDrawingCallsRead) {
    const std::u16string path = device_fixture("offset.gif");
    HBITMAP bitmap = SHLoadImageFile(path.c_str());
    ASSERT_NE(bitmap, nullptr);
    BITMAP described{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof described, &described), static_cast<int>(sizeof described));
    EXPECT_EQ(described.bmWidth, 5);
    EXPECT_EQ(described.bmHeight, 4);
    EXPECT_EQ(described.bmBitsPixel, 32);
    EXPECT_EQ(blit_out(bitmap, 5, 4), (Grid{W, W, W, W, W, W, W, R, G, W, W, W, B, R, W, W, W, W, W, W}));

    // Doubled, as a double-resolution screen would stretch it.
    Canvas doubled(4, 2);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, bitmap);
    ASSERT_TRUE(StretchBlt(doubled.dc, 0, 0, 4, 2, source, 2, 1, 2, 1, SRCCOPY));
    SelectObject(source, previous);
    DeleteDC(source);
    EXPECT_EQ(doubled.grid(), (Grid{R, R, G, G, R, R, G, G}));

    EXPECT_TRUE(DeleteObject(bitmap));
}

// The loader decodes straight into the bitmap: the same pixels as the
// picture, for every kind of file (interlaced, transparent, cut off by the
// canvas, without a palette).
TEST(ShLoadImageFile, HoldsThePictureOfEveryFile) {
    for (const Expected& want : sound_files()) {
        SCOPED_TRACE(want.file);
        const std::u16string path = device_fixture(want.file);
        HBITMAP bitmap = SHLoadImageFile(path.c_str());
        ASSERT_NE(bitmap, nullptr);
        BITMAP described{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof described, &described), static_cast<int>(sizeof described));
        EXPECT_EQ(described.bmWidth, want.width);
        EXPECT_EQ(described.bmHeight, want.height);
        EXPECT_EQ(blit_out(bitmap, want.width, want.height), want.pixels);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST(ShLoadImageFile, ReadsDevicePathsWithDoubledSeparators) {
    const std::u16string single = device_fixture("plain.gif");
    const std::size_t last = single.rfind(u'\\');
    const std::u16string path = single.substr(0, last) + u"\\" + single.substr(last);
    HBITMAP bitmap = SHLoadImageFile(path.c_str());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(blit_out(bitmap, 4, 3), (Grid{R, G, B, W, W, B, G, R, R, R, G, G}));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(ShLoadImageFile, GivesNullForFilesItCannotUse) {
    const std::vector<std::u16string> paths = {
        device_fixture("missing.gif"),
        device_fixture("truncated_data.gif"),
        device_fixture("garbage.gif"),
        device_fixture("empty.gif"),
        device_fixture("canvas_4097.gif"),
        device::device_path(VARN_TESTDATA),  // a folder
        u"",
    };
    for (const std::u16string& path : paths) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_EQ(SHLoadImageFile(path.c_str()), nullptr);
    }
    EXPECT_EQ(SHLoadImageFile(nullptr), nullptr);
}

TEST(MakeBitmap, RefusesAPictureWithoutPixels) {
    EXPECT_EQ(device::shell::make_bitmap(Picture{}), nullptr);
    EXPECT_EQ(device::shell::make_bitmap(Picture{2, 2, {R, G, B}}), nullptr);
}

}  // namespace
