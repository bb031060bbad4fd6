// The quit signals as the device reads them: each of SIGINT, SIGTERM and
// SIGHUP sent to the process reaches the callback on the reader's thread,
// and the process goes on; one sent before the reader exists is not lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "device/main/quit_signals.h"

namespace {

// What the callback saw.
class Received {
public:
    void add(int signal) {
        std::lock_guard<std::mutex> guard(lock_);
        signals_.push_back(signal);
        threads_.push_back(std::this_thread::get_id());
        cv_.notify_all();
    }
    // Waits (bounded) until `count` signals have come.
    bool wait_for(std::size_t count) {
        std::unique_lock<std::mutex> l(lock_);
        return cv_.wait_for(l, std::chrono::seconds(5), [&] { return signals_.size() >= count; });
    }
    std::vector<int> signals() {
        std::lock_guard<std::mutex> guard(lock_);
        return signals_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> guard(lock_);
        return threads_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<int> signals_;
    std::vector<std::thread::id> threads_;
};

TEST(QuitSignals, EachQuitSignalReachesTheCallbackAndTheProcessGoesOn) {
    device::block_quit_signals();
    Received received;
    {
        device::QuitSignals signals([&](int s) { received.add(s); });
        ASSERT_TRUE(signals.reading());
        const std::vector<int> sent = {SIGTERM, SIGINT, SIGHUP};
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(sent[i]);
            ASSERT_EQ(kill(getpid(), sent[i]), 0);  // to the process, as a terminal or kill does
            ASSERT_TRUE(received.wait_for(i + 1));
        }
        EXPECT_EQ(received.signals(), sent);
    }
    for (std::thread::id id : received.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(QuitSignals, ASignalThatCameBeforeTheReaderIsRead) {
    device::block_quit_signals();
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);  // pending while blocked
    Received received;
    device::QuitSignals signals([&](int s) { received.add(s); });
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.signals(), std::vector<int>{SIGTERM});
}

}  // namespace
