// Writes a bitmap as a PNG file: screenshots of the headless screen, and the
// picture a failing pixel test leaves behind.
//
// Threads: any thread, while no other thread draws into the bitmap.
#pragma once

#include <string>

#include "device/core/types.h"

namespace device::gdi {

// An 8-bit RGB PNG of every pixel of `bitmap`, top row first. False for a
// bitmap without pixels or a file that cannot be written (nothing is left
// behind then).
[[nodiscard]] bool write_png(HBITMAP bitmap, const std::string& path);

}  // namespace device::gdi
