// The device's millisecond tick count.
//
// GetTickCount() is the time since the device started, in milliseconds, as an
// unsigned 32-bit value that wraps after about 49.7 days. Callable from any
// thread.
//
// Owner: the process. The tick source (the real clock, or the manual one a
// test sets) is one for every thread and every window system, as on the
// device; its state is atomic.
//
// Tests make it deterministic with the manual clock: once set, every thread
// reads the value the test gave until the test moves it or goes back to the
// real clock.
//
//   device::clock::set_manual(1000);
//   device::clock::advance(1500);   // GetTickCount() == 2500 everywhere
//   device::clock::use_real();
#pragma once

#include "device/core/types.h"

DWORD GetTickCount();

namespace device::clock {

// Freezes the tick count at `now` for every thread.
void set_manual(DWORD now);
// Moves the manual clock forward (wrapping like the real one). Starts the
// manual clock at the current real value when it is not running yet.
void advance(DWORD milliseconds);
// With the manual clock running, makes every reading move it on by `step`
// milliseconds after it is read (0, the start value, keeps it still), so a
// test can count how often the clock was read.
void set_manual_step(DWORD step);
// Returns to the real monotonic clock (and a step of 0).
void use_real();
bool is_manual();

}  // namespace device::clock
