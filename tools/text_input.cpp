/*
 * Splits a file or standard input into lines, and turns a line's bytes into UTF-16. ReadLine
 * refills one buffer with read() and keeps the unread part between start_ and end_ from call to
 * call. It hands out raw bytes without looking at their encoding. DecodeLine is a separate step:
 * it asks IsUtf8 which of two encodings fits, after dropping a character that UnfinishedTail finds
 * broken off at the end of a cut line.
 */
#include "tools/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "device/core/utf.h"

namespace text_input {

std::optional<Input> Input::Open(const std::string& name, std::string& problem) {
    const bool standard = name == "-";
    const int fd = standard ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::uintmax_t> size;
    // A failed fstat does not stop the opening; the size just stays unknown.
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode) && !standard) {
            ::close(fd);
            problem = std::strerror(EISDIR);
            return std::nullopt;
        }
        if (S_ISREG(info.st_mode)) size = static_cast<std::uintmax_t>(info.st_size);
    }
    return Input(fd, !standard, standard ? "standard input" : name, size);
}

// The buffer moves together with start_ and end_, so the new object reads on from the same byte.
// The source loses the descriptor and its ownership, so its destructor closes nothing.
Input::Input(Input&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      name_(std::move(other.name_)),
      size_(other.size_),
      problem_(std::move(other.problem_)),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_),
      atEnd_(other.atEnd_) {}

Input::~Input() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

Read Input::ReadLine(std::string& line, std::uint64_t limit) {
    line.clear();
    for (;;) {
        const char* from = buffer_.data() + start_;
        const void* feed = std::memchr(from, '\n', end_ - start_);
        const std::size_t length = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - from) : end_ - start_;
        // A carriage return before the feed is not the line's.
        const bool carriage = feed && length > 0 && from[length - 1] == '\r';
        // Checked before the append, so an endless line is refused without being gathered in
        // memory. With a limit of 5, "hello\r\n" in one buffer passes: 6 - 1 = 5.
        if (line.size() + length - (carriage ? 1 : 0) > limit) return Read::TooLong;
        if (feed) {
            line.append(from, length);
            start_ += length + 1;
            break;
        }
        line.append(from, end_ - start_);
        start_ = end_ = 0;
        // Reached on the pass after read() gave 0: text gathered so far goes out as the last line,
        // and the next call finds nothing and gives End.
        if (atEnd_) {
            if (line.empty()) return Read::End;
            break;
        }
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem_ = std::strerror(errno);
            return Read::Error;
        }
        if (n == 0) atEnd_ = true;
        end_ = static_cast<std::size_t>(n);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Read::Line;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte characters start at
        // 0xC2; stray continuation bytes get -1 too.
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        if (extra < 0 || c > 0xF4 || text.size() - i <= static_cast<std::size_t>(extra)) return false;
        char32_t code = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : (c & 0x1F);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

namespace {

// How many bytes at the end of `text` begin a UTF-8 character that needs
// more; 0 when it does not end so.
std::size_t UnfinishedTail(std::string_view text) {
    // Three bytes back is enough: a character has at most four, so an unfinished one has at most
    // three.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
        // "E2 82" gives 2, as E2 asks for 3 bytes; with AC after it, 3 > 3 fails and the result is
        // 0.
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

std::u16string DecodeLine(std::string_view line, bool& legacy, bool cut) {
    if (cut && !IsUtf8(line)) {
        const std::string_view whole = line.substr(0, line.size() - UnfinishedTail(line));
        // The tail is dropped only if the rest is then valid UTF-8; otherwise the line stays whole
        // and is read as Windows-1252.
        if (whole.size() < line.size() && IsUtf8(whole)) line = whole;
    }
    // Windows-1252's 0x80..0x9F; the five bytes it leaves free stand for the
    // control characters of the same value.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    legacy = !IsUtf8(line);
    std::u16string text;
    if (!legacy) {
        text = device::utf8_to_utf16(line);
    } else {
        text.reserve(line.size());
        for (const char byte : line) {
            const auto b = static_cast<unsigned char>(byte);
            // Outside the table a byte is its own code point: 0xE9 becomes U+00E9, while 0x80
            // becomes U+20AC.
            text += b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b);
        }
    }
    for (char16_t& c : text)
        if (c == 0) c = u' ';
    return text;
}

}  // namespace text_input
