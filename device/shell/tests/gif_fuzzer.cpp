// decode_gif over arbitrary bytes: it must refuse or decode without touching
// memory it does not own, and a decoded picture must keep its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/gdi/gdi.h"
#include "device/shell/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto picture = device::shell::decode_gif(std::span<const std::uint8_t>(data, size));
    if (!picture) {
        return 0;
    }
    if (picture->width <= 0 || picture->height <= 0 || picture->width > device::shell::kMaxGifSide ||
        picture->height > device::shell::kMaxGifSide ||
        picture->pixels.size() != static_cast<std::size_t>(picture->width) * picture->height) {
        std::abort();
    }
    for (std::uint32_t pixel : picture->pixels) {
        if ((pixel >> 24) != 0) {
            std::abort();
        }
    }
    HBITMAP bitmap = device::shell::make_bitmap(*picture);
    if (bitmap == nullptr || !DeleteObject(bitmap)) {
        std::abort();
    }
    return 0;
}
