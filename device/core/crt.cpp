/*
 * Gives the program C-style character, string, random-number and formatting functions over 16-bit
 * units. Classification and case mapping answer ASCII directly and look other units up in sorted
 * tables by binary search; the case-blind functions build on towlower16(). Formatting runs through
 * vswprintf(), which turns each conversion into text, pads it with put_padded() and writes it to a
 * Sink that keeps within the caller's buffer.
 */
#include "device/core/crt.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "device/core/utf.h"

namespace {

#include "device/core/unicode_tables.inc"

thread_local std::uint32_t rand_state = 1;

// The table holds first and last units of ranges, and the search needs them sorted and apart. It
// finds the one range that could hold c; whether c is past that range's start is checked
// afterwards.
bool is_alpha(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    const auto* end = std::end(kAlphaRanges);
    // First range whose last unit is >= c.
    const auto* it = std::lower_bound(std::begin(kAlphaRanges), end, c,
                                      [](const char16_t (&r)[2], char16_t v) { return r[1] < v; });
    return it != end && (*it)[0] <= c;
}

}  // namespace

namespace crt {

void srand(unsigned int seed) { rand_state = seed; }

// Unsigned arithmetic lets the state wrap at 32 bits. The result comes from the upper half of the
// state: from seed 1 the state becomes 1103527590, and dividing by 65536 gives 16838.
int rand() {
    // The portable generator of the C standard's own example.
    rand_state = rand_state * 1103515245u + 12345u;
    return static_cast<int>((rand_state / 65536u) % 32768u);
}

}  // namespace crt

// Pairs are sorted by their first unit, the one to be replaced. A unit without a pair comes back
// unchanged, which _isctype() relies on to tell the cases apart.
char16_t towlower16(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    const auto* end = std::end(kLowerPairs);
    const auto* it = std::lower_bound(std::begin(kLowerPairs), end, c,
                                      [](const char16_t (&p)[2], char16_t v) { return p[0] < v; });
    return (it != end && (*it)[0] == c) ? (*it)[1] : c;
}

int _isctype(int c, int mask) {
    if (c < 0 || c > 0xFFFF) return 0;
    const auto u = static_cast<char16_t>(c);
    int classes = 0;
    if (is_alpha(u)) {
        // The alphabetic bit comes with one case bit: 'A' gives 0x101 and 'a' gives 0x102. A
        // letter that has no lower-case mapping, such as one from a script without cases, counts
        // as lower.
        classes |= 0x100;
        if (towlower16(u) != u) classes |= _UPPER;
        else classes |= _LOWER;
    }
    if (c >= '0' && c <= '9') classes |= _DIGIT;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) classes |= _SPACE;
    return classes & mask;
}

char16_t* _wcslwr(char16_t* s) {
    if (!s) return s;
    for (char16_t* p = s; *p; ++p) *p = towlower16(*p);
    return s;
}

std::size_t wcslen(const char16_t* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The terminator is copied too, as the loop stops after storing it. dst needs room for it, and the
// two strings must not overlap.
char16_t* wcscpy(char16_t* dst, const char16_t* src) {
    char16_t* d = dst;
    while ((*d++ = *src++)) {}
    return dst;
}

char16_t* wcsncpy(char16_t* dst, const char16_t* src, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

// Units are compared as plain numbers, not as characters: a surrogate (0xD800 to 0xDFFF) sorts
// before 0xE000, though the character it belongs to has a higher code point.
int wcscmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}

int wcsncmp(const char16_t* a, const char16_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (!a[i]) return 0;
    }
    return 0;
}

int _wcsicmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        const char16_t x = towlower16(*a);
        const char16_t y = towlower16(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

// An empty needle is found at the start, so haystack itself is returned.
const char16_t* wcsstr(const char16_t* haystack, const char16_t* needle) {
    const std::u16string_view h(haystack);
    const auto pos = h.find(std::u16string_view(needle));
    return pos == std::u16string_view::npos ? nullptr : haystack + pos;
}

char16_t* wcsstr(char16_t* haystack, const char16_t* needle) {
    // The cast to const picks the other overload; without it this function would call itself.
    // Taking const off again is sound because the caller's haystack was not const.
    return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(haystack), needle));
}

