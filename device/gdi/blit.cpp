// The blits and fills: BitBlt, StretchBlt and FillRect, clipped to the
// target context and in its pixels.
#include <algorithm>
#include <cstdint>

#include "device/gdi/gdi.h"
#include "device/gdi/table.h"

using namespace device::gdi;

namespace {

// The area comes in target pixels, right and bottom exclusive. Cutting it to the clip first is
// what bounds the row and column indexes below, so callers may pass rectangles that reach outside
// the bitmap.
void fill(const DrawTarget& target, RECT area, std::uint32_t value) {
    area = intersect(area, target.clip);
    for (LONG y = area.top; y < area.bottom; ++y) {
        std::uint32_t* row = target.view.row(y);
        std::fill(row + area.left, row + area.right, value);
    }
}

// Separates two outcomes: a false return means the operation is not one handled here, while true
// with `draw` false means success with nothing to paint. PATCOPY ends that way when the context's
// brush is missing or hollow.
bool fill_value(Table& table, const DcObject& dc, DWORD rop, std::uint32_t& value, bool& draw) {
    draw = true;
    switch (rop) {
        case WHITENESS: value = 0xFFFFFF; return true;
        case BLACKNESS: value = 0x000000; return true;
        case PATCOPY: {
            auto* brush = table.get<BrushObject>(dc.brush);
            draw = brush && !brush->hollow;
            value = brush ? pixel_of(brush->colour) : 0;
            return true;
        }
        default: return false;
    }
}

// Coordinates far outside any bitmap are pulled in so that sums of them
// cannot overflow; nothing drawn changes.
constexpr int coordinate_limit = 1 << 28;
// With every input held to 2^28, a position plus a size reaches at most 2^29, which leaves room in
// 32 bits for the origin as well.
int clamp_coordinate(int v) { return std::clamp(v, -coordinate_limit, coordinate_limit); }

// Destination rectangle of a blit in target pixels.
RECT dest_rect(const DrawTarget& target, int x, int y, int w, int h) {
    // The size is used as given, so a negative one would yield an inverted rectangle; callers rule
    // out w <= 0 and h <= 0 before using the result.
    const LONG left = clamp_coordinate(x) + target.origin.x;
    const LONG top = clamp_coordinate(y) + target.origin.y;
    return RECT{left, top, left + clamp_coordinate(w), top + clamp_coordinate(h)};
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    // dest_rect clamps again, but the shifts below use x, y, sx and sy directly and need the
    // limited values too.
    x = clamp_coordinate(x), y = clamp_coordinate(y), w = clamp_coordinate(w), h = clamp_coordinate(h), sx = clamp_coordinate(sx), sy = clamp_coordinate(sy);
    auto& table = Table::instance();
    // Held until return, because the looked-up objects and their pixel views are used right to the
    // end.
    auto guard = table.lock();
    auto* to = table.get<DcObject>(dst);
    if (!to) return FALSE;
    const DrawTarget target = table.target_of(*to);
    // Fills never look at `src`, so its handle may be null or stale for them; only SRCCOPY fails
    // on a bad source.
    if (rop != SRCCOPY) {
        std::uint32_t value = 0;
        bool draw = false;
        if (!fill_value(table, *to, rop, value, draw)) return FALSE;
        if (draw && !target.empty() && w > 0 && h > 0) fill(target, dest_rect(target, x, y, w, h), value);
        return TRUE;
    }
    auto* from = table.get<DcObject>(src);
    if (!from) return FALSE;
    const DrawTarget source = table.target_of(*from);
    if (target.empty() || source.empty() || w <= 0 || h <= 0) return TRUE;

    // Work in destination pixels: a destination pixel p reads source pixel
    // p - shift.
    RECT area = intersect(dest_rect(target, x, y, w, h), target.clip);
    // For example, x = 10 with target origin 5 and sx = 3 with source origin 0 give a shift of 12:
    // destination column 15 reads source column 3.
    const LONG shift_x = (x + target.origin.x) - (sx + source.origin.x);
    const LONG shift_y = (y + target.origin.y) - (sy + source.origin.y);
    // The source clip moved into destination pixels, so that one intersection bounds both reads
    // and writes. Destination pixels with no source behind them keep their old value.
    const RECT source_area{source.clip.left + shift_x, source.clip.top + shift_y, source.clip.right + shift_x,
                           source.clip.bottom + shift_y};
    area = intersect(area, source_area);
    const LONG width = area.right - area.left;
    if (width <= 0 || area.bottom <= area.top) return TRUE;

    // Rows of one bitmap may overlap: copy the source out first.
    const bool same = source.view.pixels == target.view.pixels;
    std::vector<std::uint32_t> scratch;
    // Without the copy, moving an image down by one row would overwrite row 1 with row 0 before
    // row 1 was read, and row 0 would repeat all the way down.
    if (same) {
        scratch.resize(static_cast<std::size_t>(width) * (area.bottom - area.top));
        for (LONG row = area.top; row < area.bottom; ++row) {
            const std::uint32_t* from_row = source.view.row(row - shift_y) + (area.left - shift_x);
            std::copy(from_row, from_row + width, scratch.data() + (row - area.top) * width);
        }
    }
    for (LONG row = area.top; row < area.bottom; ++row) {
        const std::uint32_t* from_row = same ? scratch.data() + (row - area.top) * width
                                             : source.view.row(row - shift_y) + (area.left - shift_x);
        std::copy(from_row, from_row + width, target.view.row(row) + area.left);
    }
    return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    x = clamp_coordinate(x), y = clamp_coordinate(y), w = clamp_coordinate(w), h = clamp_coordinate(h), sx = clamp_coordinate(sx), sy = clamp_coordinate(sy), sw = clamp_coordinate(sw), sh = clamp_coordinate(sh);
    // Must stay ahead of the lock, since BitBlt takes it itself. Equal sizes therefore follow
    // BitBlt's rule that an empty blit succeeds, whereas an empty stretch below returns FALSE.
    if (rop != SRCCOPY || (w == sw && h == sh)) return BitBlt(dst, x, y, w, h, src, sx, sy, rop);
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* to = table.get<DcObject>(dst);
    auto* from = table.get<DcObject>(src);
    if (!to || !from) return FALSE;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
    const DrawTarget target = table.target_of(*to);
    const DrawTarget source = table.target_of(*from);
    if (target.empty() || source.empty()) return TRUE;

    // Kept unclipped because the mapping counts from its left and top edges; measuring from the
    // clipped area would shift the picture whenever its start is cut off.
    const RECT whole = dest_rect(target, x, y, w, h);
    const RECT area = intersect(whole, target.clip);
    if (area.left >= area.right || area.top >= area.bottom) return TRUE;
    const LONG source_x = sx + source.origin.x;
    const LONG source_y = sy + source.origin.y;
    // Nearest pixel: the source pixel under the centre of each destination
    // pixel. -1 marks a source column outside the source's clip.
    auto map = [](LONG i, int dest, int src_size, LONG start, LONG lo, LONG hi) {
        // Stretching 2 pixels to 4 gives offsets 0, 0, 1, 1; shrinking 4 to 2 gives 1 and 3. The
        // product can approach 2^57, hence the 64-bit arithmetic.
        const LONG s = start + static_cast<LONG>((2 * static_cast<std::int64_t>(i) + 1) * src_size / (2 * dest));
        return (s >= lo && s < hi) ? s : -1;
    };
    // The column mapping is the same for every row, so it is worked out once.
    std::vector<LONG> columns(static_cast<std::size_t>(area.right - area.left));
    for (LONG col = area.left; col < area.right; ++col) {
        columns[col - area.left] = map(col - whole.left, w, sw, source_x, source.clip.left, source.clip.right);
    }
    // A copy of the source keeps a stretch within one bitmap well defined.
    std::vector<std::uint32_t> scratch;
    PixelView read = source.view;
    if (source.view.pixels == target.view.pixels) {
        // The whole bitmap is copied, not just the part read, so the mapped rows and columns index
        // the copy unchanged.
        scratch.resize(static_cast<std::size_t>(read.width) * read.height);
        for (int row = 0; row < read.height; ++row) {
            std::copy(read.row(row), read.row(row) + read.width, scratch.data() + static_cast<std::size_t>(row) * read.width);
        }
        read = PixelView{scratch.data(), read.width, read.height, read.width};
    }
    for (LONG row = area.top; row < area.bottom; ++row) {
        const LONG source_row = map(row - whole.top, h, sh, source_y, source.clip.top, source.clip.bottom);
        if (source_row < 0) continue;
        const std::uint32_t* from_row = read.row(source_row);
        std::uint32_t* to_row = target.view.row(row);
        for (LONG col = area.left; col < area.right; ++col) {
            const LONG s = columns[col - area.left];
            if (s >= 0) to_row[col] = from_row[s];
        }
    }
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    auto& table = Table::instance();
    auto guard = table.lock();
    auto* context = table.get<DcObject>(dc);
    auto* fill_brush = table.get<BrushObject>(brush);
    if (!context || !fill_brush) return 0;
    const DrawTarget target = table.target_of(*context);
    if (fill_brush->hollow || target.empty()) return 1;
    // Each edge is clamped by itself, which avoids computing a width that could overflow for
    // extreme rectangles.
    const RECT area{clamp_coordinate(rect->left) + target.origin.x, clamp_coordinate(rect->top) + target.origin.y,
                    clamp_coordinate(rect->right) + target.origin.x, clamp_coordinate(rect->bottom) + target.origin.y};
    fill(target, area, pixel_of(fill_brush->colour));
    return 1;
}
