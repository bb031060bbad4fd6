/*
 * Turns the stored images of an icon into top-down ARGB pixels. decode_icon_image reads the
 * header, works out where the palette, the colour rows and the mask rows begin, and checks the
 * total against the input before it touches a pixel, so the loops after it index without further
 * size checks. largest_icon_image runs it over an icon's images and keeps the biggest that
 * decodes.
 */
#include "device/user/icon_pixels.h"

#include <cstddef>

#include "device/user/resources.h"

namespace device::user {

namespace {

// Reads byte by byte, so neither alignment nor host byte order matters; the caller keeps at + 3
// inside the span.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::optional<IconPixels> decode_icon_image(std::span<const std::uint8_t> bytes) {
    // Forty bytes cover every header field read below, the furthest being the four at offset 32.
    if (bytes.size() < 40) return std::nullopt;
    const std::uint32_t header = u32(bytes, 0);
    const auto width = static_cast<std::int32_t>(u32(bytes, 4));
    const auto double_height = static_cast<std::int32_t>(u32(bytes, 8));
    const int bits = u16(bytes, 14);
    // The caps of 1024 keep the size sums below from overflowing. The height must be even because
    // it counts colour and mask rows together: 64 means a 32-row image.
    if (header < 40 || header > bytes.size() || width <= 0 || width > 1024 || double_height <= 0 ||
        double_height % 2 != 0 || double_height / 2 > 1024 || u32(bytes, 16) != 0) {
        return std::nullopt;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
    const int height = double_height / 2;
    std::size_t palette_entries = 0;
    if (bits <= 8) {
        const std::uint32_t used = u32(bytes, 32);
        // A count of 0 stands for the full palette, 16 entries at 4 bits.
        palette_entries = used == 0 ? (std::size_t{1} << bits) : used;
        if (palette_entries > (std::size_t{1} << bits)) return std::nullopt;
    }
    const std::size_t palette_at = header;
    const std::size_t colour_at = palette_at + palette_entries * 4;
    // Rows are padded to 4 bytes: 17 pixels at 4 bits are 68 bits, which round up to 96, or 12
    // bytes.
    const std::size_t colour_stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const std::size_t mask_at = colour_at + colour_stride * height;
    const std::size_t mask_stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    if (mask_at + mask_stride * height > bytes.size()) return std::nullopt;

    IconPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.argb.resize(static_cast<std::size_t>(width) * height);
    bool any_alpha = false;
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom-up.
        const std::size_t colour_row = colour_at + colour_stride * (height - 1 - row);
        const std::size_t mask_row = mask_at + mask_stride * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            std::uint32_t rgb = 0;
            std::uint32_t alpha = 0xFF;
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned byte = bytes[colour_row + bit / 8];
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 2 shifts byte 1
                // right by 4 and x = 3 by 0.
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past a short palette leaves the pixel black.
                if (index < palette_entries) {
                    const std::size_t entry = palette_at + index * 4;
                    rgb = (std::uint32_t{bytes[entry + 2]} << 16) | (std::uint32_t{bytes[entry + 1]} << 8) | bytes[entry];
                }
            } else {
                const std::size_t at = colour_row + static_cast<std::size_t>(x) * (bits / 8);
                rgb = (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at];
                if (bits == 32) {
                    alpha = bytes[at + 3];
                    any_alpha = any_alpha || alpha != 0;
                }
            }
            if (bits != 32) {
                const bool transparent = (bytes[mask_row + x / 8] >> (7 - x % 8)) & 1;
                alpha = transparent ? 0 : 0xFF;
            }
            pixels.argb[static_cast<std::size_t>(row) * width + x] = (alpha << 24) | rgb;
        }
    }
    if (bits == 32 && !any_alpha) {
        // Every alpha byte 0: an image from before alpha channels, shown
        // through its mask.
        for (int row = 0; row < height; ++row) {
            const std::size_t mask_row = mask_at + mask_stride * (height - 1 - row);
            for (int x = 0; x < width; ++x) {
                const bool transparent = (bytes[mask_row + x / 8] >> (7 - x % 8)) & 1;
                std::uint32_t& p = pixels.argb[static_cast<std::size_t>(row) * width + x];
                p = (transparent ? 0u : 0xFF000000u) | (p & 0x00FFFFFFu);
            }
        }
    }
    return pixels;
}

std::optional<IconPixels> largest_icon_image(HICON icon) {
    std::optional<IconPixels> best;
    for (const IconImage& image : icon_images(icon)) {
        std::optional<IconPixels> pixels = decode_icon_image(image.bytes);
        // Strictly larger, so of two equal sizes the earlier image stays; the product is at most
        // 1024 * 1024 and fits an int.
        if (pixels && (!best || pixels->width * pixels->height > best->width * best->height)) best = std::move(pixels);
    }
    return best;
}

}  // namespace device::user
