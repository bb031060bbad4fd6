/*
 * Pins down what may go to the server as one protocol line. The tests cover three linked steps:
 * SafeToSend judges a finished line and gives a reason when it refuses, TextLine builds a line
 * from arbitrary text, and CutToFit shortens text at a character boundary. A line that TextLine
 * built has to pass SafeToSend, even from text far over the limit.
 */
#include <gtest/gtest.h>

#include "irc/outgoing.h"

namespace irc {
namespace {

TEST(IrcOutgoing, OnlySafeLinesMayBeSent) {
    struct Case { std::string line; bool safe; };
    // The explicit length 15 keeps the NUL and the "b" after it in the string. 510 bytes is the
    // longest line because CR and LF fill up the 512 that IRC allows.
    const Case cases[] = {
        {"PRIVMSG #c :hello", true},
        {"", false},
        {"PRIVMSG #c :a\r\nQUIT", false},
        {"PRIVMSG #c :a\nb", false},
        {std::string("PRIVMSG #c :a\0b", 15), false},
        {std::string(510, 'x'), true},
        {std::string(511, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 30));
        std::string problem;
        EXPECT_EQ(SafeToSend(c.line, problem), c.safe);
        EXPECT_EQ(problem.empty(), c.safe);
    }
}

TEST(IrcOutgoing, TextLinesLoseTheirBreaksAndFitWithTheServersPrefix) {
    const std::string prefix = "varn!~varn@host.example";
    // CR, LF and NUL each become one space, so the CR LF pair leaves two.
    const std::string line = TextLine("PRIVMSG", "#c", std::string("one\r\ntwo\0three", 14), prefix);
    EXPECT_EQ(line, "PRIVMSG #c :one  two three");
    const std::string text = TextLine("PRIVMSG", "#c", std::string(1000, 'a'), prefix);
    // Others receive the line as ":prefix text" and CR LF, so the colon, the prefix, the space and
    // the line end all count towards the 512 bytes.
    EXPECT_EQ(1 + prefix.size() + 1 + text.size() + 2, 512u);
    std::string problem;
    EXPECT_TRUE(SafeToSend(text, problem));
}

TEST(IrcOutgoing, CuttingNeverSplitsACharacter) {
    const std::string e = "\xC3\xA9";  // é
    EXPECT_EQ(CutToFit("a" + e + e, 2), "a");
    EXPECT_EQ(CutToFit("a" + e + e, 3), "a" + e);
    // The euro sign takes three bytes, so a limit of 2 leaves nothing rather than a broken
    // character.
    EXPECT_EQ(CutToFit("\xE2\x82\xAC", 2), "");
    EXPECT_EQ(CutToFit("short", 10), "short");
}

}  // namespace
}  // namespace irc
