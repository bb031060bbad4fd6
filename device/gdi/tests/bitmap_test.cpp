// Bitmaps, contexts, blits: every pixel of small bitmaps against values
// worked out by hand.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "device/gdi/gdi.h"
#include "device/gdi/png.h"
#include "device/gdi/surface.h"
#include "device/testing/canvas.h"

namespace {

using device::testing::Canvas;
using device::testing::dib_info;
using device::testing::Grid;

// Nine recognisable pixels, A at the top left, I at the bottom right.
constexpr std::uint32_t A = 0x110000, B = 0x220000, C = 0x330000, D = 0x004400, E = 0x005500, F = 0x006600,
                        G = 0x000077, H = 0x000088, I = 0x000099, o = 0x000000, W = 0xFFFFFF;
// Three rows of three, top row first: the top row is red, the middle green, the bottom blue.
// Swapped rows, columns or channels therefore all change the expected values.
const Grid nine = {A, B, C, D, E, F, G, H, I};

// Writes the pixels straight into the section's memory, then checks them by three routes: a blit,
// the device's pixel view and GetObjectW.
TEST(DibSection, PositiveHeightStoresTheBottomRowFirst) {
    HDC dc = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = dib_info(3, 3);
    void* memory = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(memory, nullptr);
    auto* bits = static_cast<std::uint32_t*>(memory);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bits[i], 0u) << "sections start black";
    // Memory order, bottom row first: G H I, D E F, A B C.
    const std::array<std::uint32_t, 9> stored = {G, H, I, D, E, F, A, B, C};
    std::copy(stored.begin(), stored.end(), bits);
    // The previous bitmap is kept so that it can go back in at the end; DeleteObject refuses a
    // bitmap that is still selected.
    HGDIOBJ previous = SelectObject(dc, bitmap);

    Canvas top_down(3, 3);
    ASSERT_TRUE(BitBlt(top_down.dc, 0, 0, 3, 3, dc, 0, 0, SRCCOPY));
    // The copy goes from a bottom-up section to a top-down one, so equality here means the blit
    // matched rows by picture position, not by memory order.
    EXPECT_EQ(top_down.grid(), nine);

    const device::gdi::PixelView view = device::gdi::pixels_of(bitmap);
    // Row 0 of the view is the last row in memory: A sits at bits[6], and I, at the end of row 2,
    // at bits[2].
    EXPECT_EQ(view.row(0)[0], A);
    EXPECT_EQ(view.row(2)[2], I);

    BITMAP described{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof described, &described), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(described.bmWidth, 3);
    EXPECT_EQ(described.bmHeight, 3);
    EXPECT_EQ(described.bmBitsPixel, 32);
    // Three pixels of 4 bytes each make 12 bytes a row.
    EXPECT_EQ(described.bmWidthBytes, 12);
    EXPECT_EQ(described.bmBits, memory);

    SelectObject(dc, previous);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bitmap));
}

// The canvas keeps its rows top first, so the view and the memory agree: bits[1] is B, where a
// bottom-up section would hold H.
TEST(DibSection, NegativeHeightStoresTheTopRowFirst) {
    Canvas canvas(nine, 3);
    const device::gdi::PixelView view = device::gdi::pixels_of(canvas.bitmap);
    EXPECT_EQ(view.row(0)[0], A);
    EXPECT_EQ(view.row(0)[2], C);
    EXPECT_EQ(view.row(2)[0], G);
    EXPECT_EQ(canvas.bits[1], B);
}

