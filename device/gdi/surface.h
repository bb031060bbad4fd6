// The device-side view of GDI bitmaps: what the window system and the screen
// backends use to reach pixels, beside the program-facing calls of gdi.h.
//
// Only device/ includes this header; the chat system never does.
//
// Ownership: a bitmap made by create_device_bitmap belongs to the device code
// that made it and is released with destroy_device_bitmap; the program cannot
// delete it through DeleteObject (that call fails on it).
//
// Owner: the screen handle and the window-context hook are the process's,
// held for the window system that exists: it sets them when it starts and
// when the screen changes, and clears them when it ends.
//
// Threads: every function here may be called from any thread; the handle
// table is locked inside. Pixels themselves are not locked: the UI thread is
// the only one that draws and presents.
#pragma once

#include <cstdint>
#include <functional>

#include "device/core/types.h"
#include "device/gdi/gdi.h"

namespace device::gdi {

// Pixels of a 32-bit bitmap as rows from the top: row y starts at
// pixels + y * stride (stride in pixels, negative for a bottom-up DIB).
// Pixel value 0x00RRGGBB (blue in the low byte).
struct PixelView {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    std::uint32_t* row(int y) const { return pixels + y * stride; }
    explicit operator bool() const { return pixels != nullptr; }
};

// A top-down 32-bit bitmap owned by the device (the screen, for example),
// filled with `fill`. Null when the size is not positive or memory runs out.
[[nodiscard]] HBITMAP create_device_bitmap(int width, int height, std::uint32_t fill = 0x00000000);
void destroy_device_bitmap(HBITMAP bitmap);

// The pixels of any live bitmap (device bitmap, compatible bitmap, DIB
// section); an empty view for a null, deleted or non-bitmap handle.
PixelView pixels_of(HBITMAP bitmap);

// The screen: GetDC(nullptr) draws into it and GetDeviceCaps(HORZRES/VERTRES)
// report its size. The device sets it at start and again when the screen
// changes size.
void set_screen(HBITMAP screen);
HBITMAP screen();
// The screen's whole scale factor per axis (at least 1): GetDeviceCaps
// reports 96 times it as LOGPIXELSX and LOGPIXELSY. 1 and 1 until set.
void set_screen_scale(int x, int y);

// A device context drawing into `target` with its (0, 0) at `origin` (in
// target pixels) and every drawing operation clipped to `clip` (in target
// pixels, intersected with the target's bounds). Released with ReleaseDC or
// DeleteDC. The window system makes its paint and window contexts this way.
[[nodiscard]] HDC create_surface_dc(HBITMAP target, POINT origin, RECT clip);

// The device's own fonts are Tahoma, the handheld's face: a LOGFONTW of it
// with `height` (as lfHeight: < 0 the character height) and `weight`, every
// other field 0.
LOGFONTW tahoma_logfont(LONG height, LONG weight);

// Sets the font engine up (the font configuration read, the installed faces
// listed: the longest part of the first text drawn) on the calling thread.
// It takes no lock of the handle table, so drawing goes on meanwhile; the
// first call that needs a font waits for it rather than setting up another.
void prepare_fonts();

// GetDC(window) for a non-null window asks the window system for its context
// through this hook (set once by the window system). Without a hook, or when
// it returns null, GetDC(window) fails.
void set_window_dc_provider(std::function<HDC(HWND)> provider);

}  // namespace device::gdi
