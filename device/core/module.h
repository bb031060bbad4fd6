// The running program's own file.
#pragma once

#include "device/core/types.h"

using HMODULE = HINSTANCE;

// Writes the full device path of a module's file (\home\me\varn\varn-engine)
// into `fileName`, a buffer of `size` characters. A null `module` is the
// running program itself, the only module the device knows; any other handle
// fails. Returns the number of characters written without the terminator, or
// 0 on failure. A name that does not fit is cut to size - 1 characters,
// terminated, and `size` is returned. Callable from any thread.
DWORD GetModuleFileNameW(HMODULE module, char16_t* fileName, DWORD size);
