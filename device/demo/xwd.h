// Reading the dumps that xwd makes of a window of a 24-bit X screen (the
// ZPixmap, 32-bit TrueColor form), for the checks that run under Xvfb.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace device::xwd {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows from the top

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Empty when the file cannot be read or is not in that form.
std::optional<Image> read(const std::string& path);

// Writes the image as a PNG; false on failure.
[[nodiscard]] bool write_png(const Image& image, const std::string& path);

}  // namespace device::xwd
