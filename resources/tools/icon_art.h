// The program's icon: a speech bubble with three dots, drawn at 16, 32 and
// 64 pixels square, each image 8 bits per pixel with a 256-entry palette and
// a transparency mask. The committed resources/varn.ico is this drawing; the
// resources tests check that the two still agree.
#pragma once

#include <cstdint>
#include <vector>

// The bytes of the icon file (.ico): its directory, then the three images.
std::vector<std::uint8_t> make_icon_file();
