/*
 * Checks events, threads and waits through their public calls alone. Waits with a timeout of 0
 * serve as polls: they take or see a signal already there, or return WAIT_TIMEOUT at once. Workers
 * report back through the shared counter or through the pointer given to CreateThread.
 */
#include "device/core/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

std::atomic<int> counter{0};
// Assigned before the threads that read it are created, so the workers need no lock for it.
HANDLE gate = nullptr;

DWORD WaitThenCount(void*) {
    WaitForSingleObject(gate, INFINITE);
    ++counter;
    return 0;
}

TEST(Events, AutoResetWakesOneWaitAndSetsCoalesce) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // not signalled at creation
    EXPECT_TRUE(EventModify(event, EVENT_SET));
    EXPECT_TRUE(EventModify(event, EVENT_SET));  // a second set changes nothing
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);  // reset itself
    EXPECT_TRUE(CloseHandle(event));
    // Closing took the handle out of the table, so a wait, a set and a second close all find
    // nothing.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(EventModify(event, EVENT_SET));
    EXPECT_FALSE(CloseHandle(event));
}

TEST(Events, ManualResetStaysSignalled) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(EventModify(event, EVENT_RESET));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(EventModify(event, 1));  // pulsing is not offered
    CloseHandle(event);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"named"), nullptr);
}

TEST(Threads, RunOnAfterTheirHandleIsClosedAndOneSetWakesOneWaiter) {
    counter = 0;
    gate = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE first = CreateThread(nullptr, 0, WaitThenCount, nullptr, 0, nullptr);
    HANDLE second = CreateThread(nullptr, 0, WaitThenCount, nullptr, 0, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HANDLE keep = second;
    EXPECT_TRUE(CloseHandle(first));  // the thread goes on
    EventModify(gate, EVENT_SET);
    // Polls at most 2000 times, so a worker that never wakes makes the test fail instead of hang.
    for (int i = 0; i < 2000 && counter.load() < 1; ++i) Sleep(1);
    // Gives a wrongly woken second worker time to count too; without the pause the check for
    // exactly 1 could pass too early.
    Sleep(50);
    EXPECT_EQ(counter.load(), 1);  // one set, one waiter woken
    EventModify(gate, EVENT_SET);
    for (int i = 0; i < 2000 && counter.load() < 2; ++i) Sleep(1);
    EXPECT_EQ(counter.load(), 2);
    CloseHandle(keep);
    CloseHandle(gate);
}

DWORD Quick(void* parameter) {
    *static_cast<int*>(parameter) = 42;
    return 7;
}

TEST(Threads, HandleIsSignalledWhenTheThreadHasEnded) {
    int value = 0;
    HANDLE thread = CreateThread(nullptr, 0, Quick, &value, 0, nullptr);
    // The worker writes to this test's stack, so it must have ended before `value` is read or goes
    // out of scope.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    CloseHandle(thread);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(Threads, WaitTimesOut) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    // Allows 5 ms below the 50 asked for and sets no upper bound, so a busy machine does not fail
    // the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    CloseHandle(event);
}

}  // namespace
