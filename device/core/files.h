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
// between text and binary mode. A reading mode opens host_path, a mode that
// writes ("w", "a", "+") host_write_path. Returns null when the file cannot
// be opened (errno says why), and for a folder.
// The caller owns the stream and closes it with fclose.
std::FILE* _wfopen(const char16_t* path, const char16_t* mode);

namespace device {

// The Linux path to read the file at a device path from: backslashes become
// slashes, a run of separators becomes one, the text becomes UTF-8. A file in
// the program's own folder is read from the first of its layers that holds it
// (program_folder.h: the user's data folder, then the folder the program came
// with). A null path gives "".
std::string host_path(const char16_t* path);

// The Linux path to write the file at a device path to, and to make files
// beside it (a lock, a journal, a save's temporary file, a damaged copy): as
// host_path, except that a file in the program's own folder goes to the
// user's data folder, which is made when missing. When it cannot be made,
// opening the path fails and program_folder::write_problem() says why.
std::string host_write_path(const char16_t* path);

// Why the file at a device path cannot be written where host_write_path
// puts it, in words ("cannot make /home/me/.local/share/varn-engine:
// Permission denied", "/media/stick is not writable: Read-only file
// system"), or "" when its folder is there and this user may write in it
// (program_folder::write_problem). Makes the data folder when missing.
std::string host_write_problem(const char16_t* path);

// The device path for a Linux path: slashes become backslashes, a run of
// slashes becomes one. Used to report Linux locations (the program file, the
// documents folder) to the system.
std::u16string device_path(std::string_view linux_path);

}  // namespace device
