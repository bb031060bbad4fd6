// The program's icon: a speech bubble with three dots, drawn at 16, 32 and
// 64 pixels square, each image 8 bits per pixel with a 256-entry palette and
// a transparency mask. The committed resources/varn.ico is this drawing; the
// resources tests check that the two still agree. The desktop's icons
// (share/icons/hicolor/<size>/apps) are the same drawing in full colour.
#pragma once

#include <cstdint>
#include <vector>

// The bytes of the icon file (.ico): its directory, then the three images.
std::vector<std::uint8_t> make_icon_file();

// The drawing at `size` pixels square in full colour: rows from the top,
// four bytes a pixel (red, green, blue, alpha), alpha the share of the pixel
// the bubble covers. Each size is drawn for itself: its outline is a whole
// number of pixels.
std::vector<std::uint8_t> draw_icon_rgba(int size);
