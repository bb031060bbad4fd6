/*
 * Runs settings text through ParseConfig, ApplySetting and FinishSettings and checks the values as
 * well as the problems reported. Parsing judges line by line, while FinishSettings judges how the
 * settings fit together, so a test of single lines may leave out the server and the channels. The
 * last tests cover reading a file from disk and choosing the default path.
 */
#include <gtest/gtest.h>

#include "irc/config.h"

namespace irc {
namespace {

// The name "irc.conf" goes in front of the line number in each problem. The problems are new on
// each call but `s` is the caller's, so a second call changes settings already read.
std::vector<ConfigProblem> Parse(const std::string& text, Settings& s) {
    std::vector<ConfigProblem> problems;
    ParseConfig(text, "irc.conf", s, problems);
    return problems;
}

TEST(IrcConfig, ReadsEverySettingOfAFullFile) {
    Settings s;
    const auto problems = Parse(
        "# a comment\n"
        "server = irc.example.org\n"
        "port = 7000\n"
        "tls = yes\n"
        "tls-ca = /etc/ca.pem\n"
        "nick = varn, varn_, varn2\n"
        "user = bot\n"
        "realname = A learning bot\n"
        "channels = #one #two\n"
        "owner = me!*@home.example, *!admin@*\n"
        "ignore = otherbot, *!*@bots.example\n"
        "learn = addressed\n"
        "reply = 0.25\n"
        "rate-interval = 1.5\n"
        "rate-burst = 3\n"
        "rejoin-delay = 0\n"
        "password-env = IRC_PASS\n"
        "sasl-user = varn\n"
        "sasl-password-file = /home/me/.sasl\n"
        "\n"
        "[#two]\n"
        "learn = none\n"
        "reply = addressed\n",
        s);
    for (const auto& p : problems) ADD_FAILURE() << p.Text();
    EXPECT_EQ(s.server, "irc.example.org");
    EXPECT_EQ(s.Port(), 7000);
    EXPECT_TRUE(s.Tls());
    EXPECT_EQ(s.tlsCa, "/etc/ca.pem");
    EXPECT_EQ(s.nicks, (std::vector<std::string>{"varn", "varn_", "varn2"}));
    EXPECT_EQ(s.user, "bot");
    EXPECT_EQ(s.realname, "A learning bot");
    // #two stands in the channel list and has a section too, but counts as one channel.
    ASSERT_EQ(s.channels.size(), 2u);
    EXPECT_EQ(s.channels[0].name, "#one");
    EXPECT_EQ(s.owners.size(), 2u);
    EXPECT_EQ(s.ignore, (std::vector<std::string>{"otherbot", "*!*@bots.example"}));
    EXPECT_EQ(s.LearnIn("#one"), LearnRule::Addressed);
    // Channel names match in either case. #one has no section and so takes the file's general
    // rules.
    EXPECT_EQ(s.LearnIn("#TWO"), LearnRule::None);
    EXPECT_FALSE(s.ReplyIn("#one").addressedOnly);
    EXPECT_DOUBLE_EQ(s.ReplyIn("#one").chance, 0.25);
    EXPECT_TRUE(s.ReplyIn("#two").addressedOnly);
    EXPECT_DOUBLE_EQ(s.rateInterval, 1.5);
    EXPECT_EQ(s.rateBurst, 3);
    EXPECT_EQ(s.passwordEnv, "IRC_PASS");
    EXPECT_EQ(s.saslPasswordFile, "/home/me/.sasl");
    std::vector<ConfigProblem> more;
    FinishSettings(s, more);
    // The text after << is evaluated only when the check fails, so more[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(more.empty()) << more[0].Text();
}

// Whichever of the two is given decides the other: port 6667 alone turns TLS off, and tls = no
// alone moves the port to 6667. When both are given, both stand, even TLS on 6667.
TEST(IrcConfig, TlsAndPortDefaultsFollowEachOther) {
    struct Case { const char* text; bool tls; int port; };
    const Case cases[] = {
        {"", true, 6697},
        {"port = 6697\n", true, 6697},
        {"port = 6667\n", false, 6667},
        {"tls = no\n", false, 6667},
        {"tls = yes\nport = 6667\n", true, 6667},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        EXPECT_TRUE(Parse(c.text, s).empty());
        EXPECT_EQ(s.Tls(), c.tls);
        EXPECT_EQ(s.Port(), c.port);
    }
}

TEST(IrcConfig, EveryProblemIsToldWithItsLineAndTheRestIsStillRead) {
    struct Case { const char* line; const char* says; };
    // Numbers must fill the whole value, so 66x is refused and not read as 66. Passwords are
    // refused whatever their value, because the file may only say where to find them.
    const Case cases[] = {
        {"port = 70000", "port must be"},
        {"port = 66x", "port must be"},
        {"tls = maybe", "tls must be yes or no"},
        {"nick = 9lives", "is not a nick"},
        {"channels = lobby", "is not a channel name"},
        {"owner = someone", "must be a nick!user@host mask"},
        {"learn = some", "learn must be all, addressed or none"},
        {"reply = 2", "reply must be addressed, none or a chance"},
        {"reply = -0.1", "reply must be"},
        {"rate-burst = 0", "rate-burst must be"},
        {"colour = blue", "unknown setting 'colour'"},
        {"password = hunter2", "never written here"},
        {"sasl-password = hunter2", "never written here"},
        {"just words", "expected 'key = value'"},
        {"= value", "needs a name"},
        {"[lobby]", "is not a channel name"},
        {"[#lobby", "a section is written [#channel]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Settings s;
        const auto problems = Parse(std::string("server = a.example\n\n") + c.line + "\nuser = later\n", s);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].where, "irc.conf:3");
        EXPECT_NE(problems[0].what.find(c.says), std::string::npos) << problems[0].what;
        EXPECT_EQ(s.server, "a.example");
        // After a bad section header the user line no longer stands in the general part, so its
        // value isn't checked; the count of one above still shows that it adds no second problem.
        if (c.line[0] != '[') {
            EXPECT_EQ(s.user, "later");
        }
    }
}

TEST(IrcConfig, AChannelSectionTakesOnlyLearnAndReply) {
    Settings s;
    const auto problems = Parse("[#a]\nlearn = none\nserver = x\n", s);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].where, "irc.conf:3");
    // The server line in the section is refused, and must not leak into the general settings
    // either.
    EXPECT_TRUE(s.server.empty());
    ASSERT_EQ(s.channels.size(), 1u);  // a section also names a channel to join
    EXPECT_EQ(s.LearnIn("#a"), LearnRule::None);
}

