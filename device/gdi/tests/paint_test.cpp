// The chat view's two pixel operations written as the user interface writes
// them, with gdi calls only: the gradient and the masked avatar blend. Their
// worked values check DIB orientation, blits and stretches together.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/gdi/gdi.h"
#include "device/testing/canvas.h"

namespace {

using device::testing::Canvas;
using device::testing::dib_info;

// Builds the chat view's vertical gradient and its masked avatar in memory DCs backed by 32-bit
// DIB sections, then checks single pixels of a test canvas against values worked by hand. Both
// helpers write straight into section memory and finish with one BitBlt, so a wrong row order or a
// shifted blit shows up as a wrong colour. A section's first row in memory is the bottom row of
// the picture, while the canvas is indexed from the top down. Each helper selects the old bitmaps
// back before it deletes its DCs and sections.
void FillGradient(HDC target, COLORREF bottom, COLORREF top, int steps, const RECT& rect) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    HDC dc = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = dib_info(w, h);
    void* memory = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, section);
    auto* bits = static_cast<std::uint32_t*>(memory);
    // k counts rows up from the bottom, so k = 0 gets the plain bottom colour. It stays below h,
    // so e never reaches steps and the top colour is only approached: with h = 294 and steps = 500
    // the last row has e = 293 * 500 / 294 = 498, and its red is (224 * 2 + 255 * 498) / 500 =
    // 254.
    for (int k = 0; k < h; ++k) {
        const int e = k * steps / h;
        const std::uint32_t r = (GetRValue(bottom) * (steps - e) + GetRValue(top) * e) / steps;
        const std::uint32_t g = (GetGValue(bottom) * (steps - e) + GetGValue(top) * e) / steps;
        const std::uint32_t b = (GetBValue(bottom) * (steps - e) + GetBValue(top) * e) / steps;
        for (int x = 0; x < w; ++x) bits[k * w + x] = (r << 16) | (g << 8) | b;
    }
    BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(section);
}

// Works in three sections of the destination's size: picture and mask are stretched into two, and
// the third takes what the target shows at that place. The blend overwrites the picture section,
// which then goes back in one blit. opacity is a percentage and must stay within 0 to 100; outside
// that a channel can pass 255 and spill into its neighbour.
void BlendAvatar(int opacity, HDC target, int x, int y, int w, int h, HDC picture_source, HDC mask_source, int px,
                 int py, int mx, int my, int sw, int sh) {
    HDC picture_dc = CreateCompatibleDC(target);
    HDC background_dc = CreateCompatibleDC(target);
    HDC mask_dc = CreateCompatibleDC(target);
    const BITMAPINFO info = dib_info(w, h);
    void* picture_bits = nullptr;
    void* background_bits = nullptr;
    void* mask_bits = nullptr;
    HBITMAP picture = CreateDIBSection(picture_dc, &info, DIB_RGB_COLORS, &picture_bits, nullptr, 0);
    HGDIOBJ old_picture = SelectObject(picture_dc, picture);
    StretchBlt(picture_dc, 0, 0, w, h, picture_source, px, py, sw, sh, SRCCOPY);
    HBITMAP mask = CreateDIBSection(mask_dc, &info, DIB_RGB_COLORS, &mask_bits, nullptr, 0);
    HGDIOBJ old_mask = SelectObject(mask_dc, mask);
    StretchBlt(mask_dc, 0, 0, w, h, mask_source, mx, my, sw, sh, SRCCOPY);
    HBITMAP background = CreateDIBSection(background_dc, &info, DIB_RGB_COLORS, &background_bits, nullptr, 0);
    HGDIOBJ old_background = SelectObject(background_dc, background);
    // The background must be read before the last blit covers it. Columns that hang over the
    // target's edge get no pixels here, which does not matter because that blit drops the same
    // columns.
    BitBlt(background_dc, 0, 0, w, h, target, x, y, SRCCOPY);
    auto* p = static_cast<std::uint32_t*>(picture_bits);
    auto* m = static_cast<std::uint32_t*>(mask_bits);
    auto* g = static_cast<std::uint32_t*>(background_bits);
    for (int i = 0; i < w * h; ++i) {
        const std::uint32_t k = m[i] & 0xFF;
        std::uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            const std::uint32_t pic = (p[i] >> shift) & 0xFF, bg = (g[i] >> shift) & 0xFF;
            // Both divisions truncate, so merging or swapping the two steps can change results by
            // one. Mask 128 at opacity 40, picture red 200 over background 224: (200 * 128 + 224 *
            // 127) / 255 = 211, then (211 * 40 + 224 * 60) / 100 = 218.
            const std::uint32_t mixed = (pic * k + bg * (255 - k)) / 255;
            out |= ((mixed * opacity + bg * (100 - opacity)) / 100) << shift;
        }
        p[i] = out;
    }
    BitBlt(target, x, y, w, h, picture_dc, 0, 0, SRCCOPY);
    SelectObject(picture_dc, old_picture);
    SelectObject(background_dc, old_background);
    SelectObject(mask_dc, old_mask);
    DeleteDC(picture_dc);
    DeleteDC(background_dc);
    DeleteDC(mask_dc);
    DeleteObject(picture);
    DeleteObject(background);
    DeleteObject(mask);
}

