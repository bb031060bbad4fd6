#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/core/window_hooks.h"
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
    Rgb at(int x, int y) const {
        const std::uint32_t v = bits[y * width + x];
        return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
    }
    void fill(Rgb c) { std::fill(bits, bits + width * height, std::uint32_t(c.r << 16 | c.g << 8 | c.b)); }
};

TEST(FillGradient, RowsFollowTheWorkedValues) {
    Canvas canvas(240, 294);
    const RECT client{0, 0, 240, 294};
    FillGradient(canvas.dc, 0xF1E9E0, 0xFFFFFF, 500, &client);
    // Rows counted from the top of the canvas; the gradient counts from the bottom.
    EXPECT_EQ(canvas.at(0, 293), (Rgb{224, 233, 241}));
    EXPECT_EQ(canvas.at(239, 293), (Rgb{224, 233, 241}));
    EXPECT_EQ(canvas.at(100, 293 - 147), (Rgb{239, 244, 248}));  // e = 147 * 500 / 294 = 250
    EXPECT_EQ(canvas.at(0, 0), (Rgb{254, 254, 254}));            // e = 498: never quite white
}

TEST(FillGradient, PlacesAtTheTargetOriginWhateverTheRectanglesCorner) {
    Canvas canvas(10, 10);
    canvas.fill({1, 2, 3});
    const RECT r{5, 5, 9, 9};  // 4 × 4, drawn at (0, 0)
    FillGradient(canvas.dc, 0x000000, 0x000000, 500, &r);
    EXPECT_EQ(canvas.at(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(canvas.at(3, 3), (Rgb{0, 0, 0}));
    EXPECT_EQ(canvas.at(4, 4), (Rgb{1, 2, 3}));
}

TEST(BlendAvatar, MixesPictureMaskAndBackgroundAsWorkedOut) {
    struct Case {
        int mask, opacity;
        Rgb expected;
    };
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
    constexpr int w = 21, h = 13;
    Canvas source(2 * w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            source.bits[y * 2 * w + x] = 0x00C86400;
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
    EXPECT_EQ(target.at(1, 1), (Rgb{224, 233, 241}));
    EXPECT_EQ(target.at(2 + w, 1), (Rgb{224, 233, 241}));
}

TEST(BlendAvatar, MissingPictureLeavesTheBackground) {
    Canvas target(8, 8);
    target.fill({10, 20, 30});
    HDC empty = CreateCompatibleDC(nullptr);
    BlendAvatar(70, target.dc, 0, 0, 8, 8, empty, empty, 0, 0, 8, 0, 8, 8);
    DeleteDC(empty);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(target.at(x, y), (Rgb{10, 20, 30}));
}

class Fade : public ::testing::Test {
protected:
    void SetUp() override {
        repaints = 0;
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
    FadeState = FadeStateData{10, 1, 0, 10};
    const std::vector<std::pair<int, bool>> expected = {{20, true}, {30, true}, {40, true}, {50, true},
                                                        {60, true}, {70, true}, {70, true}, {60, true},
                                                        {50, true}, {40, true}};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Tick(), expected[i]) << "tick " << i + 1;
    EXPECT_EQ(FadeState.direction, -1);
    // The phase's end follows the direction as it stands: the next phase is idle.
    EXPECT_EQ(Tick(), (std::pair<int, bool>{40, false}));
    EXPECT_EQ(FadeState.direction, 0);
    EXPECT_GE(FadeState.phaseLength, 10);
    EXPECT_LE(FadeState.phaseLength, 29);
    EXPECT_EQ(Tick(), (std::pair<int, bool>{10, false}));  // idle jumps to 10 without a repaint
}

TEST_F(Fade, FallBelowTenGoesIdleWithoutRepaintAndThenRises) {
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
    for (int i = 0; i < FadeState.phaseLength; ++i) EXPECT_EQ(Tick(), (std::pair<int, bool>{10, false}));
}

}  // namespace
