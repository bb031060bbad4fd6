#include "ui/avatar.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "device/core/ticks.h"
#include "device/gdi/gdi.h"
#include "device/user/user.h"

FadeStateData FadeState;

namespace {

// One DIB section of the destination's size, bottom-up, selected into `dc`.
struct Section {
    HBITMAP bitmap = nullptr;
    std::uint32_t* bits = nullptr;
    HGDIOBJ previous = nullptr;
};

Section MakeSection(HDC dc, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    Section s;
    void* bits = nullptr;
    s.bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    s.bits = static_cast<std::uint32_t*>(bits);
    if (s.bitmap) s.previous = SelectObject(dc, s.bitmap);
    return s;
}

// One channel: the picture over the background through the mask value k,
// then that over the background at `opacity` percent (0 to 100), each
// division dropping its remainder. The divisions are written as
// multiplications and shifts that give exactly the quotients for every value
// they can meet here (x / 255 for x <= 65025, y / 100 for y <= 25500); every
// intermediate value fits 16 bits, so the vector loops below mix a channel
// in each 16-bit lane.
inline std::uint32_t MixChannel(std::uint32_t pc, std::uint32_t bc, std::uint32_t k, std::uint32_t opacity) {
    const std::uint32_t x = pc * k + bc * (255 - k);
    const std::uint32_t m = ((x + 1) * 257) >> 16;  // x / 255
    const std::uint32_t y = m * opacity + bc * (100 - opacity);
    return (y * 20972) >> 21;  // y / 100
}

inline std::uint32_t MixPixel(std::uint32_t p, std::uint32_t b, std::uint32_t k, std::uint32_t o) {
    return MixChannel(p & 0xFF, b & 0xFF, k, o) | (MixChannel((p >> 8) & 0xFF, (b >> 8) & 0xFF, k, o) << 8) |
           (MixChannel((p >> 16) & 0xFF, (b >> 16) & 0xFF, k, o) << 16);
}

// The plain arithmetic, for an opacity outside the percentages, where the
// shortcuts above do not hold.
std::uint32_t MixPlain(std::uint32_t p, std::uint32_t b, std::uint32_t k, std::uint32_t opacity) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t pc = (p >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
        const std::uint32_t m = (pc * k + bc * (255 - k)) / 255;
        out |= ((m * opacity + bc * (100 - opacity)) / 100) << shift;
    }
    return out;
}

// Mixes pixels `from` to `count` at an opacity of 0 to 100 into `out` (which
// may be `picture` or `background` itself); bits 24 to 31 come out 0.
void MixScalar(std::uint32_t* out, const std::uint32_t* picture, const std::uint32_t* mask,
               const std::uint32_t* background, std::size_t from, std::size_t count, std::uint32_t o) {
    for (std::size_t i = from; i < count; ++i) out[i] = MixPixel(picture[i], background[i], mask[i] & 0xFF, o);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VARN_MIX_VECTORS 1

// SSE2 (every x86-64 processor): four pixels a step, each pixel's channels
// as 16-bit lanes.
void MixSse2(std::uint32_t* out, const std::uint32_t* picture, const std::uint32_t* mask,
             const std::uint32_t* background, std::size_t count, std::uint32_t o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i c255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1), c257 = _mm_set1_epi16(257);
    const __m128i opacity = _mm_set1_epi16(static_cast<short>(o));
    const __m128i rest = _mm_set1_epi16(static_cast<short>(100 - o));
    const __m128i c20972 = _mm_set1_epi16(20972);
    auto half = [&](__m128i p, __m128i b, __m128i k) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(p, k), _mm_mullo_epi16(b, _mm_sub_epi16(c255, k)));
        const __m128i m = _mm_mulhi_epu16(_mm_add_epi16(x, one), c257);
        const __m128i y = _mm_add_epi16(_mm_mullo_epi16(m, opacity), _mm_mullo_epi16(b, rest));
        return _mm_srli_epi16(_mm_mulhi_epu16(y, c20972), 5);
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(background + i));
        const __m128i k = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)), low);
        __m128i mixed;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(k, zero)) == 0xFFFF) {
            mixed = b;  // no picture here: the background, as the arithmetic gives it
        } else {
            const __m128i kk = _mm_or_si128(k, _mm_slli_epi32(k, 16));
            const __m128i lo = half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi32(kk, kk));
            const __m128i hi = half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi32(kk, kk));
            mixed = _mm_packus_epi16(lo, hi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(mixed, colour));
    }
    MixScalar(out, picture, mask, background, i, count, o);
}

// The second mix alone: m over the background at the opacity, then / 100.
__attribute__((target("avx2"))) inline __m256i OverAvx2(__m256i m, __m256i b, __m256i opacity, __m256i rest) {
    const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(m, opacity), _mm256_mullo_epi16(b, rest));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(20972)), 5);
}

