// The program's run time around WinMain: its static initialisers, run by
// the device's main before WinMain in the order the program gives, and its
// exit-time clean-ups, run after WinMain returns in reverse order of
// registration, while every global of the program is still alive.
//
// A program registers its start-up work with one static object:
//
//   const device::runtime::StartUp startUp([] {
//       ComputeProgramDir();
//       device::runtime::at_exit([] { ... });
//   });
//
// Registering only stores a function pointer, so it is safe during the C++
// static initialisation of any translation unit; the work itself runs later,
// when every global has been constructed.
//
// Owner: the process: the registered steps are the program's, one list for
// its one run.
//
// Threads: the device's main thread.
#pragma once

namespace device::runtime {

using Step = void (*)();

// Registers `step` to run before WinMain (in registration order).
struct StartUp {
    explicit StartUp(Step step);
};

// Registers a clean-up to run after WinMain has returned.
void at_exit(Step step);

// The device's main calls these around WinMain. Each runs its steps once.
void run_start_up();
void run_exit();

}  // namespace device::runtime
