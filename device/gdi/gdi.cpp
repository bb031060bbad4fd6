// Handle table, bitmaps, contexts, brushes and the device-side surface
// calls. The blits and fills are in blit.cpp.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"
#include "device/gdi/table.h"

namespace device::gdi {

// A bottom-up bitmap is viewed from its last stored row with a negative stride, so row 0 of the
// view is the top row either way. With width 4 and height 3 the view starts at pixel 8 and steps
// by -4, reaching pixel 0 at row 2. A bitmap without pixels gives an empty view, which callers
// test for.
PixelView BitmapObject::view() const {
    if (!pixels) return {};
    if (bottom_up) {
        return {pixels.get() + static_cast<std::ptrdiff_t>(height - 1) * width, width, height,
                -static_cast<std::ptrdiff_t>(width)};
    }
    return {pixels.get(), width, height, width};
}

namespace {

// Takes the table as a parameter and does not lock: the Table constructor calls this while
// Table::instance() is still building its static, so calling instance() from here would re-enter
// that initialisation.
void* add_brush(Table& table, COLORREF colour, bool hollow, bool stock) {
    Object object;
    object.stock = stock;
    object.value = BrushObject{colour, hollow, 0};
    return table.add(std::move(object));
}

// Only the description is stored; no face is looked up here, so an unknown face name does not make
// this fail.
void* add_font(Table& table, const LOGFONTW& logfont, bool stock) {
    Object object;
    object.stock = stock;
    FontObject font;
    font.logfont = logfont;
    object.value = std::move(font);
    return table.add(std::move(object));
}

// Big enough for any real screen, small enough that width * height * 4
// cannot overflow.
constexpr int max_side = 1 << 14;

// The sides are widened before they are multiplied, and the nothrow new turns lack of memory into
// a null result instead of an exception. `fill` is a whole 32-bit pixel, not a byte.
std::unique_ptr<std::uint32_t[]> allocate_pixels(int width, int height, std::uint32_t fill) {
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[count]);
    if (pixels) std::fill(pixels.get(), pixels.get() + count, fill);
    return pixels;
}

// The size test comes first because allocate_pixels relies on it: the largest bitmap, 16384 x
// 16384, needs 2^30 bytes. Pixels are allocated and filled before the lock is taken, so a large
// bitmap does not hold up other callers. The caller must not hold the lock.
HBITMAP add_bitmap(int width, int height, bool bottom_up, bool dib, bool device_owned, std::uint32_t fill) {
    if (width <= 0 || height <= 0 || width > max_side || height > max_side) return nullptr;
    BitmapObject bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bottom_up = bottom_up;
    bitmap.dib = dib;
    bitmap.device_owned = device_owned;
    bitmap.pixels = allocate_pixels(width, height, fill);
    if (!bitmap.pixels) return nullptr;
    Object object;
    object.value = std::move(bitmap);
    auto& table = Table::instance();
    auto guard = table.lock();
    return static_cast<HBITMAP>(table.add(std::move(object)));
}

// Unlike add_bitmap this does not lock: the caller already holds the lock, from before new_dc
// counted the selections.
HDC add_dc(DcObject dc) {
    Object object;
    object.value = dc;
    auto& table = Table::instance();
    return static_cast<HDC>(table.add(std::move(object)));
}

// Takes a context's selections back so that its objects can be deleted.
void release_selections(Table& table, DcObject& dc) {
    // Only a memory context is recorded in a bitmap's `selected_in`. A surface context merely
    // draws into its bitmap, so clearing the mark for it could free a bitmap that a memory context
    // still has selected.
    if (auto* bitmap = table.get<BitmapObject>(dc.bitmap); bitmap && dc.memory) bitmap->selected_in = nullptr;
    if (auto* font = table.get<FontObject>(dc.font)) font->selections--;
    if (auto* brush = table.get<BrushObject>(dc.brush)) brush->selections--;
}

// The stock font and brush are counted like any other selection, because select_counted and
// release_selections later take one off whatever the context holds. A context that is not a memory
// one leaves here without a bitmap; create_surface_dc supplies it.
DcObject new_dc(Table& table, bool memory) {
    DcObject dc;
    dc.memory = memory;
    dc.bitmap = memory ? table.default_bitmap() : nullptr;
    dc.font = static_cast<HFONT>(table.stock(SYSTEM_FONT));
    dc.brush = static_cast<HBRUSH>(table.stock(WHITE_BRUSH));
    if (auto* font = table.get<FontObject>(dc.font)) font->selections++;
    if (auto* brush = table.get<BrushObject>(dc.brush)) brush->selections++;
    return dc;
}

// Selects a font or a brush into the context's `slot`: the object counts one
// selection more, the one it replaces one fewer. Returns the replaced handle.
template <typename Kind, typename Handle>
Handle select_counted(Table& table, Kind& object, Handle& slot, HGDIOBJ handle) {
    // `slot` is a reference, so the old handle is copied before it is overwritten. Counting up
    // before down keeps the count above zero when the same object is selected again: 1, 2, then 1.
    const Handle previous = slot;
    object.selections++;
    if (auto* old = table.get<Kind>(previous)) old->selections--;
    slot = static_cast<Handle>(handle);
    return previous;
}

}  // namespace

