// Test support: RECTs compared whole and printed readably, so that
//
//   EXPECT_EQ(rect, (RECT{0, 26, 240, 294}));
//
// fails with "{0, 26, 240, 320}" rather than a field-by-field list.
#pragma once

#include <ostream>

#include "device/core/rect.h"
#include "device/core/types.h"

inline bool operator==(const RECT& a, const RECT& b) { return device::same_rect(a, b); }

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
