#include "ui/avatar.h"

#include <cstddef>
#include <cstdint>

#ifndef __has_feature
#define __has_feature(x) 0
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
// they can meet here (x / 255 for x <= 65025, y / 100 for y <= 25500), so
// that the compiler can mix several pixels at once.
inline std::uint32_t MixChannel(std::uint32_t pc, std::uint32_t bc, std::uint32_t k, std::uint32_t opacity) {
    const std::uint32_t x = pc * k + bc * (255 - k);
    const std::uint32_t m = ((x + 1) * 257) >> 16;  // x / 255
    const std::uint32_t y = m * opacity + bc * (100 - opacity);
    return (y * 20972) >> 21;  // y / 100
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

// On x86-64 the loop is also built for AVX2 (eight pixels a step, with the
// 32-bit multiplications SSE2 lacks), chosen at load time where the
// processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define VARN_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define VARN_PIXEL_LOOP
#endif

// Writes the mixed pixels over `picture`; bits 24 to 31 come out 0.
VARN_PIXEL_LOOP void MixPixels(std::uint32_t* __restrict picture, const std::uint32_t* __restrict mask,
                               const std::uint32_t* __restrict background, std::size_t count, int opacity) {
    if (opacity < 0 || opacity > 100) {
        for (std::size_t i = 0; i < count; ++i)
            picture[i] = MixPlain(picture[i], background[i], mask[i] & 0xFF, static_cast<std::uint32_t>(opacity));
        return;
    }
    const auto o = static_cast<std::uint32_t>(opacity);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t k = mask[i] & 0xFF;
        const std::uint32_t p = picture[i];
        const std::uint32_t b = background[i];
        picture[i] = MixChannel(p & 0xFF, b & 0xFF, k, o) | (MixChannel((p >> 8) & 0xFF, (b >> 8) & 0xFF, k, o) << 8) |
                     (MixChannel((p >> 16) & 0xFF, (b >> 16) & 0xFF, k, o) << 16);
    }
}

}  // namespace

void BlendAvatar(int opacity, HDC target, int destLeft, int destTop, int destWidth, int destHeight, HDC pictureSource,
                 HDC maskSource, int pictureLeft, int pictureTop, int maskLeft, int maskTop, int sourceWidth,
                 int sourceHeight) {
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
        MixPixels(picture.bits, mask.bits, background.bits, count, opacity);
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