// The static is built on the first call, and the language makes that first call safe between
// threads. The lock is separate: callers take it before they touch the table.
Table& Table::instance() {
    static Table table;
    return table;
}

// The default bitmap has a size but no pixels, which is how view() and GetObjectW recognise it.
// Being stock, it can sit in many memory contexts at once, since SelectObject does not mark stock
// bitmaps as taken.
Table::Table() {
    BitmapObject none;
    none.width = 1;
    none.height = 1;
    Object object;
    object.stock = true;
    object.value = std::move(none);
    default_bitmap_ = static_cast<HBITMAP>(add(std::move(object)));

    stock_[WHITE_BRUSH] = add_brush(*this, 0xFFFFFF, false, true);
    stock_[LTGRAY_BRUSH] = add_brush(*this, 0xC0C0C0, false, true);
    stock_[GRAY_BRUSH] = add_brush(*this, 0x808080, false, true);
    stock_[DKGRAY_BRUSH] = add_brush(*this, 0x404040, false, true);
    stock_[BLACK_BRUSH] = add_brush(*this, 0x000000, false, true);
    stock_[NULL_BRUSH] = add_brush(*this, 0x000000, true, true);
    // The handheld's system font is Tahoma; its bold face marks the system font.
    stock_[SYSTEM_FONT] = add_font(*this, tahoma_logfont(-12, FW_BOLD), true);
    stock_[DEFAULT_GUI_FONT] = add_font(*this, tahoma_logfont(-12, FW_NORMAL), true);
}

// The handle is the id cast to a pointer, not the address of the object, so it must be looked up
// through find and not dereferenced.
void* Table::add(Object object) {
    const std::uintptr_t id = next_;
    // Ids are never reused, so a stale handle can never reach a new object.
    next_ += 16;
    objects_.emplace(id, std::move(object));
    return reinterpret_cast<void*>(id);
}

// Null, deleted and made-up handles all end as null here, which is what lets the public calls fail
// without touching memory. The result points into the table, so use it under the lock and not
// after the entry is erased.
Object* Table::find(const void* handle) {
    if (!handle) return nullptr;
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : &it->second;
}

// Checks nothing about stock, ownership or selections; callers settle those first, and undo any
// selections while the object still exists.
void Table::erase(const void* handle) { objects_.erase(reinterpret_cast<std::uintptr_t>(handle)); }

void* Table::stock(int index) const {
    auto it = stock_.find(index);
    return it == stock_.end() ? nullptr : it->second;
}

// An empty target means there is nowhere to draw. A memory context covers its whole bitmap from
// (0, 0) and ignores its own clip and origin. A surface context's clip is in bitmap coordinates
// and is cut to the bitmap: {-5, 10, 300, 50} on a 240 x 320 bitmap becomes {0, 10, 240, 50}.
DrawTarget Table::target_of(const DcObject& dc) {
    DrawTarget target;
    auto* bitmap = get<BitmapObject>(dc.bitmap);
    if (!bitmap) return target;
    target.view = bitmap->view();
    if (!target.view) return target;
    const RECT bounds{0, 0, bitmap->width, bitmap->height};
    target.clip = dc.memory ? bounds : intersect(dc.clip, bounds);
    target.origin = dc.memory ? POINT{0, 0} : dc.origin;
    return target;
}

// The fallback can be relied on because the constructor adds the system font and DeleteObject
// leaves stock objects in place.
FontObject* Table::font_of(const DcObject& dc) {
    if (auto* font = get<FontObject>(dc.font)) return font;
    return get<FontObject>(stock(SYSTEM_FONT));
}

