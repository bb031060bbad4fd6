/*
 * Serves the tick count from the steady clock or from a manual value packed with its in-use flag
 * into one atomic word. Readers choose the source from that word. Where a new value depends on the
 * old one, a compare-exchange loop keeps concurrent steps and advances from being lost.
 */
#include "device/core/ticks.h"

#include <atomic>
#include <chrono>

namespace {

// The manual value lives in the low 32 bits; bit 32 says whether it is in use.
// One atomic word keeps the pair consistent for readers on other threads.
std::atomic<std::uint64_t> manual_clock{0};
constexpr std::uint64_t kManualBit = std::uint64_t{1} << 32;
std::atomic<DWORD> manual_step{0};

DWORD real_ticks() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<DWORD>(static_cast<std::uint64_t>(ms));
}

}  // namespace

DWORD GetTickCount() {
    std::uint64_t m = manual_clock.load(std::memory_order_acquire);
    if (!(m & kManualBit)) return real_ticks();
    const DWORD step = manual_step.load(std::memory_order_relaxed);
    while (step != 0) {
        // The sum is cut to 32 bits before the flag is added, so a wrap cannot carry into bit 32.
        const std::uint64_t next = kManualBit | static_cast<DWORD>(static_cast<DWORD>(m) + step);
        // On success m still holds the value before the step, which the caller gets. On failure m
        // is reloaded, and another thread may have gone back to the real clock meanwhile, hence
        // the check below.
        if (manual_clock.compare_exchange_weak(m, next, std::memory_order_acq_rel)) break;
        if (!(m & kManualBit)) return real_ticks();
    }
    return static_cast<DWORD>(m);
}

namespace device::clock {

void set_manual(DWORD now) { manual_clock.store(kManualBit | now, std::memory_order_release); }

void advance(DWORD milliseconds) {
    std::uint64_t old = manual_clock.load(std::memory_order_acquire);
    for (;;) {
        const DWORD base = (old & kManualBit) ? static_cast<DWORD>(old) : real_ticks();
        const std::uint64_t next = kManualBit | static_cast<DWORD>(base + milliseconds);
        if (manual_clock.compare_exchange_weak(old, next, std::memory_order_acq_rel)) return;
    }
}

void set_manual_step(DWORD step) { manual_step.store(step, std::memory_order_relaxed); }

void use_real() {
    // Cleared so that a later set_manual starts with a clock that stands still.
    manual_step.store(0, std::memory_order_relaxed);
    manual_clock.store(0, std::memory_order_release);
}

bool is_manual() { return (manual_clock.load(std::memory_order_acquire) & kManualBit) != 0; }

}  // namespace device::clock