// Runs the same checks on a bottom-up section, a top-down section and a compatible bitmap, all 2
// by 3, to show which answers depend on the kind of bitmap.
TEST(DibSection, DescribedWithItsRowOrderAndFoundFromItsContext) {
    struct Case {
        int height;  // as biHeight
        bool dib;
    };
    for (const Case c : {Case{3, true}, Case{-3, true}, Case{3, false}}) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << (c.dib ? " section" : " compatible"));
        HDC dc = CreateCompatibleDC(nullptr);
        const HGDIOBJ initial = GetCurrentObject(dc, OBJ_BITMAP);
        ASSERT_NE(initial, nullptr) << "a memory context starts with its default bitmap";
        void* memory = nullptr;
        const BITMAPINFO info = dib_info(2, c.height);
        HBITMAP bitmap = c.dib ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0)
                               : CreateCompatibleBitmap(dc, 2, 3);
        ASSERT_NE(bitmap, nullptr);
        HGDIOBJ previous = SelectObject(dc, bitmap);
        // SelectObject hands back the bitmap it replaces, which must be the one GetCurrentObject
        // reported before.
        EXPECT_EQ(previous, initial);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
        EXPECT_EQ(GetCurrentObject(dc, 6), nullptr) << "only the bitmap is asked for";

        DIBSECTION described{};
        // The same large buffer is offered for both kinds; the returned byte count tells how much
        // of it was filled in.
        const int written = GetObjectW(bitmap, sizeof described, &described);
        EXPECT_EQ(described.dsBm.bmWidth, 2);
        EXPECT_EQ(described.dsBm.bmHeight, 3);
        EXPECT_EQ(described.dsBm.bmWidthBytes, 8);
        if (c.dib) {
            EXPECT_EQ(written, static_cast<int>(sizeof(DIBSECTION)));
            EXPECT_EQ(described.dsBm.bmBits, memory);
            // The header keeps the sign that gives the row order, so the top-down case reads -3
            // here while bmHeight above is 3.
            EXPECT_EQ(described.dsBmih.biHeight, c.height);
            EXPECT_EQ(described.dsBmih.biWidth, 2);
            EXPECT_EQ(described.dsBmih.biBitCount, 32);
        } else {
            EXPECT_EQ(written, static_cast<int>(sizeof(BITMAP))) << "only a section has a DIBSECTION";
            EXPECT_EQ(described.dsBm.bmBits, nullptr);
            EXPECT_EQ(described.dsBmih.biSize, 0u) << "nothing past the BITMAP is written";
        }
        SelectObject(dc, previous);
        DeleteDC(dc);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), nullptr) << "a deleted context";
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

