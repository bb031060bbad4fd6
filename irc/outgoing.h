// Lines the bot sends: built here, checked at the one place that writes to
// the socket (Connection::SendLine). Pure.
#pragma once

#include <string>
#include <string_view>

namespace irc {

// Whether `line` (without CR LF) may go to the server: not empty, no CR, LF
// or NUL anywhere, at most 510 bytes. Else false with the reason.
bool SafeToSend(std::string_view line, std::string& problem);

// Text for a parameter: every CR, LF and NUL made a blank.
std::string WithoutBreaks(std::string_view text);

// The first bytes of `text` that fit in `room` bytes, never ending inside a
// UTF-8 character.
std::string CutToFit(std::string_view text, std::size_t room);

// "PRIVMSG <target> :<text>" (or NOTICE), the text cut so that the line as
// the server relays it (":" + ownPrefix + " " + line + CR LF) fits in 512
// bytes. `ownPrefix` is the bot's nick!user@host as the server shows it.
std::string TextLine(std::string_view command, std::string_view target, std::string_view text,
                     std::string_view ownPrefix);

}  // namespace irc
