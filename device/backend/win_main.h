// The program's entry point, which the device's main calls (varn_device_main
// holds main()). The command line is the program's arguments without the
// device options, joined by spaces; an argument with a space is quoted.
#pragma once

#include "device/core/types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int showCmd);