namespace {

// Writes into a bounded buffer, remembering whether anything was cut.
class Sink {
public:
    Sink(char16_t* buf, std::size_t count) : buf_(buf), cap_(count) {}
    void put(char16_t c) {
        // One unit is held back for the terminator, so a buffer of 4 takes 3. Once full it stays
        // full, and what it holds is an unbroken beginning of the text.
        if (len_ + 1 < cap_) buf_[len_++] = c;
        else cut_ = true;
    }
    void put(std::u16string_view s) {
        for (char16_t c : s) put(c);
    }
    // To be called once, after the last put(). With a count of 0 nothing is written, not even the
    // terminator.
    int finish() {
        if (cap_ == 0) return -1;
        buf_[len_] = 0;
        return cut_ ? -1 : static_cast<int>(len_);
    }

private:
    char16_t* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool cut_ = false;
};

void put_padded(Sink& out, std::u16string_view body, unsigned width, bool left, char16_t pad,
                bool sign_first = false) {
    // Measured with the '-' still in the body, so the sign counts towards the width: -5 in width 4
    // with zeros gives "-005". Padding on the right is done with spaces even if zeros were asked
    // for, since zeros there would change the number.
    const std::size_t fill = body.size() < width ? width - body.size() : 0;
    if (left) {
        out.put(body);
        for (std::size_t i = 0; i < fill; ++i) out.put(u' ');
        return;
    }
    if (sign_first && pad == u'0' && !body.empty() && body[0] == u'-') {
        out.put(u'-');
        body.remove_prefix(1);
    }
    for (std::size_t i = 0; i < fill; ++i) out.put(pad);
    out.put(body);
}

std::u16string number_text(std::uint64_t v, unsigned base, bool upper, bool negative) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t tmp[24];
    int n = 0;
    // The digits come out last first and are turned round below. The body runs once even for 0,
    // which gives "0"; 24 units are enough for the 20 decimal digits of the largest 64-bit value.
    do {
        tmp[n++] = static_cast<char16_t>(digits[v % base]);
        v /= base;
    } while (v);
    std::u16string s;
    if (negative) s.push_back(u'-');
    while (n) s.push_back(tmp[--n]);
    return s;
}

}  // namespace

int vswprintf(char16_t* buf, std::size_t count, const char16_t* fmt, std::va_list args) {
    Sink out(buf, count);
    for (const char16_t* p = fmt; *p; ++p) {
        if (*p != u'%') {
            out.put(*p);
            continue;
        }
        ++p;
        bool left = false;
        char16_t pad = u' ';
        for (;; ++p) {
            if (*p == u'-') left = true;
            else if (*p == u'0') pad = u'0';
            else break;
        }
        unsigned width = 0;
        while (*p >= u'0' && *p <= u'9') width = width * 10 + static_cast<unsigned>(*p++ - u'0');
        switch (*p) {
            case u'd':
            case u'i': {
                // Widened before the sign is changed, as the lowest int, -2147483648, has no
                // positive counterpart in an int.
                const long long v = va_arg(args, int);
                const bool neg = v < 0;
                const auto mag = neg ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
                put_padded(out, number_text(mag, 10, false, neg), width, left, pad, true);
                break;
            }
            case u'u':
                put_padded(out, number_text(va_arg(args, unsigned), 10, false, false), width, left, pad);
                break;
            case u'x':
            case u'X':
                put_padded(out, number_text(va_arg(args, unsigned), 16, *p == u'X', false), width, left, pad);
                break;
            case u'c': {
                const char16_t c = static_cast<char16_t>(va_arg(args, int));
                put_padded(out, std::u16string_view(&c, 1), width, left, u' ');
                break;
            }
            case u's': {
                const auto* s = va_arg(args, const char16_t*);
                put_padded(out, s ? std::u16string_view(s) : std::u16string_view(u"(null)"), width, left, u' ');
                break;
            }
            case u'S': {
                const auto* s = va_arg(args, const char*);
                // Converted before padding, so the width counts UTF-16 units, not UTF-8 bytes.
                put_padded(out, device::utf8_to_utf16(s ? s : "(null)"), width, left, u' ');
                break;
            }
            case u'%':
                out.put(u'%');
                break;
            case 0:
                // The loop's own ++p then lands on the terminator again and ends there instead of
                // running past it.
                --p;  // a lone '%' at the end is dropped
                break;
            default:  // an unknown conversion is written as it stands
                out.put(u'%');
                out.put(*p);
                break;
        }
    }
    return out.finish();
}

int swprintf(char16_t* buf, std::size_t count, const char16_t* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const int n = vswprintf(buf, count, fmt, args);
    va_end(args);
    return n;
}
