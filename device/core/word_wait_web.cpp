/*
 * Maps both calls onto Emscripten's futex functions, with an infinite timeout so that a sleep has
 * no time limit.
 */
#include "device/core/word_wait.h"

#include <emscripten/threading.h>

#include <cmath>

namespace device::detail {

void SleepWhile(std::atomic<int>& word, int value) {
    emscripten_futex_wait(reinterpret_cast<volatile void*>(&word), static_cast<unsigned>(value), INFINITY);
}

void Wake(std::atomic<int>& word, int sleepers) {
    emscripten_futex_wake(reinterpret_cast<volatile void*>(&word), sleepers);
}

}  // namespace device::detail