// Each case starts from a valid 3 by 3 description and spoils one thing, so a refusal can be put
// down to that thing alone.
TEST(DibSection, RefusesFormatsOtherThan32BitRgb) {
    struct Case {
        const char* name;
        // Changes one header field in place; the palette case leaves the header as it is and
        // differs in `usage`.
        std::function<void(BITMAPINFO&)> spoil;
        UINT usage;
    };
    const std::vector<Case> cases = {
        {"16 bits", [](BITMAPINFO& i) { i.bmiHeader.biBitCount = 16; }, DIB_RGB_COLORS},
        {"compressed", [](BITMAPINFO& i) { i.bmiHeader.biCompression = 3; }, DIB_RGB_COLORS},
        {"zero height", [](BITMAPINFO& i) { i.bmiHeader.biHeight = 0; }, DIB_RGB_COLORS},
        {"negative width", [](BITMAPINFO& i) { i.bmiHeader.biWidth = -3; }, DIB_RGB_COLORS},
        {"short header", [](BITMAPINFO& i) { i.bmiHeader.biSize = 12; }, DIB_RGB_COLORS},
        {"palette usage", [](BITMAPINFO&) {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFO info = dib_info(3, 3);
        c.spoil(info);
        // A non-null start value, never dereferenced, so that the null found afterwards proves the
        // failing call cleared the pointer.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &info, c.usage, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
}

// These raster operations take no source, hence the null context. The 5 by 5 fill at (1, 1) is cut
// to E, F, H and I; the 2 by 3 fill at (-1, -1) reaches column 0 of rows 0 and 1, which is A and
// D.
TEST(BitBlt, FillsWithWhitenessAndBlacknessInsideTheRectangleOnly) {
    Canvas canvas(nine, 3);
    ASSERT_TRUE(BitBlt(canvas.dc, 1, 1, 5, 5, nullptr, 0, 0, WHITENESS));
    EXPECT_EQ(canvas.grid(), (Grid{A, B, C, D, W, W, G, W, W}));
    ASSERT_TRUE(BitBlt(canvas.dc, -1, -1, 2, 3, nullptr, 0, 0, BLACKNESS));
    EXPECT_EQ(canvas.grid(), (Grid{o, B, C, o, W, W, G, W, W}));
}

TEST(BitBlt, ClipsToBothBitmapsAtEdgesAndNegativeCoordinates) {
    struct Case {
        const char* name;
        // Destination corner, size, then source corner, in BitBlt's argument order.
        int x, y, w, h, sx, sy;
        Grid expected;
    };
    // A corner cut off one side shifts the other by as much. With the destination at (-1, -2),
    // target pixel (0, 0) takes source pixel (1, 2), which is H, and its right neighbour takes I.
    // Target pixels without a source pixel keep the canvas's black.
    const std::vector<Case> cases = {
        {"whole", 0, 0, 3, 3, 0, 0, nine},
        {"past the right and bottom", 1, 1, 3, 3, 0, 0, {o, o, o, o, A, B, o, D, E}},
        {"negative destination", -1, -2, 3, 3, 0, 0, {H, I, o, o, o, o, o, o, o}},
        {"negative source", 0, 0, 3, 3, -1, -1, {o, o, o, o, A, B, o, D, E}},
        {"source past its bottom right", 0, 0, 3, 3, 2, 1, {F, o, o, I, o, o, o, o, o}},
        {"empty size", 0, 0, 0, 3, 0, 0, {o, o, o, o, o, o, o, o, o}},
        {"far away", 1 << 30, 0, 3, 3, 0, 0, {o, o, o, o, o, o, o, o, o}},
    };
    Canvas source(nine, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new black target for each case, so that no pixel from the case before can pass for a
        // result.
        Canvas target(3, 3);
        // The call succeeds even when clipping leaves nothing to copy, as in the empty and far
        // away cases.
        EXPECT_TRUE(BitBlt(target.dc, c.x, c.y, c.w, c.h, source.dc, c.sx, c.sy, SRCCOPY));
        EXPECT_EQ(target.grid(), c.expected);
    }
}

// A plain forward copy in place would overwrite E with A before E is read, and the bottom right
// pixel would end as A. The expected E there shows that the source is read as it was before the
// call.
TEST(BitBlt, OverlappingCopyWithinOneBitmapReadsTheOriginalPixels) {
    Canvas canvas(nine, 3);
    ASSERT_TRUE(BitBlt(canvas.dc, 1, 1, 2, 2, canvas.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(canvas.grid(), (Grid{A, B, C, D, A, B, G, D, E}));
}

// Both calls draw one row down, so the last source row falls off the target and the comparison
// covers clipping as well as copying.
TEST(StretchBlt, OneToOneIsAnExactCopy) {
    Canvas source(nine, 3);
    Canvas stretched(3, 3);
    Canvas copied(3, 3);
    ASSERT_TRUE(StretchBlt(stretched.dc, 0, 1, 3, 3, source.dc, 0, 0, 3, 3, SRCCOPY));
    ASSERT_TRUE(BitBlt(copied.dc, 0, 1, 3, 3, source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(stretched.grid(), (Grid{o, o, o, A, B, C, D, E, F}));
    EXPECT_EQ(stretched.grid(), copied.grid());
}

TEST(StretchBlt, DoublesEachPixelByNearestNeighbour) {
    Canvas source(Grid{A, B, D, E}, 2);
    Canvas target(4, 4);
    ASSERT_TRUE(StretchBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, 2, 2, SRCCOPY));
    // Target columns 0 and 1 take source column 0, and columns 2 and 3 take column 1; rows go the
    // same way.
    EXPECT_EQ(target.grid(), (Grid{A, A, B, B, A, A, B, B, D, D, E, E, D, D, E, E}));

    // Halving picks the pixel under each destination pixel's centre.
    Canvas big(Grid{A, A, B, B, A, A, B, B, D, D, E, E, D, D, E, E}, 4);
    Canvas small(2, 2);
    ASSERT_TRUE(StretchBlt(small.dc, 0, 0, 2, 2, big.dc, 0, 0, 4, 4, SRCCOPY));
    // The centre of target pixel 0 lies at 0.5 * 4 / 2 = 1 in the source and that of pixel 1 at 3.
    // Each 2 by 2 block has one colour, so the result is A, B, D, E.
    EXPECT_EQ(small.grid(), (Grid{A, B, D, E}));
}

// Clipping must not change the scale. Target column 0 shows doubled column 1, still A, and columns
// 1 and 2 show B. Rows 1 and 2 show the two doubled rows of A and B; D and E would begin at row 3,
// outside the target.
TEST(StretchBlt, ClipsTheDoubledPictureAtTheDestinationEdge) {
    Canvas source(Grid{A, B, D, E}, 2);
    Canvas target(3, 3);
    ASSERT_TRUE(StretchBlt(target.dc, -1, 1, 4, 4, source.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(target.grid(), (Grid{o, o, o, A, B, B, A, B, B}));
}

// Tries three kinds of bad handle: null, one whose object was deleted, and a live one of the wrong
// type, such as a brush passed as a context. Each call must report failure by its own value:
// FALSE, null, 0 or CLR_INVALID.
TEST(Handles, CallsOnNullDeletedOrWrongHandlesFail) {
    Canvas canvas(nine, 3);
    HDC dead_dc = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteDC(dead_dc));
    HBITMAP dead_bitmap = CreateCompatibleBitmap(canvas.dc, 2, 2);
    ASSERT_TRUE(DeleteObject(dead_bitmap));
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    RECT all{0, 0, 3, 3};

    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 3, 3, canvas.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dead_dc, 0, 0, 3, 3, canvas.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(canvas.dc, 0, 0, 3, 3, dead_dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(brush), 0, 0, 3, 3, canvas.dc, 0, 0, SRCCOPY));
    // Both contexts are good here; the raster operation is what gets refused.
    EXPECT_FALSE(BitBlt(canvas.dc, 0, 0, 3, 3, canvas.dc, 0, 0, 0x12345678));
    EXPECT_FALSE(StretchBlt(canvas.dc, 0, 0, 3, 3, nullptr, 0, 0, 1, 1, SRCCOPY));
    EXPECT_EQ(SelectObject(canvas.dc, dead_bitmap), nullptr);
    EXPECT_EQ(SelectObject(dead_dc, brush), nullptr);
    EXPECT_EQ(SelectObject(canvas.dc, nullptr), nullptr);
    EXPECT_FALSE(DeleteObject(dead_bitmap));
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(DeleteObject(canvas.dc)) << "contexts go through DeleteDC";
    EXPECT_FALSE(DeleteDC(dead_dc));
    EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(brush)));
    EXPECT_EQ(FillRect(canvas.dc, &all, reinterpret_cast<HBRUSH>(dead_bitmap)), 0);
    EXPECT_EQ(FillRect(dead_dc, &all, brush), 0);
    EXPECT_EQ(SetBkMode(dead_dc, TRANSPARENT), 0);
    EXPECT_EQ(SetTextColor(dead_dc, 0), CLR_INVALID);
    EXPECT_EQ(GetDeviceCaps(dead_dc, HORZRES), 0);
    EXPECT_EQ(CreateCompatibleBitmap(dead_dc, 2, 2), nullptr);
    EXPECT_EQ(CreateCompatibleDC(dead_dc), nullptr);
    EXPECT_EQ(GetObjectW(dead_bitmap, sizeof(BITMAP), nullptr), 0);
    EXPECT_FALSE(device::gdi::pixels_of(dead_bitmap));
    EXPECT_EQ(canvas.grid(), nine) << "no failing call touched the pixels";
    // Success here also shows that the DeleteDC call given this brush left it alive.
    EXPECT_TRUE(DeleteObject(brush));
}

// The default bitmap has a size but no pixels, so drawing into the context succeeds and changes
// nothing.
TEST(MemoryContext, DrawsNowhereUntilABitmapIsSelected) {
    Canvas source(nine, 3);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 3, 3, source.dc, 0, 0, SRCCOPY));
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 3, 3);
    HGDIOBJ original = SelectObject(dc, bitmap);
    ASSERT_NE(original, nullptr) << "a memory context starts with its default bitmap";
    BITMAP described{};
    ASSERT_GT(GetObjectW(original, sizeof described, &described), 0);
    EXPECT_EQ(described.bmWidth, 1);
    EXPECT_EQ(described.bmHeight, 1);
    EXPECT_EQ(described.bmBitsPixel, 1);

    const device::gdi::PixelView view = device::gdi::pixels_of(bitmap);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(view.row(y)[x], 0u) << "compatible bitmaps start black";
    }
    // Putting the original back returns the bitmap and releases it, which the DeleteObject below
    // depends on.
    EXPECT_EQ(SelectObject(dc, original), bitmap);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bitmap));
}

