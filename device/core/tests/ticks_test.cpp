#include "device/core/ticks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Ticks, ManualClockIsSeenByEveryThreadAndWraps) {
    device::clock::set_manual(0xFFFFFFF0u);
    DWORD seen = 0;
    std::thread([&] { seen = GetTickCount(); }).join();
    EXPECT_EQ(seen, 0xFFFFFFF0u);
    device::clock::advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_TRUE(device::clock::is_manual());
    device::clock::use_real();
    EXPECT_FALSE(device::clock::is_manual());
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
