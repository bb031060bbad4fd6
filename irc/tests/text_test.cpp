/*
 * Checks the text rules by tables of input and expected result: stripping formatting codes,
 * finding and removing the bot's nick, comparing nicks, matching masks and parsing CTCP. The cases
 * lie mostly on boundaries, where a small change to the scanning code would show first: a third
 * digit, a missing comma, a nick inside a longer word, a mask that ends too early.
 */
#include <gtest/gtest.h>

#include "irc/text.h"

namespace irc {
namespace {

TEST(IrcText, FormattingCodesAreStripped) {
    struct Case { std::string in, out; };
    // The literals are split after an escape because \x takes every hex digit that follows: "\x03"
    // "123" is the colour byte and three digits, "\x03123" would be one oversized escape.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"\x02" "bold" "\x02 and \x1Ditalic\x1D", "bold and italic"},
        {"\x03" "4red\x03 \x03" "04,12both\x03 end", "red both end"},
        {"\x03" "123", "3"},  // two digits at most
        {"\x03,5 comma stays", ",5 comma stays"},  // no foreground, so no background
        {"\x04" "FF00aa,00ff00hex\x04" "ABCDEFx", "hexx"},
        {"\x04" "12 short hex", "12 short hex"},
        {"\x0Freset \x16rev\x1Funder\x1Estrike\x11mono", "reset revunderstrikemono"},
        {"caf\xC3\xA9 \x02ok", "caf\xC3\xA9 ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(StripFormatting(c.in), c.out);
    }
}

TEST(IrcText, AddressIsFoundAndTakenOut) {
    struct Case { const char* in; bool addressed; const char* text; };
    // The nick must stand alone: "varnish" fails on the letter after it and "my_varn" on the
    // underscore before it. In the middle of a line the blanks after the nick go and the one
    // before it stays, so a single space is left.
    const Case cases[] = {
        {"varn: how are you", true, "how are you"},
        {"Varn, how are you", true, "how are you"},
        {"VARN;hi", true, "hi"},
        {"@varn hello", true, "hello"},
        {"i think varn is nice", true, "i think is nice"},
        {"tell me, varn", true, "tell me,"},
        {"varnish is a word", false, "varnish is a word"},
        {"my_varn: no", false, "my_varn: no"},
        {"nobody here", false, "nobody here"},
        {"varn", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const Addressing a = FindAddress(c.in, "varn");
        EXPECT_EQ(a.addressed, c.addressed);
        EXPECT_EQ(a.text, c.text);
    }
}

TEST(IrcText, NicksCompareByTheServersCaseMapping) {
    // "[" and "]" count as the upper case of "{" and "}", so these two are one nick to the server.
    EXPECT_TRUE(SameNick("Bot[1]", "bot{1}"));
    EXPECT_TRUE(SameNick("a\\b~", "A|B^"));
    EXPECT_FALSE(SameNick("bot", "bot_"));
    EXPECT_TRUE(FindAddress("bot{1}: hi", "Bot[1]").addressed);
}

TEST(IrcText, MasksMatchWithStarAndQuestionMark) {
    struct Case { const char* mask; const char* full; bool matches; };
    // The whole text must match: "*a*b*c" fails on "xxaxxbxxcx" because of the last "x", and an
    // empty mask doesn't match a non-empty text.
    const Case cases[] = {
        {"me!*@home.example", "me!~me@home.example", true},
        {"me!*@home.example", "me!~me@evil.example", false},
        {"ME!*@HOME.example", "me!u@home.example", true},
        {"*!admin@*", "anyone!admin@any.host", true},
        {"*!admin@*", "anyone!admins@any.host", false},
        {"b?t!*@*", "bot!u@h", true},
        {"b?t!*@*", "boot!u@h", false},
        {"*", "x!y@z", true},
        {"*a*b*c", "xxaxxbxxc", true},
        {"*a*b*c", "xxaxxbxxcx", false},
        {"", "x!y@z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " ~ " + c.full);
        EXPECT_EQ(MaskMatches(c.mask, c.full), c.matches);
    }
}

TEST(IrcText, AnEntryWithoutBangOrAtIsANick) {
    // The first entry is compared with the nick alone, the second with the full nick!user@host.
    const std::vector<std::string> entries{"otherbot", "*!*@bots.example"};
    EXPECT_TRUE(AnyMatches(entries, "OtherBot", "OtherBot!u@h"));
    EXPECT_TRUE(AnyMatches(entries, "x", "x!u@bots.example"));
    EXPECT_FALSE(AnyMatches(entries, "otherbot2", "otherbot2!u@h"));
    // A nick entry never matches the user or host part.
    EXPECT_FALSE(AnyMatches({"h"}, "n", "n!u@h"));
}

TEST(IrcText, CtcpIsRecognised) {
    const Ctcp version = ParseCtcp("\x01VERSION\x01");
    EXPECT_TRUE(version.is);
    EXPECT_EQ(version.verb, "VERSION");
    // The verb comes out in upper case however it was sent, while the arguments keep their case.
    const Ctcp action = ParseCtcp("\x01" "action waves at everyone\x01");
    EXPECT_EQ(action.verb, "ACTION");
    EXPECT_EQ(action.args, "waves at everyone");
    EXPECT_EQ(ParseCtcp("\x01" "ACTION unclosed").args, "unclosed");
    EXPECT_FALSE(ParseCtcp("plain").is);
    // A lone \x01 is too short to be a message; at least one more byte is needed.
    EXPECT_FALSE(ParseCtcp("\x01").is);
}

}  // namespace
}  // namespace irc