// ---- surface.h ------------------------------------------------------------

HBITMAP create_device_bitmap(int width, int height, std::uint32_t fill_value) {
    // Top-down rows, not a DIB section, and device-owned: DeleteObject refuses such a bitmap, so
    // destroy_device_bitmap is the way to release it.
    return add_bitmap(width, height, false, false, true, fill_value);
}

void destroy_device_bitmap(HBITMAP bitmap) {
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* object = table.get<BitmapObject>(bitmap);
    if (!object || !object->device_owned) return;
    // The memory context holding the bitmap goes back to the default one, so it stays usable.
    // Surface contexts are not tracked; theirs keep the dead handle, which target_of turns into an
    // empty target.
    if (auto* dc = table.get<DcObject>(object->selected_in)) dc->bitmap = table.default_bitmap();
    if (table.screen == bitmap) table.screen = nullptr;
    table.erase(bitmap);
}

// The view points into the bitmap's own memory and the lock is released on return, so it is good
// only while the bitmap exists.
PixelView pixels_of(HBITMAP bitmap) {
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* object = table.get<BitmapObject>(bitmap);
    return object ? object->view() : PixelView{};
}

// The handle is stored unchecked. If it names no bitmap, GetDeviceCaps reports a size of 0 and
// GetDC(nullptr) returns null.
void set_screen(HBITMAP screen_bitmap) {
    auto& table = Table::instance();
    auto guard = table.lock();
    table.screen = screen_bitmap;
}

void set_screen_scale(int x, int y) {
    auto& table = Table::instance();
    auto guard = table.lock();
    // Scales below 1 count as 1, so the reported dots per inch do not drop under 96; a scale of 2
    // gives 192.
    table.screen_scale_x = std::max(1, x);
    table.screen_scale_y = std::max(1, y);
}

HBITMAP screen() {
    auto& table = Table::instance();
    auto guard = table.lock();
    return table.screen;
}

// Leaves the bitmap's `selected_in` alone, so several surface contexts can draw into one bitmap,
// each with its own origin and clip. The clip may reach outside the bitmap, as target_of cuts it
// at each use.
HDC create_surface_dc(HBITMAP target, POINT origin, RECT clip) {
    auto& table = Table::instance();
    auto guard = table.lock();
    if (!table.get<BitmapObject>(target)) return nullptr;
    DcObject dc = new_dc(table, false);
    dc.bitmap = target;
    dc.origin = origin;
    dc.clip = clip;
    return add_dc(dc);
}

void set_window_dc_provider(std::function<HDC(HWND)> provider) {
    auto& table = Table::instance();
    auto guard = table.lock();
    table.window_dc_provider = std::move(provider);
}

LOGFONTW tahoma_logfont(LONG height, LONG weight) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    const char16_t name[] = u"Tahoma";
    // The array's end lies past its terminator, so seven units are copied; the rest of the name is
    // already zero.
    std::copy(std::begin(name), std::end(name), font.lfFaceName);
    return font;
}

}  // namespace device::gdi

using namespace device::gdi;

// ---- Objects --------------------------------------------------------------

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    {
        // The inner block drops the lock before add_bitmap takes it again. A null context fails
        // here, although CreateCompatibleDC accepts one.
        auto& table = Table::instance();
        auto guard = table.lock();
        if (!table.get<DcObject>(dc)) return nullptr;
    }
    return add_bitmap(width, height, false, false, false, 0x000000);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared first, so every failure below leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS) return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // The lower bound on biHeight is tested before the sign is flipped, since negating the
    // smallest LONG would overflow. The width and the upper bound are left to add_bitmap.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 || header.biCompression != BI_RGB ||
        header.biPlanes != 1 || header.biHeight == 0 || header.biHeight < -max_side) {
        return nullptr;
    }
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    HBITMAP bitmap = add_bitmap(header.biWidth, height, header.biHeight > 0, true, false, 0x000000);
    // The caller gets the first stored row, which is the bottom row when biHeight is positive;
    // view() starts at the top row instead.
    if (bitmap && bits) {
        auto& table = Table::instance();
        auto guard = table.lock();
        *bits = table.get<BitmapObject>(bitmap)->pixels.get();
    }
    return bitmap;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto& table = Table::instance();
    auto guard = table.lock();
    // The top byte is dropped, so 0xFF0000FF is stored as 0x000000FF.
    return static_cast<HBRUSH>(add_brush(table, colour & 0x00FFFFFF, false, false));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return nullptr;
    auto& table = Table::instance();
    auto guard = table.lock();
    return static_cast<HFONT>(add_font(table, *font, false));
}