// The same Settings is used throughout, so each value must undo the one before. A chance of 0 is
// not the same as none: the bot still answers when addressed.
TEST(IrcConfig, ReplyRulesFromTheirWords) {
    Settings s;
    ASSERT_TRUE(Parse("reply = none\n", s).empty());
    EXPECT_TRUE(s.reply.none);
    ASSERT_TRUE(Parse("reply = 0\n", s).empty());
    EXPECT_TRUE(s.reply.addressedOnly);
    EXPECT_FALSE(s.reply.none);
    ASSERT_TRUE(Parse("reply = 1\n", s).empty());
    EXPECT_FALSE(s.reply.addressedOnly);
    EXPECT_DOUBLE_EQ(s.reply.chance, 1.0);
}

TEST(IrcConfig, AnOptionWinsOverTheFile) {
    Settings s;
    ASSERT_TRUE(Parse("nick = filenick\n", s).empty());
    std::vector<ConfigProblem> problems;
    // Options go through the same checks as file lines, but "--nick" or "--port" takes the place
    // of file and line number in a problem.
    EXPECT_TRUE(ApplySetting(s, "nick", "optnick", "--nick", problems));
    EXPECT_EQ(s.nicks.front(), "optnick");
    EXPECT_FALSE(ApplySetting(s, "port", "0", "--port", problems));
    ASSERT_EQ(problems.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests how the text begins.
    EXPECT_EQ(problems[0].Text().rfind("--port: ", 0), 0u);
}

TEST(IrcConfig, TheWholeIsChecked) {
    struct Case { const char* text; const char* says; };
    // Each text is fine line by line, so Parse must stay silent, and breaks exactly one rule
    // between settings, so FinishSettings must report one problem.
    const Case cases[] = {
        {"channels = #a\n", "no server"},
        {"server = x\n", "no channel"},
        {"server = x\nchannels = #a\npassword-file = f\npassword-env = V\n", "take one"},
        {"server = x\nchannels = #a\nsasl-user = me\n", "SASL needs both"},
        {"server = x\nchannels = #a\nsasl-password-env = V\n", "SASL needs both"},
        {"server = x\nchannels = #a\ntls = no\ntls-ca = ca.pem\n", "tls is off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        ASSERT_TRUE(Parse(c.text, s).empty());
        std::vector<ConfigProblem> problems;
        FinishSettings(s, problems);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].what.find(c.says), std::string::npos) << problems[0].what;
    }
}

TEST(IrcConfig, AFileThatCannotBeReadSaysWhy) {
    std::string problem;
    EXPECT_FALSE(ReadConfigFile("/nonexistent/irc.conf", problem));
    EXPECT_EQ(problem, "/nonexistent/irc.conf: No such file or directory");
    // A folder can be opened for reading on Linux, so it needs a check and a message of its own.
    EXPECT_FALSE(ReadConfigFile(VARN_TESTDATA, problem));
    EXPECT_NE(problem.find("is a folder"), std::string::npos);
    const auto text = ReadConfigFile(std::string(VARN_TESTDATA) + "/../../irc.conf.example", problem);
    ASSERT_TRUE(text);
    Settings s;
    std::vector<ConfigProblem> problems;
    ParseConfig(*text, "example.conf", s, problems);
    FinishSettings(s, problems);
    EXPECT_TRUE(problems.empty()) << problems[0].Text();  // the shipped example is sound
}

// The first argument counts only when it is an absolute path, as the XDG rules ask; a relative or
// missing one falls back to .config in the home folder.
TEST(IrcConfig, TheDefaultFileFollowsXdg) {
    EXPECT_EQ(DefaultConfigPath("/x/conf", "/home/me"), "/x/conf/varn-engine/irc.conf");
    EXPECT_EQ(DefaultConfigPath("relative", "/home/me"), "/home/me/.config/varn-engine/irc.conf");
    EXPECT_EQ(DefaultConfigPath(nullptr, "/home/me"), "/home/me/.config/varn-engine/irc.conf");
}

}  // namespace
}  // namespace irc
