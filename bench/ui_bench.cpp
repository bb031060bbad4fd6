// One paint of the chat window at 480 x 640, as the fade timer and every new
// line ask for it: the gradient, eight wrapped lines (two text calls each,
// each making and deleting its font) and the 480 x 480 avatar blend, into a
// memory bitmap copied to the window.
#include <benchmark/benchmark.h>

#include <memory>

#include "control/brain_loader.h"
#include "device/backend/headless/headless.h"
#include "device/gdi/gdi.h"
#include "device/shell/image.h"
#include "device/user/user.h"
#include "texts/chat_log.h"
#include "ui/avatar.h"
#include "ui/chat_view.h"
#include "ui/handles.h"

namespace {

LRESULT Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

void BM_PaintChatView(benchmark::State& state) {
    device::backend::HeadlessDevice device({480, 640});
    WNDCLASSW wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = u"Bench.Main";
    RegisterClassW(&wc);
    MainWindow = CreateWindowExW(0, u"Bench.Main", u"VARN Engine", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    AvatarBitmap = SHLoadImageFile(u"" VARN_AVATAR2_DEVICE_PATH);
    BusyFlag.store(false);
    ResetChatLogForTesting();
    SetVisibleLines(8);
    for (int i = 0; i < 8; ++i)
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
BENCHMARK(BM_PaintChatView)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
