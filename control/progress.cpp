/*
 * Lets threads wait until others have reached a milestone or finished a number of turns. The
 * reporting calls change the flags or the counter under one lock and then wake the waiters. A
 * waiter tests its own condition under that lock, so progress made before the wait began is seen
 * at once.
 */
#include "control/progress.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace control {

namespace {

std::mutex lock;
std::condition_variable changed;
bool brainLoaded = false;
bool startupOver = false;
std::uint64_t turns = 0;
std::function<void()> waker;  // under lock; called outside it

template <typename Ready>
bool WaitUntil(DWORD milliseconds, Ready ready) {
    std::unique_lock<std::mutex> guard(lock);
    // INFINITE is a marker, not a length: as a count of milliseconds it would run out after about
    // 49.7 days.
    if (milliseconds == INFINITE) {
        changed.wait(guard, ready);
        return true;
    }
    return changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

void Reach(Milestone milestone) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(lock);
        (milestone == Milestone::BrainLoaded ? brainLoaded : startupOver) = true;
        // Copied here and called after the lock is released, so a waker that asks for the progress
        // does not deadlock on the non-recursive mutex.
        wake = waker;
    }
    changed.notify_all();
    if (wake) wake();
}

bool WaitFor(Milestone milestone, DWORD milliseconds) {
    return WaitUntil(milliseconds, [&] { return milestone == Milestone::BrainLoaded ? brainLoaded : startupOver; });
}

void NoteTurnCompleted() {
    {
        std::lock_guard<std::mutex> guard(lock);
        ++turns;
    }
    changed.notify_all();
}

void SetWaker(std::function<void()> wake) {
    std::lock_guard<std::mutex> guard(lock);
    waker = std::move(wake);
}

std::uint64_t TurnsCompleted() {
    std::lock_guard<std::mutex> guard(lock);
    return turns;
}

bool WaitForTurns(std::uint64_t wanted, DWORD milliseconds) {
    return WaitUntil(milliseconds, [&] { return turns >= wanted; });
}

void ResetProgress() {
    std::lock_guard<std::mutex> guard(lock);
    // The waker stays set across a reset.
    brainLoaded = startupOver = false;
    turns = 0;
}

}  // namespace control
