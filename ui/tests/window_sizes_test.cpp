// The chat window on screens of every size, and across live changes of the
// screen (a rotation, the desktop window resized or maximised): the real main
// window with its soft-key bar, the real input box, the program's layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "control/brain_loader.h"
#include "device/backend/headless/headless.h"
#include "device/shell/shell.h"
#include "device/user/edit_control.h"
#include "device/user/message_box.h"
#include "device/user/resources.h"
#include "device/user/user.h"
#include "resources/embedded.h"
#include "resources/resource_ids.h"
#include "texts/chat_log.h"
#include "ui/chat_windows.h"
#include "ui/handles.h"
#include "ui/main_window.h"
#include "ui/scale.h"

namespace {

using device::backend::HeadlessDevice;
using device::user::ScreenSize;

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

bool Overlap(const RECT& a, const RECT& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

RECT ScreenRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool Ink(std::uint32_t pixel) {
    const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r + g + b < 3 * 0x90;
}

class ProgramWindow {
public:
    explicit ProgramWindow(ScreenSize screen) : device_(screen) {
        ResetScaleForTesting();
        ResetChatLogForTesting();
        ModuleInstance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
        EXPECT_TRUE(device::user::register_module_resources(ModuleInstance, kProgramResources, kProgramResourcesSize));
        EXPECT_TRUE(RegisterChatWindowClass(ModuleInstance));
        ScaleX(1);  // the program's first scaling call, before its windows exist
        EXPECT_TRUE(CreateChatWindows(ModuleInstance));
        BusyFlag.store(false);
        LayoutWindows();
        SetWindowTextW(InputBox, u"Quickly gyp \u00c9J|");
        device_.run();
    }
    ~ProgramWindow() {
        // A failed check leaves a picture of the screen to look at.
        const char* keep = std::getenv("VARN_KEEP_SCREENS");
        if (::testing::Test::HasFailure() || keep) {
            const ScreenSize s = device_.system().screen_size();
            const std::string name = std::string(keep ? keep : "/tmp") + "/window-" + std::to_string(s.width) + "x" +
                                     std::to_string(s.height) + ".png";
            if (device_.write_png(name)) std::printf("screen written to %s\n", name.c_str());
        }
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
        InputBox = nullptr;
        device::user::unregister_module_resources(ModuleInstance);
        ResetChatLogForTesting();
        BusyFlag.store(true);
    }

    // The screen as it shows while the about box is open and the chat view
    // behind it has painted again (as its fade does): taken by the timers of
    // a window of the test's own (the device makes WM_TIMER only once every
    // window is painted and the screen shown); the second one closes the
    // box with its OK.
    std::vector<std::uint32_t> ScreenWithAboutBoxOpen() {
        static std::vector<std::uint32_t>* shot = nullptr;
        static HeadlessDevice* device = nullptr;
        std::vector<std::uint32_t> taken;
        shot = &taken;
        device = &device_;
        WNDCLASSW shooterClass{};
        shooterClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message != WM_TIMER) return DefWindowProcW(window, message, wParam, lParam);
            KillTimer(window, wParam);
            if (wParam == 1) {
                InvalidateRect(MainWindow, nullptr, FALSE);
                SetTimer(window, 2, 1, nullptr);
                device->advance(10);
                return 0;
            }
            *shot = device->host().frame();
            PostMessageW(GetForegroundWindow(), WM_COMMAND, IDOK, 0);
            return 0;
        };
        shooterClass.lpszClassName = u"VARN.Test.Shooter";
        RegisterClassW(&shooterClass);
        HWND shooter = CreateWindowExW(0, u"VARN.Test.Shooter", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                       nullptr);
        EXPECT_NE(shooter, nullptr);
        SetTimer(shooter, 1, 1, nullptr);
        device_.advance(10);  // due at once; still taken only after the box has painted
        SendMessageW(MainWindow, WM_COMMAND, IDM_ABOUT, 0);
        DestroyWindow(shooter);
        device_.run();
        shot = nullptr;
        device = nullptr;
        return taken;
    }

    void Resize(ScreenSize screen) {
        device_.system().resize_screen(screen);
        device_.run();
    }

