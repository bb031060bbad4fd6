/*
 * Checks the rectangle helpers on half-open rectangles, where left and top belong to the area and
 * right and bottom do not. A rectangle without pixels counts as empty whatever its coordinates,
 * and intersect and unite return all zeros when no pixel is left.
 */
#include "device/core/rect.h"

#include <gtest/gtest.h>

namespace {

using device::contains;
using device::intersect;
using device::is_empty;
using device::overlaps;
using device::same_rect;
using device::unite;

TEST(Rect, EmptyWhenEitherSideHasNoPixel) {
    EXPECT_TRUE(is_empty(RECT{0, 0, 0, 0}));
    EXPECT_TRUE(is_empty(RECT{5, 5, 5, 9}));
    EXPECT_TRUE(is_empty(RECT{5, 5, 9, 4}));
    EXPECT_FALSE(is_empty(RECT{5, 5, 6, 6}));
}

TEST(Rect, IntersectionWithoutPixelsIsAllZero) {
    struct Case {
        RECT a, b, expected;
    };
    // The intersection takes the larger left and top and the smaller right and bottom: for the
    // first pair max(0, 5) = 5 and min(10, 20) = 10 on both axes.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}},   // touching edges share no pixel
        {{4, 4, 8, 8}, {20, 30, 40, 50}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.left << "," << c.b.top);
        EXPECT_TRUE(same_rect(intersect(c.a, c.b), c.expected));
        EXPECT_TRUE(same_rect(intersect(c.b, c.a), c.expected));
        EXPECT_EQ(overlaps(c.a, c.b), !is_empty(c.expected));
    }
}

TEST(Rect, UnionIgnoresEmptyRectangles) {
    EXPECT_TRUE(same_rect(unite(RECT{1, 2, 3, 4}, RECT{10, 10, 10, 10}), RECT{1, 2, 3, 4}));
    EXPECT_TRUE(same_rect(unite(RECT{7, 7, 7, 7}, RECT{1, 2, 3, 4}), RECT{1, 2, 3, 4}));
    // Neither empty input is passed through; the result is the all-zero rectangle.
    EXPECT_TRUE(same_rect(unite(RECT{7, 7, 7, 7}, RECT{9, 9, 2, 2}), RECT{0, 0, 0, 0}));
    EXPECT_TRUE(same_rect(unite(RECT{0, 0, 2, 2}, RECT{5, 1, 6, 8}), RECT{0, 0, 6, 8}));
}

TEST(Rect, ContainsTheTopLeftEdgeButNotTheBottomRight) {
    const RECT r{10, 20, 30, 40};
    EXPECT_TRUE(contains(r, POINT{10, 20}));
    EXPECT_TRUE(contains(r, POINT{29, 39}));
    EXPECT_FALSE(contains(r, POINT{30, 39}));
    EXPECT_FALSE(contains(r, POINT{29, 40}));
    EXPECT_TRUE(same_rect(device::offset(r, -10, 5), RECT{0, 25, 20, 45}));
}

}  // namespace
