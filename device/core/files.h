// Device paths and file opening.
//
// The system names files the device's way: rooted at one backslash,
// backslash-separated, no drive letters (\home\me\varn\brain.dat), and the
// paths it builds may carry a doubled separator (\home\me\varn\\brain.dat).
// Linux paths appear only here, at the file boundary. All functions are
// callable from any thread.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "device/core/types.h"

// Opens the file at a device path. `mode` is one of the C library's modes
// ("rb", "wb", "a", ...), given as wide text; the device makes no difference
// between text and binary mode. Returns null when the file cannot be opened,
// and for a folder.
// The caller owns the stream and closes it with fclose.
std::FILE* _wfopen(const char16_t* path, const char16_t* mode);

namespace device {

// The Linux path for a device path: backslashes become slashes, a run of
// separators becomes one, the text becomes UTF-8. A null path gives "".
// This is the path to read a file from.
std::string host_path(const char16_t* path);

// The Linux path to write the file at a device path to (and to make files
// beside it: a lock, a journal, a save's temporary file, a damaged copy).
// Today the same as host_path; the program folder's write layer (the user's
// data folder) plugs in here.
std::string host_write_path(const char16_t* path);

// The device path for a Linux path: slashes become backslashes, a run of
// slashes becomes one. Used to report Linux locations (the program file, the
// documents folder) to the system.
std::u16string device_path(std::string_view linux_path);

}  // namespace device