    // The chat view below the navigation bar, the input box inside it above
    // the soft-key bar, the box's text whole inside the box.
    void ExpectSoundLayout() {
        const ScreenSize screen = device_.system().screen_size();
        const RECT whole{0, 0, screen.width, screen.height};
        const RECT navigation{0, 0, screen.width, device_.system().navigation_bar_height()};
        const RECT main = ScreenRectOf(MainWindow);
        HWND barWindow = SHFindMenuBar(MainWindow);
        ASSERT_NE(barWindow, nullptr);
        const RECT bar = ScreenRectOf(barWindow);
        const RECT box = ScreenRectOf(InputBox);

        EXPECT_EQ(Describe(main), Describe(RECT{0, navigation.bottom, screen.width, screen.height}));
        EXPECT_EQ(Describe(bar), Describe(RECT{0, screen.height - (bar.bottom - bar.top), screen.width, screen.height}));
        EXPECT_EQ(bar.bottom - bar.top, navigation.bottom) << "both bars are 26 pixels times one scale";
        EXPECT_FALSE(Overlap(main, navigation));
        EXPECT_FALSE(Overlap(box, bar)) << "box " << Describe(box) << ", soft-key bar " << Describe(bar);
        EXPECT_FALSE(Overlap(box, navigation));
        EXPECT_GE(box.top, main.top);
        EXPECT_LE(box.bottom, bar.top);
        EXPECT_GE(box.left, whole.left);
        EXPECT_LE(box.right, whole.right);
        EXPECT_EQ(box.bottom - box.top, ScaleY(20));

        // The text: inked inside the box, clear of the rows just inside the
        // border, so no glyph is cut. Columns from a few pixels in, past the
        // caret at the text's start.
        SendMessageW(InputBox, EM_SETSEL, 0, 0);
        device_.run();
        const std::vector<std::uint32_t> frame = device_.host().frame();
        ASSERT_EQ(device_.host().frame_width(), screen.width);
        int inked = 0;
        bool cut = false;
        for (int x = box.left + 4 * ScaleX(1); x < box.right - 1; ++x) {
            for (int y = box.top + 1; y < box.bottom - 1; ++y) {
                if (!Ink(frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                               static_cast<std::size_t>(x)]))
                    continue;
                ++inked;
                if (y == box.top + 1 || y == box.bottom - 2) cut = true;
            }
        }
        EXPECT_GT(inked, 20) << "the box shows its text";
        EXPECT_FALSE(cut) << "the text reaches the box's border rows";
    }

    HeadlessDevice& device() { return device_; }

private:
    HeadlessDevice device_;
};

const ScreenSize kScreens[] = {{240, 320}, {320, 240}, {480, 640}, {640, 480},
                               {480, 800}, {800, 480}, {1024, 768}, {960, 1280}};

TEST(WindowSizes, EveryScreenGivesASoundLayout) {
    for (const ScreenSize& screen : kScreens) {
        SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
        ProgramWindow window(screen);
        window.ExpectSoundLayout();
    }
}

TEST(WindowSizes, LiveChangesKeepASoundLayout) {
    const std::vector<std::vector<ScreenSize>> runs = {
        {{240, 320}, {480, 640}, {800, 480}, {1024, 768}, {960, 1280}, {320, 240}},
        {{480, 640}, {640, 480}, {1024, 768}, {240, 320}, {480, 800}},
        {{1024, 768}, {800, 480}, {240, 320}, {960, 1280}},
        {{320, 240}, {640, 480}, {480, 640}},
    };
    for (const auto& run : runs) {
        ProgramWindow window(run.front());
        for (const ScreenSize& screen : run) {
            SCOPED_TRACE(testing::Message() << "from " << run.front().width << "x" << run.front().height << " to "
                                            << screen.width << "x" << screen.height);
            window.Resize(screen);
            window.ExpectSoundLayout();
        }
    }
}

// The about box is full screen at every size: white wherever its text is
// not, from the navigation bar down to its (empty) soft-key bar, with nothing
// of the chat view or the input box showing through.
TEST(WindowSizes, AboutBoxCoversTheScreenBetweenTheBars) {
    for (const ScreenSize& screen : kScreens) {
        SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
        ProgramWindow window(screen);
        const std::vector<std::uint32_t> shot = window.ScreenWithAboutBoxOpen();
        ASSERT_EQ(shot.size(), static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height));
        const int navigation = window.device().system().navigation_bar_height();
        const int barTop = screen.height - navigation;  // both bars are equally high
        // The fixture has no avatar picture: below the text's rectangle the
        // box shows its background alone.
        const int textBottom = navigation + ScaleY(100);
        int notWhite = 0;
        int firstX = -1, firstY = -1;
        for (int y = textBottom; y < barTop; ++y)
            for (int x = 0; x < screen.width; ++x)
                if (shot[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) +
                         static_cast<std::size_t>(x)] != 0xFFFFFF) {
                    if (notWhite++ == 0) firstX = x, firstY = y;
                }
        EXPECT_EQ(notWhite, 0) << "first at (" << firstX << ", " << firstY << ")";
    }
}

}  // namespace
