// Sleeping on one word and waking its sleepers: the whole of what the
// device's events and threads need from the system to wait. The kernel's
// futex on Linux (word_wait_kernel.cpp), the browser's on the web
// (word_wait_web.cpp). Any thread.
#pragma once

#include <atomic>

namespace device::detail {

// Sleeps while `word` holds `value`, or until woken; may also return early
// for no reason, so callers look at the word again.
void SleepWhile(std::atomic<int>& word, int value);

// Wakes up to `sleepers` threads sleeping on `word`.
void Wake(std::atomic<int>& word, int sleepers);

}  // namespace device::detail
