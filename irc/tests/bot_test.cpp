/*
 * Drives a Bot by hand, with no socket and no real clock: a test feeds it server lines at chosen
 * times and compares the lines it wants to send. The fixture holds the settings, a recording
 * brain, the log and the random number, and Start builds the Bot from them, so a test changes
 * settings before it calls Start or Registered. TakeLines hands over what is waiting and empties
 * it, which is why most tests call it once to throw away the handshake before they check anything.
 */
#include <gtest/gtest.h>

#include "device/core/utf.h"
#include "irc/bot.h"

namespace irc {
namespace {

// A brain that records: what it learned, and a fixed answer when it knows
// anything.
class FakeBrain : public BotBrain {
public:
    void Learn(const std::u16string& line) override {
        learned.push_back(device::utf16_to_utf8(line));
        unsynced = true;
    }
    void Sync() override { unsynced = false; }
    std::u16string Reply(const std::u16string& line) override {
        heard.push_back(device::utf16_to_utf8(line));
        return answer;
    }
    unsigned WordCount() override { return words; }
    void Clear() override { ++clears; }
    std::string TakeNotice() override { return ""; }
    std::vector<std::string> learned, heard;
    std::u16string answer = u"the answer";
    unsigned words = 42;
    int clears = 0;
    // Raised by Learn and lowered by Sync, so it tells whether a sync has followed the last
    // learned line.
    bool unsynced = false;
};

class BotTest : public ::testing::Test {
protected:
    BotTest() {
        settings.server = "irc.example";
        settings.nicks = {"varn", "varn_"};
        // No learn or reply rule of its own, so #c follows settings.learn and settings.reply.
        settings.channels = {{"#c", std::nullopt, std::nullopt}};
        settings.owners = {"boss!*@home.example"};
        settings.ignore = {"otherbot"};
        settings.versionReply = "varn-irc 1.0";
    }
    // Makes a new Bot on each call, so one test can run several connections from scratch; brain
    // and log carry over and must be cleared by the test. The random source reads `chance` when it
    // is called, not when the Bot is built.
    Bot& Start(Secrets secrets = {}) {
        bot = std::make_unique<Bot>(settings, secrets, brain,
                                    BotLog{[this](const std::string& l) { log.push_back(l); }, [](const std::string&) {}},
                                    [this] { return chance; });
        bot->Connected(0);
        return *bot;
    }
    // Returns all the lines waiting, not only the answer to this one, so anything left from
    // earlier would show up in the comparison.
    std::vector<std::string> Feed(std::string_view line, Millis now = 0) {
        bot->Received(line, now);
        return bot->TakeLines();
    }
    Bot& Registered() {
        Start();
        bot->TakeLines();
        Feed("CAP * LS :multi-prefix");
        Feed(":srv 001 varn :Welcome to the net varn!~varn@bot.example");
        Feed(":varn!~varn@bot.example JOIN #c");
        return *bot;
    }