// A bitmap records the one memory context that holds it. While that is set, deletion and selection
// into another context both fail.
TEST(MemoryContext, SelectedBitmapCannotBeDeletedNorSelectedTwice) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(first, 2, 2);
    HGDIOBJ original = SelectObject(first, bitmap);
    ASSERT_NE(original, nullptr);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_EQ(SelectObject(first, bitmap), bitmap) << "selecting it again where it is changes nothing";
    // Deleting the context gives the bitmap free.
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(second);
}

// Fonts and brushes follow the same rule as bitmaps: selecting returns the object replaced, and a
// selected one cannot be deleted until another takes its place.
TEST(MemoryContext, FontAndBrushSelectionsReturnThePreviousObject) {
    Canvas canvas(3, 3);
    LOGFONTW logfont{};
    logfont.lfHeight = 13;
    HFONT font = CreateFontIndirectW(&logfont);
    HBRUSH brush = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
    HGDIOBJ old_font = SelectObject(canvas.dc, font);
    HGDIOBJ old_brush = SelectObject(canvas.dc, brush);
    EXPECT_NE(old_font, nullptr);
    EXPECT_EQ(old_brush, GetStockObject(WHITE_BRUSH));
    EXPECT_FALSE(DeleteObject(font)) << "still selected";
    EXPECT_FALSE(DeleteObject(brush)) << "still selected";
    ASSERT_TRUE(BitBlt(canvas.dc, 1, 0, 1, 2, nullptr, 0, 0, PATCOPY));
    // PATCOPY paints with the context's selected brush. The 1 by 2 area at (1, 0) covers grid
    // elements 1 and 4, and the red byte, lowest in a COLORREF, ends up highest in the pixel.
    EXPECT_EQ(canvas.grid(), (Grid{o, 0x102030, o, o, 0x102030, o, o, o, o}));
    EXPECT_EQ(SelectObject(canvas.dc, old_font), font);
    EXPECT_EQ(SelectObject(canvas.dc, old_brush), brush);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(brush));
    // Deleting a stock object reports success but removes nothing, so the handle can still be
    // fetched afterwards.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects stay";
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

