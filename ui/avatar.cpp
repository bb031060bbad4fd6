#include "ui/avatar.h"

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
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t k = mask.bits[i] & 0xFF;
            const std::uint32_t p = picture.bits[i];
            const std::uint32_t b = background.bits[i];
            std::uint32_t out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const std::uint32_t pc = (p >> shift) & 0xFF;
                const std::uint32_t bc = (b >> shift) & 0xFF;
                const std::uint32_t m = (pc * k + bc * (255 - k)) / 255;
                const std::uint32_t o = (m * static_cast<std::uint32_t>(opacity) + bc * (100 - static_cast<std::uint32_t>(opacity))) / 100;
                out |= o << shift;
            }
            picture.bits[i] = out;
        }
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
