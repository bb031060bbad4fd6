// The queue across threads: a repaint request or a posted message from a
// background thread wakes a GetMessageW that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/backend/headless/headless.h"
#include "device/testing/windows.h"
#include "device/user/user.h"

namespace {

// Checks that requests made on background threads reach the GetMessageW loop on the test's own
// thread. SetUp creates one window and drains its first messages, and PaintCounter adds to this
// counter whenever a WM_PAINT is dispatched to it. The tests then repaint or post from other
// threads and compare what the loop retrieves with what was sent.
std::atomic<int> paints{0};

LRESULT PaintCounter(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) ++paints;
    // WM_PAINT is still passed on, since the default handling validates the window; otherwise the
    // paint would stay owed and be asked for again.
    return DefWindowProcW(w, m, wp, lp);
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        paints = 0;
        ASSERT_NE(device::testing::register_class(u"Counter", PaintCounter), 0);
        window = device::testing::default_window(u"Counter", u"");
        ASSERT_NE(window, nullptr);
        device.run();
        // Cleared again because the run above may have painted the new window, and the tests count
        // only their own requests.
        paints = 0;
    }

    device::backend::HeadlessDevice device{{240, 320}};
    HWND window = nullptr;
};

TEST_F(ThreadTest, InvalidateFromAnotherThreadWakesTheLoop) {
    std::atomic<bool> waiting{false};
    std::thread background([&] {
        while (!waiting) std::this_thread::yield();
        InvalidateRect(window, nullptr, FALSE);
    });
    // Set just before the wait, so the request may land either shortly before GetMessageW blocks
    // or during it; both must return the paint.
    waiting = true;
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));  // blocks until the other thread's request
    background.join();
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageW(&msg);
    EXPECT_EQ(paints.load(), 1);
}

TEST_F(ThreadTest, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // wParam carries the poster's number and lParam its sequence, 0 to 199, so order can
            // be checked per thread however the threads interleave.
            for (int i = 0; i < kEach; ++i) PostMessageW(window, WM_USER, static_cast<WPARAM>(t), i);
        });
    // Starts at -1 so that the first message expected from each thread is 0.
    int last[kThreads] = {-1, -1, -1, -1};
    int received = 0;
    MSG msg;
    // The count is tested first, so after the 800th message the loop ends instead of blocking on
    // an empty queue.
    while (received < kThreads * kEach && GetMessageW(&msg, nullptr, 0, 0)) {
        if (msg.message != WM_USER) {
            DispatchMessageW(&msg);
            continue;
        }
        const auto t = static_cast<int>(msg.wParam);
        EXPECT_EQ(msg.lParam, last[t] + 1);
        last[t] = static_cast<int>(msg.lParam);
        ++received;
    }
    for (auto& p : posters) p.join();
    EXPECT_EQ(received, kThreads * kEach);
}

TEST_F(ThreadTest, RepaintRequestsWhileBusyMakeOnePaint) {
    std::thread background([&] {
        for (int i = 0; i < 100; ++i) InvalidateRect(window, nullptr, FALSE);
        PostQuitMessage(0);
    });
    background.join();
    // Posted after the quit request yet retrieved before it, which is why one message is counted
    // before the loop ends.
    PostMessageW(window, WM_USER, 0, 0);
    MSG msg;
    int before_quit = 0;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        DispatchMessageW(&msg);
        ++before_quit;
    }
    // WM_QUIT comes before painting, so the loop ended with the paint still owed.
    EXPECT_EQ(before_quit, 1);
    device.run();
    // All 100 requests had merged into the single paint still owed.
    EXPECT_EQ(paints.load(), 1);
}

}  // namespace
