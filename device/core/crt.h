// The run-time library's character, wide-string and random-number functions,
// over 16-bit characters.
//
// The wide-string functions keep their usual names and are overloads for
// char16_t next to the C library's wchar_t ones. srand/rand would clash with
// the C library's own, so they live in namespace crt.
//
// Owner: each thread. The random generator's state is thread-local, as the
// device's run-time keeps it; nothing else here has state.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "device/core/types.h"

namespace crt {

constexpr int kRandMax = 0x7FFF;  // the largest value rand() gives

// Reseeds the calling thread's generator. The state is per thread, as the
// device's run-time keeps it: draws on one thread never disturb another's
// sequence.
void srand(unsigned int seed);
// Next value of the calling thread's sequence, 0..32767. The same seed always
// restarts the same sequence. A thread that never seeded starts as if seeded
// with 1.
int rand();

}  // namespace crt

// Character classes for _isctype.
constexpr int _UPPER = 0x1;
constexpr int _LOWER = 0x2;
constexpr int _DIGIT = 0x4;
constexpr int _SPACE = 0x8;
constexpr int _ALPHA = 0x103;  // alphabetic, upper or lower case

// Non-zero when `c` is in any of the classes of `mask`. Letters are the
// characters of the Basic Multilingual Plane with the Unicode Alphabetic
// property; a surrogate (half of a character outside that plane) never is.
// Digits and space are the ASCII ones.
int _isctype(int c, int mask);

// Simple (one unit to one unit) Unicode lower-case mapping.
char16_t towlower16(char16_t c);

// Lower-cases `s` in place and returns it.
char16_t* _wcslwr(char16_t* s);

std::size_t wcslen(const char16_t* s);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
// Copies at most n units and pads with zeros up to n, like wcsncpy: the result
// is not terminated when src has n units or more.
char16_t* wcsncpy(char16_t* dst, const char16_t* src, std::size_t n);
char16_t* wcscat(char16_t* dst, const char16_t* src);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, std::size_t n);
// Compares after simple lower-case mapping of both sides.
int _wcsicmp(const char16_t* a, const char16_t* b);
const char16_t* wcsstr(const char16_t* haystack, const char16_t* needle);
char16_t* wcsstr(char16_t* haystack, const char16_t* needle);

// Formats into `buf` of `count` units, always terminated when count > 0.
// Conversions: %s (const char16_t*, null prints "(null)"), %S (const char*
// UTF-8), %d %i %u %x %X (int/unsigned), %c (one unit), %%; flags '-' and
// '0' and a decimal width. Returns the units written without the terminator,
// or -1 when the text had to be cut (buf then holds what fitted).
int swprintf(char16_t* buf, std::size_t count, const char16_t* fmt, ...);
int vswprintf(char16_t* buf, std::size_t count, const char16_t* fmt, std::va_list args);
