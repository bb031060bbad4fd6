// The brain file's bytes, for the parts of the engine that read and write
// them (brain_file.cpp, brain_file_load.cpp): a 24-byte header, then one
// entry per node in index order. All integers little-endian. An entry is 28
// fixed bytes (index, the two flags, two zero bytes, name length, successor
// count, three unused words), the name in UTF-16LE with its terminator, the
// successor indices, the link counts. Internal to engine/.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "device/core/types.h"

namespace brain_format {

constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kEntryFixedBytes = 28;

// From this size on a load takes the file's checksum on a second thread, and
// loads the entries on more than one.
constexpr std::size_t kChecksumApart = std::size_t{1} << 18;

// Bytes readable past the end of a loaded file's bytes, so that names and
// tables can be copied in whole 16-byte steps.
constexpr std::size_t kCopySlack = 16;

inline void PutU32(unsigned char* p, DWORD v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline DWORD GetU32(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        DWORD v;
        std::memcpy(&v, p, sizeof v);  // one load, which the compiler does not always see in the shifts below
        return v;
    }
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

}  // namespace brain_format