    Settings settings;
    FakeBrain brain;
    std::vector<std::string> log;
    double chance = 0.5;
    std::unique_ptr<Bot> bot;
};

using Lines = std::vector<std::string>;

// A server that knows CAP holds the registration open from CAP LS until CAP END, so CAP END has to
// come even when nothing is requested. JOIN waits for 001, since channels can't be joined earlier.
TEST_F(BotTest, RegistersWithPassNickAndUserAndJoinsAfterTheWelcome) {
    Start({"serverpw", ""});
    EXPECT_EQ(bot->TakeLines(), (Lines{"CAP LS 302", "PASS :serverpw", "NICK varn", "USER varn 0 * :VARN Engine chatterbot"}));
    EXPECT_EQ(Feed("CAP * LS :multi-prefix sasl"), (Lines{"CAP END"}));
    EXPECT_EQ(Feed(":srv 001 varn :Welcome"), (Lines{"JOIN #c"}));
    EXPECT_TRUE(bot->Registered());
    Feed(":varn!~varn@h JOIN #c");
    EXPECT_EQ(bot->Joined().count("#c"), 1u);
}

// Both configured nicks are refused in turn, then the names go on as varn_1 and varn_2. The
// welcome settles which one the bot holds.
TEST_F(BotTest, ATakenNickGivesTheNextOneThenNumberedOnes) {
    Start();
    bot->TakeLines();
    EXPECT_EQ(Feed(":srv 433 * varn :Nickname is already in use"), (Lines{"NICK varn_"}));
    EXPECT_EQ(Feed(":srv 433 * varn_ :Nickname is already in use"), (Lines{"NICK varn_1"}));
    EXPECT_EQ(Feed(":srv 433 * varn_1 :Nickname is already in use"), (Lines{"NICK varn_2"}));
    Feed(":srv 001 varn_2 :Welcome");
    EXPECT_EQ(bot->Nick(), "varn_2");
}

TEST_F(BotTest, SaslPlainWhenTheServerOffersIt) {
    settings.saslUser = "acct";
    Start({"", "pw"});
    bot->TakeLines();
    // The `*` before the list says more of it follows, so the bot must hold its decision until the
    // line without one.
    EXPECT_EQ(Feed("CAP * LS * :multi-prefix"), Lines{});
    EXPECT_EQ(Feed("CAP * LS :sasl=PLAIN,EXTERNAL"), (Lines{"CAP REQ :sasl"}));
    EXPECT_EQ(Feed("CAP * ACK :sasl"), (Lines{"AUTHENTICATE PLAIN"}));
    // base64("acct\0acct\0pw")
    EXPECT_EQ(Feed("AUTHENTICATE +"), (Lines{"AUTHENTICATE YWNjdABhY2N0AHB3"}));
    EXPECT_EQ(Feed(":srv 903 * :SASL authentication successful"), (Lines{"CAP END"}));
    // The log keeps the command word, so that the step can still be followed, but not the
    // credentials behind it.
    EXPECT_EQ(LineForLog("AUTHENTICATE YWNjdABhY2N0AHB3"), "AUTHENTICATE <hidden>");
    EXPECT_EQ(LineForLog("PASS :serverpw"), "PASS <hidden>");
}

// Three ways for SASL to drop out: not offered, offered without PLAIN, and refused with 904. Each
// must still end in CAP END, or the server would go on waiting and the registration would hang.
TEST_F(BotTest, AFailedOrMissingSaslEndsCapAndGoesOn) {
    settings.saslUser = "acct";
    Start({"", "pw"});
    bot->TakeLines();
    EXPECT_EQ(Feed("CAP * LS :multi-prefix"), (Lines{"CAP END"}));
    Start({"", "pw"});
    bot->TakeLines();
    EXPECT_EQ(Feed("CAP * LS :sasl=EXTERNAL"), (Lines{"CAP END"}));  // no PLAIN
    Start({"", "pw"});
    bot->TakeLines();
    Feed("CAP * LS :sasl");
    Feed("CAP * ACK :sasl");
    Feed("AUTHENTICATE +");
    EXPECT_EQ(Feed(":srv 904 * :SASL authentication failed"), (Lines{"CAP END"}));
}

TEST_F(BotTest, PingIsAnsweredAndSilenceEndsTheConnection) {
    Registered();
    bot->TakeLines();
    EXPECT_EQ(Feed("PING :token 1", 1000), (Lines{"PONG :token 1"}));
    // The server's PING at 1000 counts as a line heard, so the bot's own PING falls due at 241000
    // and, with no answer, the loss at 301000.
    bot->Tick(1000 + PingTimer::kQuiet);
    EXPECT_EQ(bot->TakeLines(), (Lines{"PING :varn-irc"}));
    EXPECT_FALSE(bot->Lost());
    bot->Tick(1000 + PingTimer::kQuiet + PingTimer::kAnswer);
    EXPECT_TRUE(bot->Lost());
}

TEST_F(BotTest, ARegistrationThatNeverEndsLosesTheConnection) {
    Start();
    bot->TakeLines();
    // A line from the server at 1000 does not move the deadline: it runs from Connected(0), so a
    // server that chats but never welcomes is given up too.
    Feed(":srv NOTICE * :*** Looking up your hostname", 1000);
    bot->Tick(kRegistrationTimeout - 1);
    EXPECT_FALSE(bot->Lost());
    bot->Tick(kRegistrationTimeout);
    EXPECT_TRUE(bot->Lost());
}

TEST_F(BotTest, ANewConnectionStartsAfresh) {
    Registered();
    // Leaves a rejoin pending, which Connected must throw away along with the joined channels;
    // otherwise a second JOIN would follow the one after the welcome.
    Feed(":op!o@h KICK #c varn :bye", 0);
    bot->Connected(100000);
    EXPECT_FALSE(bot->Registered());
    EXPECT_TRUE(bot->Joined().empty());
    EXPECT_EQ(bot->TakeLines(), (Lines{"CAP LS 302", "NICK varn", "USER varn 0 * :VARN Engine chatterbot"}));
    EXPECT_EQ(Feed(":srv 001 varn :Welcome", 100000), (Lines{"JOIN #c"}));
    // 100 s after the last line is still less than kQuiet, so no PING is due and the expected list
    // can be empty.
    bot->Tick(200000);  // the kick's rejoin went with the old connection
    EXPECT_EQ(bot->TakeLines(), Lines{});
}

TEST_F(BotTest, AKickIsFollowedByAJoinAfterThePause) {
    // In seconds, while the clock runs in milliseconds: a kick at 5000 puts the JOIN at 15000, so
    // the tick at 14999 must send nothing.
    settings.rejoinDelay = 10;
    Registered();
    bot->TakeLines();
    Feed(":op!o@h KICK #c varn :go away", 5000);
    EXPECT_EQ(bot->Joined().count("#c"), 0u);
    bot->Tick(14999);
    EXPECT_EQ(bot->TakeLines(), Lines{});
    EXPECT_EQ(bot->NextWake(), 15000);
    bot->Tick(15000);
    EXPECT_EQ(bot->TakeLines(), (Lines{"JOIN #c"}));
    // Another's kick is none of the bot's business.
    EXPECT_EQ(Feed(":op!o@h KICK #c someone :bye", 16000), Lines{});
}

TEST_F(BotTest, AnErrorLosesTheConnection) {
    Registered();
    Feed("ERROR :Closing link");
    EXPECT_TRUE(bot->Lost());
}

// Each case sets both rules and the random number, sends one channel line from ann, and checks
// what was learned apart from what was sent, since the two rules work independently: with
// LearnRule::None the bot still answers, and with no replies it still learns.
TEST_F(BotTest, ChannelLinesAreLearnedAndAnsweredByTheRules) {
    struct Case {
        LearnRule learn;
        ReplyRule reply;
        double chance;
        const char* line;
        std::vector<std::string> learned;
        Lines sent;
    };
    const ReplyRule addressed{};
    const ReplyRule none{true, 0, true};
    // The middle number is the chance: a draw of 0.4 falls under 0.5 and is answered, 0.6 is not.
    const ReplyRule half{false, 0.5, false};
    // The nick is cut out before learning, so "so, varn, hi" becomes "so, hi". Answers to an
    // addressed line start with "ann: ", those given by chance do not. Bold and colour codes are
    // dropped, and the byte E9, which is not valid UTF-8 here, is read as Latin-1 é. Some literals
    // are split in two because a hex escape would swallow a following hex digit such as 4 or A.
    const Case cases[] = {
        {LearnRule::All, addressed, 0.0, "just talking here", {"just talking here"}, {}},
        {LearnRule::All, addressed, 0.0, "varn: how are you", {"how are you"}, {"PRIVMSG #c :ann: the answer"}},
        {LearnRule::Addressed, addressed, 0.0, "just talking here", {}, {}},
        {LearnRule::Addressed, addressed, 0.0, "so, varn, hi", {"so, hi"}, {"PRIVMSG #c :ann: the answer"}},
        {LearnRule::None, addressed, 0.0, "varn: hi", {}, {"PRIVMSG #c :ann: the answer"}},
        {LearnRule::All, none, 0.0, "varn: hi", {"hi"}, {}},
        {LearnRule::All, half, 0.4, "just talking", {"just talking"}, {"PRIVMSG #c :the answer"}},
        {LearnRule::All, half, 0.6, "just talking", {"just talking"}, {}},
        {LearnRule::All, addressed, 0.0, "\x02varn\x02: \x03" "4red\x03 words", {"red words"}, {"PRIVMSG #c :ann: the answer"}},
        {LearnRule::All, addressed, 0.0, "\x01" "ACTION waves\x01", {"waves"}, {}},
        {LearnRule::All, addressed, 0.0, "caf\xE9 au lait", {"caf\xC3\xA9 au lait"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        settings.learn = c.learn;
        settings.reply = c.reply;
        chance = c.chance;
        brain.learned.clear();
        // Comes after the settings of the case, so that the new Bot is built from them.
        Registered();
        bot->TakeLines();
        EXPECT_EQ(Feed(std::string(":ann!a@h PRIVMSG #c :") + c.line), c.sent);
        EXPECT_EQ(brain.learned, c.learned);
    }
}

TEST_F(BotTest, WhatWasLearnedIsSyncedBeforeTheAnswerGoes) {
    Registered();
    bot->TakeLines();
    Feed(":ann!a@h PRIVMSG #c :an unanswered line");
    EXPECT_TRUE(brain.unsynced);  // the program syncs after the batch
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG #c :varn: answer me").size(), 1u);
    EXPECT_FALSE(brain.unsynced);
    // Raises the flag again, so the private answer has to bring about a sync of its own.
    Feed(":ann!a@h PRIVMSG #c :more");
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG varn :in private").size(), 1u);
    EXPECT_FALSE(brain.unsynced);
}

TEST_F(BotTest, AChannelSectionOverridesTheRules) {
    // #quiet sets both rules and #c neither, so the same addressed line meets silence in one and
    // the general rules in the other.
    settings.channels = {{"#quiet", LearnRule::None, ReplyRule{true, 0, true}}, {"#c", std::nullopt, std::nullopt}};
    Registered();
    bot->TakeLines();
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG #quiet :varn: hi"), Lines{});
    EXPECT_TRUE(brain.learned.empty());
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG #c :varn: hi"), (Lines{"PRIVMSG #c :ann: the answer"}));
}

TEST_F(BotTest, PrivateMessagesAreAlwaysAnsweredNoticesNever) {
    // Replies are off, yet a private message is answered: the rule governs channels only. A NOTICE
    // gets nothing even when it addresses the bot, as IRC asks of automatic clients, so that two
    // bots can't keep answering each other.
    settings.reply = ReplyRule{true, 0, true};
    Registered();
    bot->TakeLines();
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG varn :hello you"), (Lines{"PRIVMSG ann :the answer"}));
    EXPECT_EQ(brain.learned, (std::vector<std::string>{"hello you"}));
    EXPECT_EQ(Feed(":ann!a@h NOTICE varn :hello you"), Lines{});
    EXPECT_EQ(Feed(":ann!a@h NOTICE #c :varn: hello"), Lines{});
    EXPECT_EQ(brain.learned.size(), 1u);
}

// The ignore entry is a bare nick and matches in either case. The private line is tried as well,
// because private messages are otherwise answered whatever the reply rule.
TEST_F(BotTest, AnIgnoredNickIsNeitherLearnedNorAnswered) {
    Registered();
    bot->TakeLines();
    EXPECT_EQ(Feed(":OtherBot!b@h PRIVMSG #c :varn: buy now"), Lines{});
    EXPECT_EQ(Feed(":otherbot!b@h PRIVMSG varn :buy now"), Lines{});
    EXPECT_TRUE(brain.learned.empty());
}

TEST_F(BotTest, CommandsAreObeyedOnlyFromAnOwnerInPrivate) {
    Registered();
    bot->TakeLines();
    struct Case { const char* line; int clears; Lines sent; std::size_t learned; };
    // A line that misses one condition is ordinary talk, learned and, in private, answered: wrong
    // nick, wrong host, said in the channel, or a trailing blank after the command. Case does not
    // matter, as !LISTWORDS shows. A command that is obeyed is not learned.
    const Case cases[] = {
        {":stranger!s@h PRIVMSG varn :!delebrain", 0, {"PRIVMSG stranger :the answer"}, 1},
        {":boss!b@evil.example PRIVMSG varn :!delebrain", 0, {"PRIVMSG boss :the answer"}, 1},
        {":boss!b@home.example PRIVMSG #c :!delebrain", 0, {}, 1},
        {":boss!b@home.example PRIVMSG varn :!delebrain ", 0, {"PRIVMSG boss :the answer"}, 1},
        {":boss!b@home.example PRIVMSG varn :!LISTWORDS", 0, {"PRIVMSG boss :42 known word(s)."}, 0},
        {":boss!b@home.example PRIVMSG varn :!delebrain", 1, {"PRIVMSG boss :Brain deleted."}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        brain.learned.clear();
        brain.clears = 0;
        Registered();
        bot->TakeLines();
        EXPECT_EQ(Feed(c.line), c.sent);
        EXPECT_EQ(brain.clears, c.clears);
        EXPECT_EQ(brain.learned.size(), c.learned);
    }
}

// VERSION is answered by NOTICE, the CTCP way; a CTCP PING gets silence. Neither may reach the
// brain as if it were talk.
TEST_F(BotTest, CtcpVersionIsAnswered) {
    Registered();
    bot->TakeLines();
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG varn :\x01VERSION\x01"), (Lines{"NOTICE ann :\x01VERSION varn-irc 1.0\x01"}));
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG varn :\x01PING 123\x01"), Lines{});
    EXPECT_TRUE(brain.learned.empty());
}

TEST_F(BotTest, AnswersBeyondTheRateAreDroppedNotQueued) {
    Registered();
    bot->TakeLines();
    int sent = 0;
    // All 200 lines come at time 1000, so no token returns between them: 4 answers go out and 196
    // are dropped. By 3000 one answer is possible again.
    for (int i = 0; i < 200; ++i) sent += static_cast<int>(Feed(":ann!a@h PRIVMSG #c :varn: line " + std::to_string(i), 1000).size());
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(bot->Dropped(), 196u);
    EXPECT_EQ(brain.learned.size(), 200u);  // every line is still learned
    EXPECT_EQ(Feed(":ann!a@h PRIVMSG #c :varn: later", 3000).size(), 1u);
}

TEST_F(BotTest, MalformedLinesAreLoggedAndSkipped) {
    Registered();
    bot->TakeLines();
    log.clear();
    EXPECT_EQ(Feed(""), Lines{});
    EXPECT_EQ(Feed(":only.prefix"), Lines{});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("malformed"), std::string::npos);
    EXPECT_EQ(Feed("PING :still here"), (Lines{"PONG :still here"}));
    for (int i = 0; i < 100; ++i) Feed("");
    // Two bad lines above and 100 here make 102, but the log stops at kMalformedLogged entries and
    // the closing one; the PING between them adds nothing.
    EXPECT_EQ(log.size(), kMalformedLogged + 1);  // then one line says the rest go unsaid
}

TEST_F(BotTest, AnswersFitTheLineWithTheServersPrefix) {
    brain.answer = std::u16string(600, u'a');
    Registered();
    bot->TakeLines();
    const Lines sent = Feed(":ann!a@h PRIVMSG #c :varn: long");
    ASSERT_EQ(sent.size(), 1u);
    // The server puts ":prefix " in front when it passes the line on, and CRLF ends it. With a
    // prefix of 22 bytes that takes 26 of the 512, leaving 486 for the bot's line, 17 of them for
    // "PRIVMSG #c :ann: ".
    EXPECT_EQ(1 + std::string("varn!~varn@bot.example").size() + 1 + sent[0].size() + 2, 512u);
}

}  // namespace
}  // namespace irc
