#include "device/user/icon_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A BITMAPINFOHEADER for an icon image of width × height.
Bytes header(int width, int height, int bits, std::uint32_t palette_entries) {
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height * 2));
    b.push_back(1);
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(bits));
    b.push_back(0);
    for (int i = 0; i < 4; ++i) put32(b, 0);
    put32(b, palette_entries);
    put32(b, 0);
    return b;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// 2 × 2 at 4 bits a pixel, palette 0 red, 1 green, 2 blue (stored B, G, R, 0).
// Rows bottom-up, each padded to 4 bytes: bottom row "2 1", top row "0 2".
// Mask: the top row's right pixel is transparent.
Bytes four_bit_image() {
    Bytes b = header(2, 2, 4, 3);
    append(b, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
    append(b, {0x21, 0, 0, 0});  // bottom
    append(b, {0x02, 0, 0, 0});  // top
    append(b, {0x00, 0, 0, 0});  // bottom mask
    append(b, {0x40, 0, 0, 0});  // top mask: x = 1 transparent
    return b;
}

TEST(IconPixels, PaletteImageThroughItsMask) {
    const auto pixels = device::user::decode_icon_image(four_bit_image());
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 2);
    EXPECT_EQ(pixels->height, 2);
    const std::vector<std::uint32_t> expected{0xFFFF0000u, 0x000000FFu,   // top: red, blue but transparent
                                              0xFF0000FFu, 0xFF00FF00u};  // bottom: blue, green
    EXPECT_EQ(pixels->argb, expected);
}

TEST(IconPixels, ThirtyTwoBitsTakeTheirAlphaUnlessItIsAllZero) {
    // 1 × 2: bottom pixel half-transparent grey, top pixel opaque white.
    Bytes with_alpha = header(1, 2, 32, 0);
    append(with_alpha, {128, 128, 128, 128, 255, 255, 255, 255});
    append(with_alpha, {0x80, 0, 0, 0, 0x80, 0, 0, 0});  // the mask says transparent: alpha wins
    const auto a = device::user::decode_icon_image(with_alpha);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->argb, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0x80808080u}));

    Bytes without_alpha = header(1, 2, 32, 0);
    append(without_alpha, {10, 20, 30, 0, 40, 50, 60, 0});
    append(without_alpha, {0x80, 0, 0, 0, 0x00, 0, 0, 0});  // bottom transparent, top opaque
    const auto m = device::user::decode_icon_image(without_alpha);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->argb, (std::vector<std::uint32_t>{0xFF3C3228u, 0x001E140Au}));
}

TEST(IconPixels, RefusesWhatItCannotRead) {
    const Bytes whole = four_bit_image();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() - 1));
    Bytes odd_height = whole;
    odd_height[8] = 3;
    Bytes sixteen_bits = whole;
    sixteen_bits[14] = 16;
    Bytes compressed = whole;
    compressed[16] = 1;
    Bytes big_palette = whole;
    big_palette[32] = 17;
    const Case cases[] = {
        {"cut short", cut},         {"odd double height", odd_height}, {"16 bits a pixel", sixteen_bits},
        {"compressed", compressed}, {"palette past 2^bits", big_palette}, {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(device::user::decode_icon_image(c.bytes));
    }
}

TEST(IconPixels, UnknownIconHasNoImage) {
    EXPECT_FALSE(device::user::largest_icon_image(nullptr));
    EXPECT_FALSE(device::user::largest_icon_image(reinterpret_cast<HICON>(std::uintptr_t{0x5010})));
}

}  // namespace
