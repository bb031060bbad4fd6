// System services the files-and-texts part of the system calls: the system
// language, the local time, folders, and the user's special folders. All
// functions are callable from any thread.
//
// Owner: the process. The one piece of state is the manual local time a test
// sets (device::local_time below), one for every thread under its own lock;
// everything else is read from the environment and the clock when asked.
#pragma once

#include "device/core/types.h"

// Language identifiers: the primary language in the low ten bits, the
// country variant (sub-language) above them.
constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }

// The device's language, from the first set one of LC_ALL, LC_MESSAGES and
// LANG ("de_AT.UTF-8" gives German as spoken in Austria, 0x0C07). Unset, "C"
// and "POSIX" are English (0x0409); a language the device does not know is
// the neutral language (0x0000), for which no localised texts exist.
LANGID GetSystemDefaultLangID();

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1 = January
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The current local date and time (the TZ rules of the C library).
void GetLocalTime(SYSTEMTIME* time);

// Makes one folder at a device path; its parent must exist. Returns FALSE
// when the folder cannot be made, an existing one included. Security
// attributes are not supported and must be null.
BOOL CreateDirectoryW(const char16_t* path, void* securityAttributes);

constexpr int CSIDL_PERSONAL = 5;  // the user's documents folder

// Writes the device path of a special folder, without a closing backslash,
// into `path` (MAX_PATH characters). Only CSIDL_PERSONAL is known: the XDG
// documents folder ($XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Documents). A handheld always
// has that folder, so it is made when missing, whatever `create` says.
// Returns FALSE for another folder, a path that does not fit, or a folder that
// cannot be made. `owner` is not used.
BOOL SHGetSpecialFolderPath(HWND owner, char16_t* path, int folder, BOOL create);

namespace device::local_time {

// Tests fix the local time: once set, GetLocalTime reports `time` on every
// thread until use_real().
void set_manual(const SYSTEMTIME& time);
void use_real();

}  // namespace device::local_time
