// One line from an IRC server, read by the grammar of RFC 1459/2812 with
// IRCv3's message tags in front (read and ignored):
//
//   ["@" tags " "] [":" prefix " "] command *(" " middle) [" :" trailing]
//
// The line comes without its CR LF. It is refused (with the reason) when it
// is empty, longer than 512 bytes with its CR LF (tags aside, which IRCv3
// allows 8191 bytes), holds a NUL, CR or LF, has tags or a prefix without
// anything after them, or a command that is neither letters nor three
// digits. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace irc {

constexpr std::size_t kMaxLineBytes = 512;  // CR LF included
constexpr std::size_t kMaxTagBytes = 8191;  // "@" and the blank after the tags included

struct Prefix {
    std::string nick;  // or the server's name
    std::string user;
    std::string host;
    std::string Mask() const { return nick + "!" + user + "@" + host; }
};

struct Message {
    Prefix prefix;  // empty when the line had none
    std::string command;  // upper case as sent ("PRIVMSG", "001")
    std::vector<std::string> params;  // the trailing one last, without its ':'
    std::string_view Param(std::size_t i) const { return i < params.size() ? std::string_view(params[i]) : std::string_view(); }
};

struct ParseResult {
    bool ok = false;
    Message message;
    std::string problem;  // why it was refused
};

ParseResult ParseLine(std::string_view line);

// "nick!user@host" (or "server.name") into its parts.
Prefix ParsePrefix(std::string_view prefix);

}  // namespace irc