__attribute__((target("avx2"))) inline __m256i MixHalfAvx2(__m256i p, __m256i b, __m256i k, __m256i opacity,
                                                           __m256i rest) {
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(p, k),
                                       _mm256_mullo_epi16(b, _mm256_sub_epi16(_mm256_set1_epi16(255), k)));
    const __m256i m = _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_set1_epi16(257));
    return OverAvx2(m, b, opacity, rest);
}

// AVX2: eight pixels a step. Unpacking and packing stay within each 128-bit
// half, so the pixels come out in their order.
__attribute__((target("avx2"))) void MixAvx2(std::uint32_t* out, const std::uint32_t* picture,
                                             const std::uint32_t* mask, const std::uint32_t* background,
                                             std::size_t count, std::uint32_t o) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i opacity = _mm256_set1_epi16(static_cast<short>(o));
    const __m256i rest = _mm256_set1_epi16(static_cast<short>(100 - o));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picture + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(background + i));
        const __m256i k = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i)), low);
        __m256i mixed;
        if (_mm256_testz_si256(k, k)) {
            mixed = b;  // no picture here: the background, as the arithmetic gives it
        } else if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(k, low)) == -1) {
            // Full coverage: the first mix gives the picture itself, exactly.
            const __m256i lo = OverAvx2(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(b, zero), opacity, rest);
            const __m256i hi = OverAvx2(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(b, zero), opacity, rest);
            mixed = _mm256_packus_epi16(lo, hi);
        } else {
            const __m256i kk = _mm256_or_si256(k, _mm256_slli_epi32(k, 16));
            const __m256i lo = MixHalfAvx2(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(b, zero),
                                           _mm256_unpacklo_epi32(kk, kk), opacity, rest);
            const __m256i hi = MixHalfAvx2(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(b, zero),
                                           _mm256_unpackhi_epi32(kk, kk), opacity, rest);
            mixed = _mm256_packus_epi16(lo, hi);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_and_si256(mixed, colour));
    }
    MixSse2(out + i, picture + i, mask + i, background + i, count - i, o);  // the last few
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Mixes `count` pixels into `out`, which may be `picture` or `background`.
void MixPixels(std::uint32_t* out, const std::uint32_t* picture, const std::uint32_t* mask,
               const std::uint32_t* background, std::size_t count, int opacity) {
    if (opacity < 0 || opacity > 100) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = MixPlain(picture[i], background[i], mask[i] & 0xFF, static_cast<std::uint32_t>(opacity));
        return;
    }
    const auto o = static_cast<std::uint32_t>(opacity);
#ifdef VARN_MIX_VECTORS
    if (HasAvx2()) MixAvx2(out, picture, mask, background, count, o);
    else MixSse2(out, picture, mask, background, count, o);
#else
    MixScalar(out, picture, mask, background, 0, count, o);
#endif
}

// The rows of a 32-bit DIB section selected into a memory context, from the
// top; empty for any other bitmap.
struct Rows {
    std::uint32_t* top = nullptr;
    std::ptrdiff_t stride = 0;  // pixels from one row to the next one down
    int width = 0;
    int height = 0;
    HGDIOBJ bitmap = nullptr;

    std::uint32_t* row(int y) const { return top + y * stride; }
    bool holds(int left, int top_row, int w, int h) const {
        return left >= 0 && top_row >= 0 && left <= width - w && top_row <= height - h;
    }
};

Rows RowsOf(HDC dc) {
    Rows rows;
    rows.bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    DIBSECTION section{};
    if (!rows.bitmap || GetObjectW(rows.bitmap, sizeof section, &section) != static_cast<int>(sizeof section) ||
        !section.dsBm.bmBits || section.dsBm.bmBitsPixel != 32)
        return Rows{};
    auto* bits = static_cast<std::uint32_t*>(section.dsBm.bmBits);
    rows.width = section.dsBm.bmWidth;
    rows.height = section.dsBm.bmHeight;
    if (section.dsBmih.biHeight < 0) {
        rows.top = bits;
        rows.stride = rows.width;
    } else {
        rows.top = bits + static_cast<std::ptrdiff_t>(rows.height - 1) * rows.width;
        rows.stride = -static_cast<std::ptrdiff_t>(rows.width);
    }
    return rows;
}

