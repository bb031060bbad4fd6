/*
 * Checks ParseLine with tables of single lines: what it takes apart, what it refuses and with
 * which reason, and where the length limit lies. The lines come without their CRLF, as the
 * splitter would hand them over.
 */
#include <gtest/gtest.h>

#include "irc/message.h"

namespace irc {
namespace {

TEST(IrcMessage, ReadsTheGrammarsParts) {
    struct Case {
        std::string line;
        std::string nick, user, host, command;
        std::vector<std::string> params;
    };
    // A prefix without ! or @ goes into nick whole, even when it is a server's name. Commands come
    // out in capitals. The last case has 16 words for at most 15 parameters, so the fifteenth
    // takes the rest, "o p", without needing a colon.
    const Case cases[] = {
        {"PING :irc.example", "", "", "", "PING", {"irc.example"}},
        {":n!u@h PRIVMSG #c :hello there", "n", "u", "h", "PRIVMSG", {"#c", "hello there"}},
        {":srv 001 varn :Welcome varn!v@h", "srv", "", "", "001", {"varn", "Welcome varn!v@h"}},
        {"@time=2024-01-01T00:00:00Z;a=b :n!u@h JOIN #c", "n", "u", "h", "JOIN", {"#c"}},
        {":n!u@h privmsg #c ::-)", "n", "u", "h", "PRIVMSG", {"#c", ":-)"}},
        {":n!u@h PRIVMSG #c :", "n", "u", "h", "PRIVMSG", {"#c", ""}},
        {"CAP * LS :multi-prefix sasl", "", "", "", "CAP", {"*", "LS", "multi-prefix sasl"}},
        {":n  KICK   #c  varn", "n", "", "", "KICK", {"#c", "varn"}},
        {"CMD a b c d e f g h i j k l m n o p", "", "", "", "CMD",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = ParseLine(c.line);
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_EQ(r.message.prefix.nick, c.nick);
        EXPECT_EQ(r.message.prefix.user, c.user);
        EXPECT_EQ(r.message.prefix.host, c.host);
        EXPECT_EQ(r.message.command, c.command);
        EXPECT_EQ(r.message.params, c.params);
    }
}

TEST(IrcMessage, RefusesMalformedLinesWithTheReason) {
    struct Case { std::string line; const char* says; };
    // The line with a NUL gives its length, 9, because the string would otherwise end at that
    // byte.
    const Case cases[] = {
        {"", "empty"},
        {std::string(600, 'A'), "longer than 512"},
        {":prefix.only", "prefix with no command"},
        {": PING", "empty prefix"},
        {":n!u@h 12 x", "no command"},
        {":n!u@h PRIV-MSG x", "no command"},
        {"@tags-only", "tags with nothing after"},
        {"@ PING", "empty '@'"},
        {"@" + std::string(9000, 'a') + " PING", "longer than 8191"},
        {std::string("PING :a\0b", 9), "NUL"},
        {"PING :a\rb", "CR or LF"},
        {"   ", "no command"},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters, so that the 9000 byte case doesn't flood a failure message.
        SCOPED_TRACE(c.line.substr(0, 40));
        const ParseResult r = ParseLine(c.line);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.problem.find(c.says), std::string::npos) << r.problem;
    }
}

TEST(IrcMessage, TheLimitIs512BytesWithCrLfTagsAside) {
    // "PRIVMSG #c :" is 12 bytes, so the body is 510, and 512 with CRLF. One more byte is refused,
    // while 4000 bytes of tags don't count towards it.
    const std::string body = "PRIVMSG #c :" + std::string(510 - 12, 'x');
    EXPECT_TRUE(ParseLine(body).ok);
    EXPECT_FALSE(ParseLine(body + "x").ok);
    EXPECT_TRUE(ParseLine("@" + std::string(4000, 't') + " " + body).ok);
}

}  // namespace
}  // namespace irc
