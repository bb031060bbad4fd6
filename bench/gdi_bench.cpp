// Drawing costs of one chat-view paint at double resolution: the copy of the
// off-screen picture to the screen, one wrapped chat line with the font made
// and deleted around it, and the avatar's 480 x 480 stretch.
#include <benchmark/benchmark.h>

#include "device/gdi/gdi.h"

namespace {

struct Memory {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    Memory(int w, int h)
        : dc(CreateCompatibleDC(nullptr)), bitmap(CreateCompatibleBitmap(dc, w, h)), previous(SelectObject(dc, bitmap)) {
        BitBlt(dc, 0, 0, w, h, nullptr, 0, 0, WHITENESS);
    }
    ~Memory() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

void FullScreenBitBlt(benchmark::State& state) {
    Memory from(480, 640), to(480, 640);
    for (auto _ : state) {
        BitBlt(to.dc, 0, 0, 480, 640, from.dc, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 480 * 640);
}
BENCHMARK(FullScreenBitBlt);

// As the chat view draws a line: font made, selected, text drawn, deleted.
void WrappedLineWithFreshFont(benchmark::State& state) {
    Memory view(480, 640);
    const char16_t* line = u"user: the quick brown fox jumps over the lazy dog, twice now";  // 60 units
    LOGFONTW logfont{};
    logfont.lfHeight = 26;
    logfont.lfWeight = FW_BOLD;
    const char16_t face[] = u"tahoma";
    for (int i = 0; face[i]; ++i) logfont.lfFaceName[i] = face[i];
    for (auto _ : state) {
        HFONT font = CreateFontIndirectW(&logfont);
        HGDIOBJ previous = SelectObject(view.dc, font);
        SetBkMode(view.dc, TRANSPARENT);
        SetTextColor(view.dc, RGB(0x4B, 0x84, 0xB9));
        RECT rect{10, 10, 460, 200};
        benchmark::DoNotOptimize(DrawTextW(view.dc, line, -1, &rect, DT_WORDBREAK));
        SelectObject(view.dc, previous);
        DeleteObject(font);
    }
}
BENCHMARK(WrappedLineWithFreshFont);

void AvatarStretchBlt(benchmark::State& state) {
    Memory avatar(960, 480), section(480, 480);
    for (auto _ : state) {
        StretchBlt(section.dc, 0, 0, 480, 480, avatar.dc, 480, 0, 480, 480, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 480 * 480);
}
BENCHMARK(AvatarStretchBlt);

void DoubledStretchBlt(benchmark::State& state) {
    Memory avatar(480, 240), section(480, 480);
    for (auto _ : state) {
        StretchBlt(section.dc, 0, 0, 480, 480, avatar.dc, 0, 0, 240, 240, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 480 * 480);
}
BENCHMARK(DoubledStretchBlt);

}  // namespace