// Red is not masked, so the pixel's top byte has to be zero.
std::array<std::uint32_t, 3> rgb(std::uint32_t pixel) { return {pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF}; }

TEST(ChatViewPixels, GradientRowsFromBottomToNearlyWhiteTop) {
    Canvas view(3, 294);
    FillGradient(view.dc, RGB(0xE0, 0xE9, 0xF1), RGB(0xFF, 0xFF, 0xFF), 500, RECT{0, 0, 3, 294});
    // Reads the middle column; the loop at the end compares the two outer ones.
    const auto row = [&](int y) { return rgb(view.bits[y * 3 + 1]); };
    EXPECT_EQ(row(293), (std::array<std::uint32_t, 3>{224, 233, 241})) << "bottom row";
    EXPECT_EQ(row(0), (std::array<std::uint32_t, 3>{254, 254, 254})) << "top row, e = 498";
    EXPECT_EQ(row(293 - 147), (std::array<std::uint32_t, 3>{239, 244, 248})) << "halfway, e = 250";
    for (int y = 0; y < 294; ++y) {
        ASSERT_EQ(view.bits[y * 3], view.bits[y * 3 + 2]) << "one colour per row";
        ASSERT_NE(view.bits[y * 3], 0xFFFFFFu) << "never pure white";
    }
}

TEST(ChatViewPixels, AvatarBlendThroughItsMaskAtEachOpacity) {
    // A 1 x 1 avatar: picture (200, 100, 0) in the left half, mask in the right.
    struct Case {
        std::uint32_t mask_blue;
        int opacity;
        std::array<std::uint32_t, 3> expected;
    };
    const std::vector<Case> cases = {
        {255, 70, {207, 139, 72}},
        {255, 10, {221, 219, 216}},
        {128, 40, {218, 206, 192}},
        {0, 70, {224, 233, 241}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask_blue) + " opacity " + std::to_string(c.opacity));
        // Picture and mask share this canvas, so the same DC is passed for both sources and only
        // the offsets px = 0 and mx = 1 tell them apart.
        Canvas avatar(2, 1);
        avatar.bits[0] = 0xC86400;
        avatar.bits[1] = 0x123400 | c.mask_blue;  // red and green of the mask do not count
        Canvas view(3, 2, 0xE0E9F1);
        BlendAvatar(c.opacity, view.dc, 1, 1, 1, 1, avatar.dc, avatar.dc, 0, 0, 1, 0, 1, 1);
        EXPECT_EQ(rgb(view.bits[1 * 3 + 1]), c.expected);
        EXPECT_EQ(view.bits[0], 0xE0E9F1u) << "nothing outside the avatar's place";
        EXPECT_EQ(view.bits[1 * 3 + 2], 0xE0E9F1u);
    }
}

TEST(ChatViewPixels, AvatarPlaceIsStretchedOneToOneAndClippedAtTheEdge) {
    // 2 x 2 picture and mask, blended fully where the mask says, at the
    // view's right edge: the right column falls outside and is dropped.
    Canvas avatar(4, 2);
    const std::uint32_t P = 0x102030, Q = 0x405060;
    avatar.bits[0] = P, avatar.bits[1] = Q, avatar.bits[2] = 0xFF, avatar.bits[3] = 0x00;
    avatar.bits[4] = Q, avatar.bits[5] = P, avatar.bits[6] = 0x00, avatar.bits[7] = 0xFF;
    // The place covers columns 2 and 3 of a view 3 wide, so only the avatar's left column lands: P
    // under mask 0xFF above, Q under mask 0 below. One pixel changes, and an upside-down stretch
    // would change the lower one instead.
    Canvas view(3, 2, 0xFFFFFF);
    BlendAvatar(100, view.dc, 2, 0, 2, 2, avatar.dc, avatar.dc, 0, 0, 2, 0, 2, 2);
    EXPECT_EQ(view.grid(), (device::testing::Grid{0xFFFFFF, 0xFFFFFF, P, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
}

}  // namespace