// The blend in one pass, straight from the sources' pixels into the
// target's, when no stretch is asked for and the target, the picture and the
// mask are DIB sections that hold the whole rectangle (the target apart from
// both sources). False when it does not apply.
bool BlendInPlace(int opacity, HDC target, int destLeft, int destTop, int width, int height, HDC pictureSource,
                  HDC maskSource, int pictureLeft, int pictureTop, int maskLeft, int maskTop, int sourceWidth,
                  int sourceHeight) {
    if (opacity < 0 || opacity > 100 || width <= 0 || height <= 0 || sourceWidth != width || sourceHeight != height)
        return false;
    const Rows to = RowsOf(target);
    const Rows picture = RowsOf(pictureSource);
    const Rows mask = RowsOf(maskSource);
    if (!to.top || !picture.top || !mask.top || to.bitmap == picture.bitmap || to.bitmap == mask.bitmap ||
        !to.holds(destLeft, destTop, width, height) || !picture.holds(pictureLeft, pictureTop, width, height) ||
        !mask.holds(maskLeft, maskTop, width, height))
        return false;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = to.row(destTop + y) + destLeft;
        MixPixels(row, picture.row(pictureTop + y) + pictureLeft, mask.row(maskTop + y) + maskLeft, row,
                  static_cast<std::size_t>(width), opacity);
    }
    return true;
}

}  // namespace

void BlendAvatar(int opacity, HDC target, int destLeft, int destTop, int destWidth, int destHeight, HDC pictureSource,
                 HDC maskSource, int pictureLeft, int pictureTop, int maskLeft, int maskTop, int sourceWidth,
                 int sourceHeight) {
    if (BlendInPlace(opacity, target, destLeft, destTop, destWidth, destHeight, pictureSource, maskSource,
                     pictureLeft, pictureTop, maskLeft, maskTop, sourceWidth, sourceHeight))
        return;
    HDC pictureDc = CreateCompatibleDC(target);
    HDC backgroundDc = CreateCompatibleDC(target);
    HDC maskDc = CreateCompatibleDC(target);

    Section picture = MakeSection(pictureDc, destWidth, destHeight);
    if (picture.bitmap)
        StretchBlt(pictureDc, 0, 0, destWidth, destHeight, pictureSource, pictureLeft, pictureTop, sourceWidth,
                   sourceHeight, SRCCOPY);
    Section mask = MakeSection(maskDc, destWidth, destHeight);
    if (mask.bitmap)
        StretchBlt(maskDc, 0, 0, destWidth, destHeight, maskSource, maskLeft, maskTop, sourceWidth, sourceHeight,
                   SRCCOPY);
    Section background = MakeSection(backgroundDc, destWidth, destHeight);
    if (background.bitmap) BitBlt(backgroundDc, 0, 0, destWidth, destHeight, target, destLeft, destTop, SRCCOPY);

    // Without all three pixel buffers there is nothing to mix.
    if (picture.bits && mask.bits && background.bits) {
        const std::size_t count = static_cast<std::size_t>(destWidth) * static_cast<std::size_t>(destHeight);
        MixPixels(picture.bits, picture.bits, mask.bits, background.bits, count, opacity);
        BitBlt(target, destLeft, destTop, destWidth, destHeight, pictureDc, 0, 0, SRCCOPY);
    }

    if (picture.bitmap) SelectObject(pictureDc, picture.previous);
    if (background.bitmap) SelectObject(backgroundDc, background.previous);
    if (mask.bitmap) SelectObject(maskDc, mask.previous);
    DeleteDC(pictureDc);
    DeleteDC(backgroundDc);
    DeleteDC(maskDc);
    if (picture.bitmap) DeleteObject(picture.bitmap);
    if (background.bitmap) DeleteObject(background.bitmap);
    if (mask.bitmap) DeleteObject(mask.bitmap);
}

void AdvanceFade(HWND mainWindow) {
    FadeStateData& f = FadeState;
    if (f.tickCount < f.phaseLength) {
        ++f.tickCount;
        if (f.direction == 0) f.opacity = 10;
        else f.opacity += 10 * f.direction;
        if (f.opacity < 10) {
            f.opacity = 10;
            f.direction = 0;
        }
        if (f.opacity > 70) {
            f.opacity = 70;
            f.direction = -1;
        }
        if (f.direction != 0) InvalidateRect(mainWindow, nullptr, FALSE);
        return;
    }
    // The phase is over: this tick only starts the next one.
    if (f.direction == 0) {
        f.direction = 1;
        f.phaseLength = static_cast<int>(GetTickCount() % 10 + 1);
    } else if (f.direction == 1) {
        f.direction = -1;
        f.phaseLength = static_cast<int>(GetTickCount() % 10 + 1);
    } else {
        f.direction = 0;
        f.phaseLength = static_cast<int>(GetTickCount() % 20 + 10);
    }
    f.tickCount = 0;
}

void StartFade() { FadeState.phaseLength = static_cast<int>(GetTickCount() % 20 + 1); }
