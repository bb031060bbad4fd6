/*
 * Builds outgoing text lines and judges whether a finished line may be sent. TextLine replaces
 * breaks first and then cuts the text to the room left, while SafeToSend only accepts or refuses
 * and changes nothing.
 */
#include "irc/outgoing.h"

#include "irc/message.h"

namespace irc {

bool SafeToSend(std::string_view line, std::string& problem) {
    if (line.empty()) {
        problem = "an empty line";
        return false;
    }
    for (const char c : line) {
        if (c == '\r' || c == '\n' || c == '\0') {
            problem = "a CR, LF or NUL in the line";
            return false;
        }
    }
    if (line.size() + 2 > kMaxLineBytes) {
        problem = "longer than 510 bytes";
        return false;
    }
    return true;
}

std::string WithoutBreaks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

std::string CutToFit(std::string_view text, std::size_t room) {
    if (text.size() <= room) return std::string(text);
    std::size_t end = room;
    // Back over continuation bytes to the start of the character cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::string TextLine(std::string_view command, std::string_view target, std::string_view text,
                     std::string_view ownPrefix) {
    std::string line = std::string(command) + " " + WithoutBreaks(target) + " :";
    // For PRIVMSG to "#chan" with a 14-byte prefix, `line` is 15 bytes, used is 33 and room is
    // 479.
    const std::size_t used = 1 + ownPrefix.size() + 1 + line.size() + 2;
    const std::size_t room = used >= kMaxLineBytes ? 0 : kMaxLineBytes - used;
    line += CutToFit(WithoutBreaks(text), room);
    return line;
}

}  // namespace irc