HGDIOBJ GetStockObject(int index) {
    auto& table = Table::instance();
    auto guard = table.lock();
    return table.stock(index);
}

BOOL DeleteObject(HGDIOBJ handle) {
    auto& table = Table::instance();
    auto guard = table.lock();
    Object* object = table.find(handle);
    if (!object) return FALSE;
    // Tested before the selection checks, so deleting a stock object succeeds even while contexts
    // have it selected.
    if (object->stock) return TRUE;
    if (auto* bitmap = std::get_if<BitmapObject>(&object->value)) {
        if (bitmap->device_owned || bitmap->selected_in) return FALSE;
    } else if (auto* font = std::get_if<FontObject>(&object->value)) {
        if (font->selections > 0) return FALSE;
    } else if (auto* brush = std::get_if<BrushObject>(&object->value)) {
        if (brush->selections > 0) return FALSE;
    } else {
        return FALSE;  // contexts go through DeleteDC
    }
    table.erase(handle);
    return TRUE;
}

int GetObjectW(HGDIOBJ handle, int size, void* buffer) {
    auto& table = Table::instance();
    auto guard = table.lock();
    if (auto* bitmap = table.get<BitmapObject>(handle)) {
        // A DIB section also answers BITMAP's size here; a caller wanting the DIBSECTION must ask
        // with that larger size.
        if (!buffer) return sizeof(BITMAP);
        // sizeof is cast to int so that a negative `size` fails; compared as unsigned it would
        // look huge and pass.
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP info{};
        info.bmWidth = bitmap->width;
        info.bmHeight = bitmap->height;
        const bool mono = !bitmap->pixels;  // the default bitmap of a memory context
        info.bmBitsPixel = mono ? 1 : 32;
        // A row of the one-bit default bitmap is padded to a 16-bit word, hence 2 bytes; a
        // 240-pixel row of the others takes 960.
        info.bmWidthBytes = mono ? 2 : bitmap->width * 4;
        info.bmPlanes = 1;
        info.bmBits = bitmap->dib ? bitmap->pixels.get() : nullptr;
        if (bitmap->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION section{};
            section.dsBm = info;
            section.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            section.dsBmih.biWidth = bitmap->width;
            // The sign restores the row order of the original header: a section made with biHeight
            // -320 reports -320.
            section.dsBmih.biHeight = bitmap->bottom_up ? bitmap->height : -bitmap->height;
            section.dsBmih.biPlanes = 1;
            section.dsBmih.biBitCount = 32;
            section.dsBmih.biCompression = BI_RGB;
            section.dsBmih.biSizeImage = static_cast<DWORD>(bitmap->width) * 4 * static_cast<DWORD>(bitmap->height);
            std::memcpy(buffer, &section, sizeof section);
            return sizeof(DIBSECTION);
        }
        std::memcpy(buffer, &info, sizeof info);
        return sizeof(BITMAP);
    }
    if (auto* font = table.get<FontObject>(handle)) {
        if (!buffer) return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
        std::memcpy(buffer, &font->logfont, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    return 0;
}

// ---- Device contexts ------------------------------------------------------

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    if (!context || type != OBJ_BITMAP) return nullptr;
    return context->bitmap;
}

HDC CreateCompatibleDC(HDC dc) {
    auto& table = Table::instance();
    auto guard = table.lock();
    // Null passes, but a handle that is not a context is refused.
    if (dc && !table.get<DcObject>(dc)) return nullptr;
    return add_dc(new_dc(table, true));
}

BOOL DeleteDC(HDC dc) {
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* object = table.get<DcObject>(dc);
    if (!object) return FALSE;
    // Must come before the erase, because `object` points into the entry being removed and its
    // font, brush and bitmap would otherwise stay marked as selected and could not be deleted.
    release_selections(table, *object);
    table.erase(dc);
    return TRUE;
}

HDC GetDC(HWND window) {
    if (window) {
        std::function<HDC(HWND)> provider;
        {
            auto& table = Table::instance();
            auto guard = table.lock();
            provider = table.window_dc_provider;
        }
        // Outside the lock: the window system makes its context through
        // create_surface_dc, which locks again.
        return provider ? provider(window) : nullptr;
    }
    // The three calls each lock for themselves, so no lock may be held here. Without a screen
    // bitmap the view is empty and no context is made.
    HBITMAP target = screen();
    auto view = pixels_of(target);
    if (!view) return nullptr;
    return create_surface_dc(target, POINT{0, 0}, RECT{0, 0, view.width, view.height});
}

int ReleaseDC(HWND, HDC dc) {
    {
        // The lock ends with this block because DeleteDC takes it again. Memory contexts are
        // turned away and stay alive for DeleteDC.
        auto& table = Table::instance();
        auto guard = table.lock();
        auto* object = table.get<DcObject>(dc);
        if (!object || object->memory) return 0;
    }
    return DeleteDC(dc) ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index) {
    auto& table = Table::instance();
    auto guard = table.lock();
    // The context only has to be valid; the answers describe the screen even for a memory context
    // with a bitmap of another size.
    if (!table.get<DcObject>(dc)) return 0;
    auto* screen_bitmap = table.get<BitmapObject>(table.screen);
    const int width = screen_bitmap ? screen_bitmap->width : 0;
    const int height = screen_bitmap ? screen_bitmap->height : 0;
    switch (index) {
        case HORZRES: return width;
        case VERTRES: return height;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case LOGPIXELSX: return 96 * table.screen_scale_x;
        case LOGPIXELSY: return 96 * table.screen_scale_y;
        default: return 0;
    }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    Object* object = table.find(handle);
    if (!context || !object) return nullptr;
    if (auto* bitmap = std::get_if<BitmapObject>(&object->value)) {
        if (!context->memory) return nullptr;
        HBITMAP previous = context->bitmap;
        // Must precede the next test, which would otherwise refuse the bitmap for being selected
        // in this very context.
        if (previous == handle) return previous;
        // An ordinary bitmap belongs to one memory context at a time. Selecting the previous
        // handle back frees it, as the lines below clear the old mark before setting the new one.
        if (!object->stock && bitmap->selected_in) return nullptr;
        if (auto* old = table.get<BitmapObject>(previous)) old->selected_in = nullptr;
        if (!object->stock) bitmap->selected_in = dc;
        context->bitmap = static_cast<HBITMAP>(handle);
        return previous;
    }
    if (auto* font = std::get_if<FontObject>(&object->value))
        return select_counted(table, *font, context->font, handle);
    if (auto* brush = std::get_if<BrushObject>(&object->value))
        return select_counted(table, *brush, context->brush, handle);
    return nullptr;
}

namespace {

// A context's setting: `field` of the context `dc`, or `none` for a handle
// that is no context.
template <typename T>
T setting_of(HDC dc, T DcObject::*field, T none) {
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    return context ? context->*field : none;
}

// Puts `value` into the context's `field`; the value it had, or `none` for a
// handle that is no context.
template <typename T>
T change_setting(HDC dc, T DcObject::*field, T value, T none) {
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    // Reading the old value and writing the new one happen under one lock, so no other caller's
    // change slips in between.
    return context ? std::exchange(context->*field, value) : none;
}

}  // namespace

int SetBkMode(HDC dc, int mode) {
    // A bad mode is refused before the context is touched: SetBkMode(dc, 3) returns 0 and leaves
    // the mode as it was.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return change_setting(dc, &DcObject::bk_mode, mode, 0);
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    // With the top byte masked off, a colour stored here cannot equal CLR_INVALID, so that result
    // from a later call means a bad context.
    return change_setting(dc, &DcObject::text_colour, colour & 0x00FFFFFF, CLR_INVALID);
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    return change_setting(dc, &DcObject::bk_colour, colour & 0x00FFFFFF, CLR_INVALID);
}

// 0 is neither TRANSPARENT (1) nor OPAQUE (2), so it can stand for a bad context.
int GetBkMode(HDC dc) { return setting_of(dc, &DcObject::bk_mode, 0); }

COLORREF GetTextColor(HDC dc) { return setting_of(dc, &DcObject::text_colour, CLR_INVALID); }

COLORREF GetBkColor(HDC dc) { return setting_of(dc, &DcObject::bk_colour, CLR_INVALID); }
