/*
 * Turns one line into a Message by cutting pieces off its front: tags, prefix, command, then
 * parameters. ParseLine works on a view that shrinks as each piece is taken and copies out what it
 * keeps, so the result does not depend on the caller's buffer. The first broken rule ends the work
 * with a reason and `ok` left false.
 */
#include "irc/message.h"

namespace irc {

// The '@' is looked for only after the '!', if there is one. "varn!u@h" gives bang 4 and at 6, so
// the user is the one byte between them. "varn@h" has no user, and with neither mark the whole
// text becomes the nick.
Prefix ParsePrefix(std::string_view text) {
    Prefix p;
    const std::size_t bang = text.find('!');
    const std::size_t at = text.find('@', bang == std::string_view::npos ? 0 : bang);
    p.nick = std::string(text.substr(0, std::min(bang, at)));
    if (bang != std::string_view::npos)
        p.user = std::string(text.substr(bang + 1, at == std::string_view::npos ? std::string_view::npos : at - bang - 1));
    if (at != std::string_view::npos) p.host = std::string(text.substr(at + 1));
    return p;
}

namespace {

ParseResult Refused(std::string why) {
    ParseResult r;
    r.problem = std::move(why);
    return r;
}

// Letters and digits do not mix: "001" and "PING" pass, "00A" does not.
bool IsCommand(std::string_view c) {
    if (c.size() == 3 && c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9' && c[2] >= '0' && c[2] <= '9')
        return true;
    if (c.empty()) return false;
    for (const char ch : c)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
    return true;
}

}  // namespace

ParseResult ParseLine(std::string_view line) {
    if (line.empty()) return Refused("an empty line");
    for (const char c : line) {
        if (c == '\0') return Refused("a NUL byte in the line");
        if (c == '\r' || c == '\n') return Refused("a CR or LF inside the line");
    }
    if (line[0] == '@') {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return Refused("message tags with nothing after them");
        if (space == 1) return Refused("an empty '@' where message tags should be");
        // `space` is an index, so adding 1 counts the '@' and the blank as well.
        if (space + 1 > kMaxTagBytes) return Refused("message tags longer than 8191 bytes");
        line.remove_prefix(space + 1);
        while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    }
    // Measured after the tags are gone, since they have their own limit. The 2 stands for the CR
    // LF already removed, so 510 bytes pass and 511 do not.
    if (line.size() + 2 > kMaxLineBytes) return Refused("longer than 512 bytes");
    ParseResult r;
    if (!line.empty() && line[0] == ':') {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return Refused("a prefix with no command after it");
        if (space == 1) return Refused("an empty prefix");
        r.message.prefix = ParsePrefix(line.substr(1, space - 1));
        line.remove_prefix(space + 1);
        while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    }
    const std::size_t commandEnd = line.find(' ');
    const std::string_view command = line.substr(0, commandEnd);
    if (command.empty()) return Refused("no command");
    // Only the first 40 bytes are quoted, which keeps the reason short.
    if (!IsCommand(command)) return Refused("'" + std::string(command.substr(0, 40)) + "' is no command");
    r.message.command = std::string(command);
    for (char& c : r.message.command)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    line = commandEnd == std::string_view::npos ? std::string_view() : line.substr(commandEnd);
    while (!line.empty()) {
        while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
        if (line.empty()) break;
        // After 14 parameters the rest of the line is the fifteenth, blanks included, even without
        // a ':'. A lone ':' gives an empty parameter, so "TOPIC #c :" has two.
        if (line[0] == ':' || r.message.params.size() == 14) {
            if (line[0] == ':') line.remove_prefix(1);
            r.message.params.emplace_back(line);
            break;
        }
        const std::size_t end = line.find(' ');
        r.message.params.emplace_back(line.substr(0, end));
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
    r.ok = true;
    return r;
}

}  // namespace irc