// The area {1, 0, 3, 2} covers columns 1 and 2 of rows 0 and 1; column 3 and row 2 are its
// exclusive edges.
TEST(FillRect, PaintsTheBrushColourWithRightAndBottomExclusive) {
    Canvas canvas(nine, 3);
    const RECT area{1, 0, 3, 2};
    HBRUSH brush = CreateSolidBrush(RGB(0xAA, 0xBB, 0xCC));
    EXPECT_NE(FillRect(canvas.dc, &area, brush), 0);
    const std::uint32_t X = 0xAABBCC;
    EXPECT_EQ(canvas.grid(), (Grid{A, X, X, D, X, X, G, H, I}));
    // Reaches past all four sides of the canvas, so the fills below also check clipping.
    const RECT everything{-5, -5, 5, 5};
    EXPECT_NE(FillRect(canvas.dc, &everything, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
    EXPECT_EQ(canvas.grid(), (Grid{A, X, X, D, X, X, G, H, I})) << "the hollow brush paints nothing";
    EXPECT_NE(FillRect(canvas.dc, &everything, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 0);
    // Parentheses matter: they make nine white pixels, where braces would make a grid of the two
    // values 9 and W.
    EXPECT_EQ(canvas.grid(), Grid(9, W));
    DeleteObject(brush);
}

// Gives each test a black 4 by 3 screen of its own. The screen and the window hook belong to the
// process, so they are cleared after each test to keep them out of the next.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = device::gdi::create_device_bitmap(4, 3, 0x000000);
        device::gdi::set_screen(screen_);
    }
    void TearDown() override {
        // The screen handle is cleared before its bitmap is destroyed, so it does not go on naming
        // a dead bitmap.
        device::gdi::set_screen(nullptr);
        // A test's hook may hold references to that test's local variables, so it must not outlive
        // the test.
        device::gdi::set_window_dc_provider(nullptr);
        device::gdi::destroy_device_bitmap(screen_);
    }
    Grid screen_pixels() const {
        const device::gdi::PixelView view = device::gdi::pixels_of(screen_);
        Grid grid;
        // Goes through row() rather than one flat copy, so the result is top row first whatever
        // the stride.
        for (int y = 0; y < view.height; ++y) grid.insert(grid.end(), view.row(y), view.row(y) + view.width);
        return grid;
    }
    HBITMAP screen_ = nullptr;
};

TEST_F(ScreenTest, GetDcOfNoWindowDrawsOnTheScreenAndReportsItsSize) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    // The fixture sets no screen scale, so this is 96 times the initial factor of 1.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    HBITMAP spare = CreateCompatibleBitmap(dc, 1, 1);
    EXPECT_EQ(SelectObject(dc, spare), nullptr) << "not a memory context";
    EXPECT_TRUE(DeleteObject(spare));
    ASSERT_TRUE(BitBlt(dc, 2, 1, 9, 9, nullptr, 0, 0, WHITENESS));
    // The 9 by 9 fill at (2, 1) is cut to columns 2 and 3 of rows 1 and 2.
    EXPECT_EQ(screen_pixels(), (Grid{o, o, o, o, o, o, W, W, o, o, W, W}));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // The first release ended the context, so a second one finds nothing to release.
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
    EXPECT_FALSE(DeleteObject(screen_)) << "the device owns the screen";
}

