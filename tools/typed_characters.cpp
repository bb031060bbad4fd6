/*
 * Turns the terminal's bytes into one code point per call. Next gathers bytes in pending_ through
 * ReadByte until a character is complete or cannot go on, then has DecodeLine judge them. Bytes it
 * read but did not use stay in pending_ for the next call, which takes them before it waits for
 * input.
 */
#include "tools/typed_characters.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "tools/text_input.h"

int TypedCharacters::Next() {
    if (pending_.empty() && !ReadByte(-1)) return -1;
    const auto first = static_cast<unsigned char>(pending_[0]);
    if (first < 0x80) {
        pending_.erase(0, 1);
        return first;
    }
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 1;
    while (pending_.size() < length && IsContinuation(pending_.back(), pending_.size()) &&
           ReadByte(kRestOfCharacterMs)) {
    }
    bool legacy = false;
    std::u16string text = text_input::DecodeLine(std::string_view(pending_).substr(0, length), legacy);
    if (legacy) {
        // Only the first byte is given up: E9 followed by "a" returns U+00E9 now and leaves "a"
        // pending.
        text = text_input::DecodeLine(std::string_view(pending_).substr(0, 1), legacy);
        pending_.erase(0, 1);
    } else {
        pending_.erase(0, length);
    }
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (text.size() == 2) return 0x10000 + ((text[0] - 0xD800) << 10) + (text[1] - 0xDC00);
    return text[0];
}

bool TypedCharacters::IsContinuation(char byte, std::size_t count) {
    return count == 1 || (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool TypedCharacters::ReadByte(int timeoutMs) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&fd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        pending_ += byte;
        return true;
    }
}

TypedCharacters TypedCharacters::instance;
