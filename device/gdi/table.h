// Inside device/gdi: the handle table and the objects it holds.
//
// Owner: the process. One Table, Table::instance(), owns every bitmap,
// context, brush and font of every window system and of none: gdi objects
// are made before a window system exists (the program's static
// initialisers) and a bitmap may outlive the window system it was shown in,
// so the table is not a window system's. Threads: any; its lock below.
//
// One Table owns every bitmap, context, brush and font. Each public call
// takes the table's lock once for its whole run (drawing included), so the
// functions here assume the lock is held by the caller; the font engine is
// reached only under that lock too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "device/core/rect.h"
#include "device/core/types.h"
#include "device/gdi/font_engine.h"
#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"

namespace device::gdi {

struct BitmapObject {
    int width = 0;
    int height = 0;
    bool bottom_up = false;
    bool dib = false;
    bool device_owned = false;
    std::unique_ptr<std::uint32_t[]> pixels;  // null for the default 1 x 1 bitmap
    HDC selected_in = nullptr;                // the memory context holding it

    PixelView view() const;
};

struct BrushObject {
    COLORREF colour = 0;
    bool hollow = false;
    int selections = 0;
};

struct FontObject {
    LOGFONTW logfont{};
    int selections = 0;
    // The face, opened when text is first drawn or measured with the font
    // rather than when the font is made (the stock fonts are made with the
    // table, while the font engine may still be setting up); null when the
    // device has no font at all.
    SizedFont* face() {
        if (!opened) {
            opened = true;
            sized = open_font(logfont);
        }
        return sized.get();
    }

private:
    bool opened = false;
    std::shared_ptr<SizedFont> sized;
};

struct DcObject {
    bool memory = true;
    HBITMAP bitmap = nullptr;
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};  // target pixels; surface contexts only
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    COLORREF text_colour = 0x000000;
    COLORREF bk_colour = 0xFFFFFF;
    int bk_mode = OPAQUE;
};

struct Object {
    bool stock = false;
    std::variant<BitmapObject, BrushObject, FontObject, DcObject> value;
};

// Where a context draws: the pixels, the clip in target pixels (already
// inside the bitmap) and the offset from logical to target pixels.
struct DrawTarget {
    PixelView view;
    RECT clip{0, 0, 0, 0};
    POINT origin{0, 0};

    bool empty() const { return !view || clip.left >= clip.right || clip.top >= clip.bottom; }
};

class Table {
public:
    static Table& instance();

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // Adds an object and returns its handle value.
    void* add(Object object);
    Object* find(const void* handle);
    void erase(const void* handle);

    template <typename T>
    T* get(const void* handle) {
        Object* object = find(handle);
        return object ? std::get_if<T>(&object->value) : nullptr;
    }

    void* stock(int index) const;
    HBITMAP default_bitmap() const { return default_bitmap_; }

    HBITMAP screen = nullptr;
    int screen_scale_x = 1;  // LOGPIXELSX / 96
    int screen_scale_y = 1;
    std::function<HDC(HWND)> window_dc_provider;

    // The pixels, clip and origin of a context; empty when it has no pixels.
    DrawTarget target_of(const DcObject& dc);
    // The context's font, falling back to the stock system font.
    FontObject* font_of(const DcObject& dc);

private:
    Table();

    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, Object> objects_;
    std::uintptr_t next_ = 0x10000;
    std::unordered_map<int, void*> stock_;
    HBITMAP default_bitmap_ = nullptr;
};

// COLORREF 0x00BBGGRR to pixel 0x00RRGGBB.
constexpr std::uint32_t pixel_of(COLORREF colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The drawing calls below the namespace (after `using namespace device::gdi`)
// clip with the device's rectangle arithmetic.
using device::intersect;

}  // namespace device::gdi
