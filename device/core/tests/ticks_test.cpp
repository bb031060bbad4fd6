/*
 * Checks the manual, stepping and real tick clocks. The tick source is shared by the whole
 * process, so the tests that set it by hand go back to the real clock at their end.
 */
#include "device/core/ticks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Ticks, ManualClockIsSeenByEveryThreadAndWraps) {
    device::clock::set_manual(0xFFFFFFF0u);
    DWORD seen = 0;
    std::thread([&] { seen = GetTickCount(); }).join();
    EXPECT_EQ(seen, 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the low 32 bits, 0x10, remain.
    device::clock::advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_TRUE(device::clock::is_manual());
    device::clock::use_real();
    EXPECT_FALSE(device::clock::is_manual());
}

TEST(Ticks, SteppingClockMovesOnWithEveryReading) {
    device::clock::set_manual(100);
    device::clock::set_manual_step(3);
    EXPECT_EQ(GetTickCount(), 100u);
    EXPECT_EQ(GetTickCount(), 103u);
    EXPECT_EQ(GetTickCount(), 106u);
    device::clock::set_manual_step(0);
    // The reading of 106 had already moved the clock to 109, where a step of 0 now holds it.
    EXPECT_EQ(GetTickCount(), 109u);
    EXPECT_EQ(GetTickCount(), 109u);
    device::clock::use_real();
}

TEST(Ticks, RealClockMovesForward) {
    device::clock::use_real();
    const DWORD a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const DWORD b = GetTickCount();
    EXPECT_GE(static_cast<DWORD>(b - a), 15u);
    EXPECT_LT(static_cast<DWORD>(b - a), 5000u);
}

}  // namespace
