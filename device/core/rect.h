// Rectangle arithmetic shared by the whole device: the window tree, the
// drawing code and the shell's bars.
//
// A RECT holds the pixels left <= x < right, top <= y < bottom. A rectangle
// with no pixel (right <= left or bottom <= top) is empty, whatever its
// corners say; the results of intersect() and unite() that have no pixel are
// always {0, 0, 0, 0}, as the platform's IntersectRect leaves them.
//
// Plain functions of values: any thread.
#pragma once

#include <algorithm>

#include "device/core/types.h"

namespace device {

constexpr bool is_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

constexpr bool same_rect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr RECT intersect(const RECT& a, const RECT& b) {
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return is_empty(r) ? RECT{0, 0, 0, 0} : r;
}

// The smallest rectangle holding both; an empty one adds nothing.
constexpr RECT unite(const RECT& a, const RECT& b) {
    if (is_empty(a)) return is_empty(b) ? RECT{0, 0, 0, 0} : b;
    if (is_empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

constexpr bool overlaps(const RECT& a, const RECT& b) { return !is_empty(intersect(a, b)); }

constexpr RECT offset(const RECT& r, LONG dx, LONG dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

constexpr bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace device
