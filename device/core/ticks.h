// The device's millisecond tick count.
//
// GetTickCount() is the time since the device started, in milliseconds, as an
// unsigned 32-bit value that wraps after about 49.7 days. Callable from any
// thread.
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
// Returns to the real monotonic clock.
void use_real();
bool is_manual();

}  // namespace device::clock