// The origin moves the caller's coordinates while the clip stays in screen pixels. The fill from
// -5 to 15 becomes -4 to 16 on the screen and is cut to columns 1 and 2 of rows 1 and 2.
TEST_F(ScreenTest, SurfaceContextDrawsAtItsOriginWithinItsClip) {
    HDC dc = device::gdi::create_surface_dc(screen_, POINT{1, 1}, RECT{1, 1, 3, 3});
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(BitBlt(dc, -5, -5, 20, 20, nullptr, 0, 0, WHITENESS));
    EXPECT_EQ(screen_pixels(), (Grid{o, o, o, o, o, W, W, o, o, W, W, o}));
    const RECT corner{0, 0, 1, 1};
    EXPECT_NE(FillRect(dc, &corner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    // The context's (0, 0) is screen pixel (1, 1), element 5 of the grid, and it alone turns black
    // again.
    EXPECT_EQ(screen_pixels(), (Grid{o, o, o, o, o, o, W, o, o, W, W, o}));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(ScreenTest, GetDcOfAWindowAsksTheWindowSystem) {
    // A made-up handle: the hook below merely records it, so no real window is needed.
    HWND window = reinterpret_cast<HWND>(0x40);
    EXPECT_EQ(GetDC(window), nullptr) << "no window system yet";
    HWND asked = nullptr;
    // Stands in for the window system, noting which window was asked for and returning a context
    // on the screen.
    device::gdi::set_window_dc_provider([&](HWND w) {
        asked = w;
        return device::gdi::create_surface_dc(screen_, POINT{0, 0}, RECT{0, 0, 1, 1});
    });
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(asked, window);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
}

// A context can outlive its bitmap. Drawing then succeeds without touching memory, asking for a
// new screen context fails, and the old context can still be released.
TEST_F(ScreenTest, DestroyedScreenLeavesItsContextsHarmless) {
    HDC dc = GetDC(nullptr);
    device::gdi::destroy_device_bitmap(screen_);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 4, 3, nullptr, 0, 0, WHITENESS));
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // TearDown must not be handed the handle of a bitmap that is already destroyed.
    screen_ = nullptr;
}

// Reads a PNG back with libpng: the file must hold what the bitmap holds.
Grid read_png(const std::string& path, int& width, int& height) {
    Grid grid;
    png_image image{};
    // libpng checks this field, so it has to be set before the first call on the image.
    image.version = PNG_IMAGE_VERSION;
    // On failure the grid is empty and width and height keep the caller's values, so a comparison
    // with a real picture fails.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return grid;
    // Has to come before the buffer is made: PNG_IMAGE_SIZE depends on the format, here 3 bytes a
    // pixel, or 27 for a 3 by 3 picture.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return grid;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < buffer.size(); i += 3) {
        // Packs the bytes back into the bitmap's pixel layout: 11, 00, 00 becomes 0x110000, which
        // is A.
        grid.push_back((std::uint32_t{buffer[i]} << 16) | (std::uint32_t{buffer[i + 1]} << 8) | buffer[i + 2]);
    }
    return grid;
}

TEST(WritePng, WritesEveryPixelTopRowFirst) {
    HDC dc = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = dib_info(3, 3);  // bottom-up, to check the row order
    void* memory = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    const std::array<std::uint32_t, 9> stored = {G, H, I, D, E, F, A, B, C};
    // Memory holds the bottom row first, so a writer that followed memory order would put G at the
    // top of the file.
    std::copy(stored.begin(), stored.end(), static_cast<std::uint32_t*>(memory));
    const std::string path = (std::filesystem::temp_directory_path() / "varn-gdi-write-png.png").string();
    ASSERT_TRUE(device::gdi::write_png(bitmap, path));
    int width = 0, height = 0;
    EXPECT_EQ(read_png(path, width, height), nine);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 3);
    // The good file has to go before the failing calls, or the last check could not tell whether
    // the null bitmap created one.
    std::remove(path.c_str());
    EXPECT_FALSE(device::gdi::write_png(bitmap, "/nonexistent-folder/x.png"));
    EXPECT_FALSE(device::gdi::write_png(nullptr, path));
    EXPECT_FALSE(std::filesystem::exists(path));
    DeleteDC(dc);
    DeleteObject(bitmap);
}

}  // namespace
