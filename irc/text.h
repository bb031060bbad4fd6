// What the bot does with the text of a PRIVMSG before the brain sees it, and
// how it recognises people. Pure; all text is bytes as they came (UTF-8 or
// an older 8-bit encoding), nicks compared by the rfc1459 case mapping that
// servers use ("[]\~" are the upper case of "{}|^").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace irc {

// The text without IRC's formatting codes: bold (02), colour (03 with up to
// two digits, and ",NN" for the background), hex colour (04 RRGGBB[,RRGGBB]),
// reset (0F), reverse (16), italic (1D), underline (1F), strike-through
// (1E) and monospace (11).
std::string StripFormatting(std::string_view text);

// Nicks (and masks) compared as the server compares them.
char FoldNickChar(char c);
bool SameNick(std::string_view a, std::string_view b);

struct Addressing {
    bool addressed = false;
    std::string text;  // the line without the address (and without the nick anywhere)
};

// Whether the line speaks to `nick`: "nick: text", "nick, text" (also ";"
// and ">" after the nick, and "@nick"), or the nick as a word of its own
// anywhere. Every such mention is taken out of the text, with the
// punctuation that joined it.
Addressing FindAddress(std::string_view text, std::string_view nick);

// A nick!user@host mask with "*" (any run) and "?" (one character) against
// a full "nick!user@host", without regard to case.
bool MaskMatches(std::string_view mask, std::string_view full);

// Whether any entry matches: an entry without '!' or '@' is a nick alone.
bool AnyMatches(const std::vector<std::string>& entries, std::string_view nick, std::string_view full);

// A CTCP message: "\x01VERB args\x01" (the closing \x01 may be missing).
struct Ctcp {
    bool is = false;
    std::string verb;  // upper case
    std::string args;
};
Ctcp ParseCtcp(std::string_view text);

}  // namespace irc
