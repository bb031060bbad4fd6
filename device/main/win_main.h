// The program's entry point, which the device's main calls (varn_device_main
// holds main()). The command line is the program's arguments without the
// device options, joined by spaces; an argument with a space is quoted.
#pragma once

#include <cstddef>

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
// initialisation, on the main thread.
class ProgramResources {
public:
    ProgramResources(const unsigned char* bytes, std::size_t size) noexcept;
};

}  // namespace device::backend
