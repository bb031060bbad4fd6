// The pixels of an icon image, for a host that shows the program's icon on
// the desktop (the window list, the dock).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/core/types.h"

namespace device::user {

struct IconPixels {
    int width = 0;
    int height = 0;
    // Rows from the top, one 0xAARRGGBB value a pixel.
    std::vector<std::uint32_t> argb;
};

// Decodes one image of an icon file (a BITMAPINFOHEADER whose height counts
// the colour rows and the mask rows, the palette for 1, 4 and 8 bits per
// pixel, the colour rows, the mask rows, both bottom-up). A pixel is opaque
// where the mask bit is 0; a 32-bit image whose alpha bytes are not all 0
// takes its alpha from them. Refuses (nullopt) an image shorter than its
// header says or of another depth.
[[nodiscard]] std::optional<IconPixels> decode_icon_image(std::span<const std::uint8_t> bytes);

// The largest image of an icon from LoadIconW, decoded; nullopt for an
// unknown handle or when no image decodes.
[[nodiscard]] std::optional<IconPixels> largest_icon_image(HICON icon);

}  // namespace device::user
