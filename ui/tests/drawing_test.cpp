/*
 * Checks the gradient, the avatar blend and the fade's states against values worked out by hand or
 * by plain arithmetic. The drawing tests paint into bitmaps in memory and read pixels back, inside
 * the target rectangle and around it. The fade tests load the shared FadeState, step it one tick
 * at a time and catch repaint requests through the invalidate hook, so they need no window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/user/window_hooks.h"
#include "device/gdi/gdi.h"
#include "device/testing/canvas.h"
#include "ui/avatar.h"
#include "ui/chat_view.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// The shared canvas, read and filled by colour.
struct Canvas : device::testing::Canvas {
    using device::testing::Canvas::Canvas;
    // A 32-bit pixel holds red in bits 16 to 23 and blue in the lowest byte, the reverse of a
    // COLORREF.
    Rgb at(int x, int y) const {
        const std::uint32_t v = bits[y * width + x];
        return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
    }
    void fill(Rgb c) { std::fill(bits, bits + width * height, std::uint32_t(c.r << 16 | c.g << 8 | c.b)); }
};

TEST(FillGradient, RowsFollowTheWorkedValues) {
    Canvas canvas(240, 294);
    const RECT client{0, 0, 240, 294};
    // The colours are COLORREFs with blue in the high byte: 0xF1E9E0 is red 224, green 233, blue
    // 241, which the bottom row must show.
    FillGradient(canvas.dc, 0xF1E9E0, 0xFFFFFF, 500, &client);
    // Rows counted from the top of the canvas; the gradient counts from the bottom.
    EXPECT_EQ(canvas.at(0, 293), (Rgb{224, 233, 241}));
    EXPECT_EQ(canvas.at(239, 293), (Rgb{224, 233, 241}));
    // Halfway up, red is 224 + 31 * 250 / 500 = 239 with the fraction dropped, green 233 + 11 =
    // 244 and blue 241 + 7 = 248.
    EXPECT_EQ(canvas.at(100, 293 - 147), (Rgb{239, 244, 248}));  // e = 147 * 500 / 294 = 250
    // The top row is 293 rows above the bottom one, and 293 * 500 / 294 gives 498, so red is 224 +
    // 31 * 498 / 500 = 254.
    EXPECT_EQ(canvas.at(0, 0), (Rgb{254, 254, 254}));            // e = 498: never quite white
}

TEST(FillGradient, PlacesAtTheTargetOriginWhateverTheRectanglesCorner) {
    Canvas canvas(10, 10);
    canvas.fill({1, 2, 3});
    const RECT r{5, 5, 9, 9};  // 4 × 4, drawn at (0, 0)
    FillGradient(canvas.dc, 0x000000, 0x000000, 500, &r);
    EXPECT_EQ(canvas.at(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(canvas.at(3, 3), (Rgb{0, 0, 0}));
    // The first pixel past the block keeps its fill. Had the rectangle's corner been used as the
    // origin, (0, 0) would have kept it too and the check above would fail.
    EXPECT_EQ(canvas.at(4, 4), (Rgb{1, 2, 3}));
}

TEST(BlendAvatar, MixesPictureMaskAndBackgroundAsWorkedOut) {
    struct Case {
        int mask, opacity;
        Rgb expected;
    };
    // Full coverage at opacity 70 gives red (200 * 70 + 224 * 30) / 100 = 207. Coverage 128 at
    // opacity 40 first mixes red to (200 * 128 + 224 * 127) / 255 = 211, then (211 * 40 + 224 *
    // 60) / 100 = 218. With coverage 0 the background stays whatever the opacity.
    const Case cases[] = {
        {255, 70, {207, 139, 72}},
        {255, 10, {221, 219, 216}},
        {128, 40, {218, 206, 192}},
        {0, 70, {224, 233, 241}},
        {0, 100, {224, 233, 241}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " opacity " << c.opacity);
        // Source: picture half (200, 100, 0), mask half blue = mask; 2 × 2 each.
        Canvas source(4, 2);
        for (int y = 0; y < 2; ++y) {
            source.bits[y * 4 + 0] = source.bits[y * 4 + 1] = 0x00C86400;
            source.bits[y * 4 + 2] = source.bits[y * 4 + 3] = std::uint32_t(c.mask) | 0x00FF0000;  // red ignored
        }
        Canvas target(6, 4);
        target.fill({224, 233, 241});
        // One bitmap serves as both sources: the picture is read from (0, 0) and the mask from (2,
        // 0), where its right half begins.
        BlendAvatar(c.opacity, target.dc, 3, 1, 2, 2, source.dc, source.dc, 0, 0, 2, 0, 2, 2);
        EXPECT_EQ(target.at(3, 1), c.expected);
        EXPECT_EQ(target.at(4, 2), c.expected);
        EXPECT_EQ(target.at(2, 1), (Rgb{224, 233, 241}));  // outside the destination
        EXPECT_EQ(target.at(5, 3), (Rgb{224, 233, 241}));
    }
}

// The same worked values over a block wide enough for the blend to mix many
// pixels a step (and to leave a remainder), with the mask changing from pixel
// to pixel, so that no pixel takes its neighbour's coverage.
TEST(BlendAvatar, WorkedValuesHoldOnEveryPixelOfALargeBlock) {
    // An odd width leaves pixels over for a step of 2, 4, 8 or 16.
    constexpr int w = 21, h = 13;
    Canvas source(2 * w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            source.bits[y * 2 * w + x] = 0x00C86400;
            // As 7 leaves 1 when divided by 3, a pixel is uncovered where x + y is a multiple of
            // 3: one in three along a row, shifted by one from row to row.
            source.bits[y * 2 * w + w + x] = ((x * 7 + y) % 3 == 0 ? 0u : 255u) | 0x00FF0000;
        }
    Canvas target(w + 3, h + 2);
    target.fill({224, 233, 241});
    BlendAvatar(70, target.dc, 2, 1, w, h, source.dc, source.dc, 0, 0, w, 0, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool covered = (x * 7 + y) % 3 != 0;
            ASSERT_EQ(target.at(2 + x, 1 + y), covered ? (Rgb{207, 139, 72}) : (Rgb{224, 233, 241}))
                << "pixel " << x << ", " << y;
        }
    // The columns just left and right of the block must stay untouched, which catches a wide step
    // that writes past the row's end.
    EXPECT_EQ(target.at(1, 1), (Rgb{224, 233, 241}));
    EXPECT_EQ(target.at(2 + w, 1), (Rgb{224, 233, 241}));
}

// Every opacity of the fade's range and beyond, over pixels and coverages
// spread across their whole range (runs of no coverage and of full coverage
// among them), against the arithmetic written out with plain divisions; into
// a top-down section, a bottom-up one and a compatible bitmap, from a top-down
// and a bottom-up picture.
TEST(BlendAvatar, EveryOpacityMatchesThePlainArithmeticWhateverTheBitmaps) {
    constexpr int w = 37, h = 9, left = 3, top = 2, tw = w + 5, th = h + 4;
    std::uint32_t seed = 12345;
    // The fixed seed gives the same pixels on each run, so a failing pixel can be found again.
    // Unsigned arithmetic makes the overflow a defined wrap.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8 ^ seed << 13;
    };
    std::vector<std::uint32_t> picture(w * h), mask(w * h), background(tw * th);
    for (int i = 0; i < w * h; ++i) {
        picture[i] = next();
        // Runs are 16 pixels long: 0 to 15 have no coverage, 16 to 31 full, 32 to 63 random, and
        // 64 starts over. They ignore row ends, and with rows of 37 pixels they begin at differing
        // columns.
        const int run = (i / 16) % 4;  // none, full, any, any
        // The upper three bytes are noise, since coverage is the low byte alone.
        mask[i] = (next() & 0xFFFFFF00u) | (run == 0 ? 0u : run == 1 ? 255u : next() & 0xFF);
    }
    // The top byte is cleared because whole 32-bit values are compared later.
    for (auto& b : background) b = next() & 0x00FFFFFF;
    // The reference result for one target pixel. Both divisions drop their fraction, and the order
    // matters: red 200 over 224 at coverage 128 and opacity 40 gives 211 and then 218, while a
    // single division at the end would give 219. Outside the block the background is expected
    // unchanged.
    auto expected = [&](int opacity, int x, int y) -> std::uint32_t {
        if (x < left || y < top || x >= left + w || y >= top + h) return background[y * tw + x];
        const std::uint32_t p = picture[(y - top) * w + (x - left)], k = mask[(y - top) * w + (x - left)] & 0xFF;
        const std::uint32_t b = background[y * tw + x];
        std::uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const std::uint32_t pc = (p >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
            const std::uint32_t m = (pc * k + bc * (255 - k)) / 255;
            out |= ((m * opacity + bc * (100 - opacity)) / 100) << shift;
        }
        return out;
    };
    for (const bool sourceBottomUp : {false, true}) {
        HDC source = CreateCompatibleDC(nullptr);
        // A negative height makes a section top-down, a positive one bottom-up.
        const BITMAPINFO sourceInfo = device::testing::dib_info(2 * w, sourceBottomUp ? h : -h);
        void* sourceMemory = nullptr;
        HBITMAP sourceBitmap = CreateDIBSection(source, &sourceInfo, DIB_RGB_COLORS, &sourceMemory, nullptr, 0);
        ASSERT_NE(sourceBitmap, nullptr);
        auto* sourceBits = static_cast<std::uint32_t*>(sourceMemory);
        for (int y = 0; y < h; ++y) {
            // A bottom-up section stores its last row first, so picture row 0 goes to memory row 8
            // of 9. Both layouts thus show the same picture, and the expected values hold for
            // either.
            std::uint32_t* row = sourceBits + (sourceBottomUp ? h - 1 - y : y) * 2 * w;
            std::copy(picture.begin() + y * w, picture.begin() + (y + 1) * w, row);
            std::copy(mask.begin() + y * w, mask.begin() + (y + 1) * w, row + w);
        }
        HGDIOBJ sourcePrevious = SelectObject(source, sourceBitmap);
        enum Kind { TopDown, BottomUp, Compatible };
        for (const Kind kind : {TopDown, BottomUp, Compatible}) {
            HDC target = CreateCompatibleDC(nullptr);
            const BITMAPINFO info = device::testing::dib_info(tw, kind == BottomUp ? th : -th);
            void* unused = nullptr;
            HBITMAP bitmap = kind == Compatible ? CreateCompatibleBitmap(target, tw, th)
                                                : CreateDIBSection(target, &info, DIB_RGB_COLORS, &unused, nullptr, 0);
            ASSERT_NE(bitmap, nullptr);
            HGDIOBJ previous = SelectObject(target, bitmap);
            Canvas readBack(tw, th);
            for (int opacity = 0; opacity <= 101; ++opacity) {
                SCOPED_TRACE(testing::Message() << "opacity " << opacity << " target kind " << kind
                                                << (sourceBottomUp ? ", bottom-up picture" : ""));
                // The blend mixes into what the target holds, so the background is laid down
                // afresh for each opacity. The copies go through readBack because a compatible
                // bitmap gives no pointer to its pixels.
                std::copy(background.begin(), background.end(), readBack.bits);
                ASSERT_TRUE(BitBlt(target, 0, 0, tw, th, readBack.dc, 0, 0, SRCCOPY));
                BlendAvatar(opacity, target, left, top, w, h, source, source, 0, 0, w, 0, w, h);
                ASSERT_TRUE(BitBlt(readBack.dc, 0, 0, tw, th, target, 0, 0, SRCCOPY));
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        ASSERT_EQ(readBack.bits[y * tw + x], expected(opacity, x, y)) << "pixel " << x << ", " << y;
            }
            // A bitmap cannot be deleted while it is selected into a device context, so the
            // previous one goes back first.
            SelectObject(target, previous);
            DeleteDC(target);
            DeleteObject(bitmap);
        }
        SelectObject(source, sourcePrevious);
        DeleteDC(source);
        DeleteObject(sourceBitmap);
    }
}

TEST(BlendAvatar, MissingPictureLeavesTheBackground) {
    Canvas target(8, 8);
    target.fill({10, 20, 30});
    // A new memory context holds just the default bitmap of 1 by 1 pixel, as when no picture was
    // selected.
    HDC empty = CreateCompatibleDC(nullptr);
    BlendAvatar(70, target.dc, 0, 0, 8, 8, empty, empty, 0, 0, 8, 0, 8, 8);
    DeleteDC(empty);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(target.at(x, y), (Rgb{10, 20, 30}));
}

// Counts repaint requests in place of a real window. FadeState is shared by the whole process, so
// it is put back to its defaults after each test.
class Fade : public ::testing::Test {
protected:
    void SetUp() override {
        repaints = 0;
        // The hook captures this fixture, so TearDown has to remove it before the fixture is gone.
        // The erase flag must be FALSE: a fade step repaints without clearing the background.
        device::set_invalidate_handler([this](HWND, const RECT*, BOOL erase) {
            EXPECT_EQ(erase, FALSE);
            ++repaints;
            return TRUE;
        });
    }
    void TearDown() override {
        device::set_invalidate_handler({});
        FadeState = FadeStateData{};
    }
    // One tick; the opacity afterwards and whether it asked for a repaint.
    std::pair<int, bool> Tick() {
        const int before = repaints;
        AdvanceFade(reinterpret_cast<HWND>(0x1234));
        return {FadeState.opacity, repaints > before};
    }
    int repaints = 0;
};

TEST_F(Fade, RisingPhaseOfTenTicksClampsAndTurnsIntoAFall) {
    // Starts at opacity 10, rising, with a phase of ten ticks. Six ticks reach 70, the seventh is
    // held there, and the last three fall to 40.
    FadeState = FadeStateData{10, 1, 0, 10};
    const std::vector<std::pair<int, bool>> expected = {{20, true}, {30, true}, {40, true}, {50, true},
                                                        {60, true}, {70, true}, {70, true}, {60, true},
                                                        {50, true}, {40, true}};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Tick(), expected[i]) << "tick " << i + 1;
    EXPECT_EQ(FadeState.direction, -1);
    // The phase's end follows the direction as it stands: the next phase is idle.
    EXPECT_EQ(Tick(), (std::pair<int, bool>{40, false}));
    EXPECT_EQ(FadeState.direction, 0);
    // The new length varies, so its range is checked and not a value.
    EXPECT_GE(FadeState.phaseLength, 10);
    EXPECT_LE(FadeState.phaseLength, 29);
    EXPECT_EQ(Tick(), (std::pair<int, bool>{10, false}));  // idle jumps to 10 without a repaint
}

TEST_F(Fade, FallBelowTenGoesIdleWithoutRepaintAndThenRises) {
    // A fall with a phase of five ticks: three reach 10, two more pass at the lower limit, and the
    // sixth starts the next phase.
    FadeState = FadeStateData{40, -1, 0, 5};
    EXPECT_EQ(Tick(), (std::pair<int, bool>{30, true}));
    EXPECT_EQ(Tick(), (std::pair<int, bool>{20, true}));
    EXPECT_EQ(Tick(), (std::pair<int, bool>{10, true}));
    EXPECT_EQ(Tick(), (std::pair<int, bool>{10, false}));  // clamps, goes idle
    EXPECT_EQ(FadeState.direction, 0);
    EXPECT_EQ(Tick(), (std::pair<int, bool>{10, false}));  // rest of the phase, idle
    EXPECT_EQ(Tick(), (std::pair<int, bool>{10, false}));  // transition tick
    EXPECT_EQ(FadeState.direction, 1);
    EXPECT_GE(FadeState.phaseLength, 1);
    EXPECT_LE(FadeState.phaseLength, 10);
    EXPECT_EQ(Tick(), (std::pair<int, bool>{20, true}));
}

TEST_F(Fade, StartsIdleAtTenWithAShortFirstPhase) {
    EXPECT_EQ(FadeState.opacity, 10);
    EXPECT_EQ(FadeState.direction, 0);
    StartFade();
    EXPECT_GE(FadeState.phaseLength, 1);
    EXPECT_LE(FadeState.phaseLength, 20);
    // Stopping after phaseLength ticks stays short of the transition tick, which would choose a
    // new length while the loop still reads it.
    for (int i = 0; i < FadeState.phaseLength; ++i) EXPECT_EQ(Tick(), (std::pair<int, bool>{10, false}));
}

}  // namespace
