// The program's entry point, which the device's main calls (varn_device_main
// holds main()). The command line is the program's arguments without the
// device options, joined by spaces; an argument with a space is quoted.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "device/core/types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int showCmd);

namespace device::backend {

// The program's compiled resources: the bytes of its .res file, constant
// data that lives as long as the process. The device's main registers them
// (device/user/resources.h) for the module instance it passes to WinMain,
// before WinMain runs. A program announces them once, with an object at
// namespace scope in a source file of the executable itself (the linker
// drops a library's objects that nothing refers to):
//
//   static const device::backend::ProgramResources resources(kProgramResources, kProgramResourcesSize);
//
// A program that announces none has no resources. Made during static
// initialisation, on the main thread. Owner: the process; the device's main
// keeps the announced bytes for the process's one run, read-only after.
class ProgramResources {
public:
    ProgramResources(const unsigned char* bytes, std::size_t size) noexcept;
};

// An option of the program's own, which the device's main takes off the
// command line before the static initialisers run. `take` gets the value
// (null for an option without one) and returns "" when it takes it, else why
// not, in words. Runs on the main thread, before anything of the program.
struct ProgramOption {
    const char* name;        // "--brain"
    const char* value_name;  // "FILE"; null for an option without a value
    const char* help;        // one line for --help
    const char* (*take)(const char* value);
    char short_name = 0;     // 'b' for -b, or none
};

// What the program tells the device's main about itself: its name and
// version (--version), a summary (--help) and its own options. Announced
// like ProgramResources, once, at namespace scope in the program's sources:
//
//   static const device::backend::ProgramDescription description(
//       "varn-engine", VARN_VERSION, "The chatterbot in a window.", {kBrainOption});
//
// With a description, the device's main answers --help and --version, and an
// option that neither it nor the program knows, or an argument that is no
// option, is an error (exit 2) before any window opens.
class ProgramDescription {
public:
    // `caption`: the desktop window's title and the navigation bar's while
    // no window of the program has one ("" when null).
    ProgramDescription(const char* name, const char* version, const char* summary,
                       std::initializer_list<ProgramOption> options, const char* caption = nullptr) noexcept;
};

}  // namespace device::backend
