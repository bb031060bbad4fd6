// Test support: a 32-bit canvas to draw on and read back, a memory context
// with a top-down DIB section selected, and the BITMAPINFO of such sections.
//
//   device::testing::Canvas canvas(3, 3, 0xFFFFFF);
//   BitBlt(canvas.dc, ...);
//   EXPECT_EQ(canvas.grid(), (Grid{...}));   // pixels 0x00RRGGBB, rows from the top
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/gdi/gdi.h"

namespace device::testing {

using Grid = std::vector<std::uint32_t>;  // rows from the top

inline BITMAPINFO dib_info(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A memory context with a top-down DIB section selected, cleaned up at the end.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;

    Canvas(int w, int h, std::uint32_t fill = 0) : width(w), height(h) {
        dc = CreateCompatibleDC(nullptr);
        const BITMAPINFO info = dib_info(w, -h);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<std::uint32_t*>(memory);
        previous = SelectObject(dc, bitmap);
        std::fill(bits, bits + w * h, fill);
    }
    explicit Canvas(const Grid& grid, int w) : Canvas(w, static_cast<int>(grid.size()) / w) {
        std::copy(grid.begin(), grid.end(), bits);
    }
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Grid grid() const { return Grid(bits, bits + width * height); }
};

}  // namespace device::testing
