// One paint of the chat window at 480 x 640, as the fade timer and every new
// line ask for it: the gradient, a full screen of wrapped lines (two text
// calls each, each making and deleting its font) and the 480 x 480 avatar
// blend, into a memory bitmap copied to the window. And the avatar blend
// alone, beside a plain memcpy of the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "control/brain_loader.h"
#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/shell/image.h"
#include "device/testing/canvas.h"
#include "device/user/user.h"
#include "texts/chat_log.h"
#include "ui/avatar.h"
#include "ui/chat_view.h"
#include "ui/chat_windows.h"
#include "ui/handles.h"

namespace {

LRESULT Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

void BM_PaintChatView(benchmark::State& state) {
    device::backend::HeadlessDevice device({480, 640});
    RegisterChatWindowClass(nullptr, Plain);
    CreateChatWindows(nullptr);
    AvatarBitmap = SHLoadImageFile(u"" VARN_AVATAR2_DEVICE_PATH);
    BusyFlag.store(false);
    ResetChatLogForTesting();
    // Twelve lines of two rows each fill the 640-pixel screen.
    SetVisibleLines(12);
    for (int i = 0; i < 12; ++i)
        AppendLine(i % 2 ? u"user: what do you like to do when the sun is out and the sky is blue?"
                         : u"  i like the sound of your words when you type to me");
    FadeState.opacity = 40;
    for (auto _ : state) {
        InvalidateRect(MainWindow, nullptr, FALSE);
        PaintChatView(MainWindow);
    }
    state.counters["avatar_loaded"] = AvatarBitmap ? 1 : 0;
    DeleteObject(AvatarBitmap);
    AvatarBitmap = nullptr;
    DestroyWindow(MainWindow);
    MainWindow = nullptr;
}
BENCHMARK(BM_PaintChatView)->Unit(benchmark::kMicrosecond);

void BM_BlendAvatar(benchmark::State& state) {
    device::backend::HeadlessDevice device({480, 640});
    HBITMAP avatar = SHLoadImageFile(u"" VARN_AVATAR2_DEVICE_PATH);
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    // The chat view's paint buffer is such a section too.
    const BITMAPINFO info = device::testing::dib_info(480, -640);
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previousCanvas = SelectObject(target, canvas);
    BitBlt(target, 0, 0, 480, 640, nullptr, 0, 0, WHITENESS);
    HDC source = CreateCompatibleDC(target);
    HGDIOBJ previousAvatar = SelectObject(source, avatar);
    for (auto _ : state) BlendAvatar(40, target, 0, 0, 480, 480, source, source, 0, 0, 480, 0, 480, 480);
    state.counters["avatar_loaded"] = avatar ? 1 : 0;
    SelectObject(source, previousAvatar);
    DeleteDC(source);
    SelectObject(target, previousCanvas);
    DeleteObject(canvas);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
    DeleteObject(avatar);
}
BENCHMARK(BM_BlendAvatar)->Unit(benchmark::kMicrosecond);

// The floor for the blend: its 480 x 480 pixels copied once.
void BM_MemcpyAvatarPixels(benchmark::State& state) {
    std::vector<std::uint32_t> from(480 * 480, 0x00FFEEDD), to(480 * 480);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyAvatarPixels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
