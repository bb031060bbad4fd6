// Picture loading of the device's shell: the first image of a GIF file as a
// 32-bit bitmap.
//
// A GIF is drawn the way a viewer shows its first frame: a canvas of the
// file's logical screen size, filled with the file's background colour (black
// when the file has no global palette or the background index lies outside
// it), and the first image laid on it at its offset. Pixels of the image's
// transparent index keep the canvas colour; parts of the image that lie
// outside the canvas are cut off; an index past the end of the palette in use
// (the image's own, else the global one) is left as canvas too. Later images
// of the file are never decoded, so an animation shows its first frame and
// damage after the first image does not matter.
//
// Refused (no picture, no bitmap): an empty or unreadable file, bytes that
// are not a GIF, a file that ends before the first image is complete, a file
// without an image, and canvases or images wider or taller than
// kMaxGifSide pixels, which no screen of the device could show.
//
// Threads: any thread; nothing is shared between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/core/types.h"

namespace device::shell {

inline constexpr int kMaxGifSide = 4096;

// Pixels of a decoded picture, rows from the top, each pixel 0x00RRGGBB (blue
// in the low byte, 0 in the top byte), as the device's bitmaps hold them.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width * height values

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The first image of the GIF in `bytes`, composed onto its canvas as above;
// nullopt when the bytes are refused.
[[nodiscard]] std::optional<Picture> decode_gif(std::span<const std::uint8_t> bytes);

// A top-down 32-bit DIB section holding `picture`; null when the picture is
// empty or the bitmap cannot be made. The caller owns the bitmap and deletes
// it with DeleteObject.
[[nodiscard]] HBITMAP make_bitmap(const Picture& picture);

// decode_gif and make_bitmap in one, decoding straight into the bitmap's
// pixels: null when the bytes are refused or the bitmap cannot be made.
[[nodiscard]] HBITMAP decode_gif_bitmap(std::span<const std::uint8_t> bytes);

}  // namespace device::shell

// The shell's picture loader: the GIF at the device path `path` (see
// device::host_path), decoded as above, as a DIB section that SelectObject
// accepts and BitBlt and StretchBlt read. Null for a null path, a missing,
// unreadable or refused file. The caller owns the bitmap and deletes it with
// DeleteObject.
[[nodiscard]] HBITMAP SHLoadImageFile(const char16_t* path);
