#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "control/brain_loader.h"
#include "control/brain_state.h"
#include "control/chat_worker.h"
#include "device/core/ticks.h"
#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/brain_edit.h"
#include "engine/brain_writer_lock.h"
#include "engine/tests/brain_fixtures.h"
#include "engine/tests/sample_text.h"
#include "texts/chat_log.h"
#include "texts/string_table.h"
#include "tools/tests/run_program.h"
#include "tools/text_input.h"
#include "varn_version.h"

namespace {

namespace fs = std::filesystem;
using brain_test::ReadBytes;
using brain_test::TempDir;
using cli_test::Outcome;
using cli_test::RunProgram;

const std::string kProgram = VARN_BRAIN_PROGRAM;

// GoogleTest makes a new fixture object for each test, so the folder is not shared between tests.
// No brain.dat exists at first. Tests that loop over cases within one object have to remove it
// themselves, or a round would learn on top of the one before.
class VarnBrain : public ::testing::Test {
protected:
    std::string brain() const { return file("brain.dat"); }
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
    // Binary mode keeps CR, NUL and bytes that are not UTF-8 as given. The stream is a temporary,
    // closed at the end of its statement, so the text is in the file before the caller gets the
    // path and starts the program.
    std::string WriteText(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
        return file(name);
    }
    // Runs a command on brain.dat.
    Outcome On(std::vector<std::string> args, const std::string& input = "") {
        // The option goes in right behind the command, so args must hold at least the command:
        // {"learn", a} becomes learn --brain <path> a.
        args.insert(args.begin() + 1, {"--brain", brain()});
        return RunProgram(kProgram, args, input);
    }
    void LearnInto(const std::string& path, const std::string& lines) {
        // The dash makes learn read standard input, where RunProgram feeds the lines. They are
        // added to a brain that is already at path. A failed ASSERT leaves only this helper, and
        // the calling test goes on.
        const auto r = RunProgram(kProgram, {"learn", "-b", path, "-"}, lines);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The dump without its header line.
    std::string Words(const std::string& path) {
        const auto r = RunProgram(kProgram, {"dump", "-b", path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // With no line feed in the output find gives npos, and npos + 1 wraps to 0: the whole
        // output comes back and shows up in the failed comparison.
        return r.out.substr(r.out.find('\n') + 1);
    }
    TempDir dir;
};

// the(0,b) cat(1) sat(2,e) dog(3) a(4,b) ran(5,e), every link learned once.
constexpr const char* kPets = "the cat sat\nthe dog sat\na cat ran\n";

// Builds the exact line that dump prints for one word. The successors are pasted in as ready text,
// "[1,2],[2,1]" meaning that word 1 followed twice and word 2 once. The word is not escaped, so a
// name that needs a JSON escape cannot be given here.
std::string Node(int index, const std::string& word, bool begins, bool ends, const std::string& successors) {
    return "{\"index\":" + std::to_string(index) + ",\"word\":\"" + word + "\",\"begins\":" + (begins ? "true" : "false") +
           ",\"ends\":" + (ends ? "true" : "false") + ",\"successors\":[" + successors + "]}\n";
}

// CR, capitals and punctuation must not reach the brain: "the cat\r\n" ends in cat, and "Hi!"
// gives hi. Words get their index in the order they are first met, across both files: the 0, cat
// 1, dog 2, hi 3.
TEST_F(VarnBrain, LearnsFilesAndShowsTheBrain) {
    const std::string a = WriteText("a.txt", "the cat\r\nthe dog\n");
    const std::string b = WriteText("b.txt", "Hi!\n");
    const auto learned = On({"learn", a, b});
    ASSERT_EQ(learned.exitCode, 0) << learned.err;
    EXPECT_EQ(learned.out, "learned 3 lines: 4 words known (4 new), saved to " + brain() + "\n");

    const auto dump = On({"dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out, "{\"tag\":\"VARN-BRAIN-FILE\",\"reserved\":0,\"version\":65792,\"words\":4}\n" +
                            Node(0, "the", true, false, "[1,1],[2,1]") + Node(1, "cat", false, true, "") +
                            Node(2, "dog", false, true, "") + Node(3, "hi", true, true, ""));

    const auto stats = On({"stats"});
    ASSERT_EQ(stats.exitCode, 0);
    // The 182 bytes are 24 for the header, 30 for each word, 2 for each of the 11 letters and 8
    // for each link: 24 + 120 + 22 + 16. The sentence beginnings are the and hi, the endings cat,
    // dog and hi. The figures on chat turns are cut off here; the next test pins them down.
    EXPECT_EQ(stats.out.substr(0, stats.out.find("chat turns")),
              "words: 4\nlinks: 2 (learned 2 times)\nsentence beginnings: 2\nsentence endings: 3\n"
              "file size: 182 bytes\n");
    // Only words with successors are listed, so cat, dog and hi do not appear.
    EXPECT_EQ(stats.out.substr(stats.out.find("largest")), "largest fan-outs:\n       2  the\n");
    EXPECT_EQ(fs::file_size(brain()), 182u);
    EXPECT_EQ(On({"check"}).exitCode, 0);
}

// A reply shorter than 20 characters is tried again, up to 50 attempts a turn, and the figures
// cover 1000 turns. A brain that can say only one thing makes them exact: a word of 26 letters
// reaches 20 every time, "hi" never does.
TEST_F(VarnBrain, StatsTellHowOftenAChatTurnGetsALongEnoughReply) {
    struct Case {
        std::string lines;
        std::string health;
        std::string json;
    };
    // The file sizes follow from the words: 24 + 30 + 2 x 26 = 106 for the long word, 24 + 30 + 2
    // x 2 = 58 for hi, and 24 + 2 x 30 + 2 x 10 + 2 x 8 = 120 for hello and world with their two
    // links.
    const Case cases[] = {
        // Every reply is the one long word.
        {"abcdefghijklmnopqrstuvwxyz\n",
         "chat turns reaching 20 characters: 100.0% (1000 of 1000, 50 attempts each)\n"
         "median reply length: 26 characters\nlargest fan-outs: none\n",
         "{\"words\":1,\"links\":0,\"learned\":0,\"beginnings\":1,\"endings\":1,\"file_bytes\":106,"
         "\"health\":{\"turns\":1000,\"long_enough\":1000,\"long_enough_share\":1.000,\"median_length\":26},"
         "\"top_fan_out\":[]}\n"},
        {"hi\n",
         "chat turns reaching 20 characters: 0.0% (0 of 1000, 50 attempts each)\n"
         "median reply length: 2 characters\nlargest fan-outs: none\n",
         "{\"words\":1,\"links\":0,\"learned\":0,\"beginnings\":1,\"endings\":1,\"file_bytes\":58,"
         "\"health\":{\"turns\":1000,\"long_enough\":0,\"long_enough_share\":0.000,\"median_length\":2},"
         "\"top_fan_out\":[]}\n"},
        // Two words that follow each other: "hello" and "world" both have one successor.
        {"hello world hello\n", "", "{\"words\":2,\"links\":2,\"learned\":2,\"beginnings\":1,\"endings\":1,\"file_bytes\":120,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        fs::remove(brain());
        LearnInto(brain(), c.lines);
        const auto stats = On({"stats"});
        ASSERT_EQ(stats.exitCode, 0) << stats.err;
        // The third case leaves health empty: its chat-turn figures are not compared, only the
        // start of its JSON and, below, its list of fan-outs.
        if (!c.health.empty()) {
            EXPECT_EQ(stats.out.substr(stats.out.find("chat turns")), c.health);
        }
        const auto json = On({"stats", "--json"});
        // Compares as many characters as the case gives. For the first two cases that runs to the
        // closing line feed, for the third it stops before the health figures.
        EXPECT_EQ(json.out.substr(0, c.json.size()), c.json);
        if (c.health.empty()) {
            EXPECT_NE(json.out.find("\"top_fan_out\":[{\"word\":\"hello\",\"successors\":1},"
                                    "{\"word\":\"world\",\"successors\":1}]}\n"),
                      std::string::npos)
                << json.out;
        }
        EXPECT_EQ(On({"stats"}).out, stats.out);  // the same brain, the same figures
    }
}

TEST_F(VarnBrain, LearnsStandardInputOnTopOfTheBrainAndKeepsUnicode) {
    // The literal is cut after \x9F because a hex escape takes in every hex digit that follows,
    // and the e would become part of the number.
    ASSERT_EQ(On({"learn"}, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\n").exitCode, 0);
    // This input has no line feed at its end and still counts as one line. Only quotes is new, so
    // 3 words become 4. The word aus keeps its index 1 from the first run but has now begun a
    // sentence, which the last check looks for.
    const auto second = On({"learn", "-"}, "aus \"quotes\"");
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "learned 1 line: 4 words known (1 new), saved to " + brain() + "\n");
    const auto dump = On({"dump"});
    EXPECT_NE(dump.out.find("\"word\":\"gr\xC3\xBC\xC3\x9F" "e\""), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("\"word\":\"quotes\""), std::string::npos);
    EXPECT_NE(dump.out.find("{\"index\":1,\"word\":\"aus\",\"begins\":true"), std::string::npos);
}

// A line that is not valid UTF-8 is read as Windows-1252 as a whole, and the summary counts such
// lines. Quotes such as \x93 part words there just as plain ones do, and capitals beyond ASCII are
// lowered too: \x8A comes back as the small letter.
TEST_F(VarnBrain, LinesThatAreNotUtf8AreWindows1252AndNulEndsAWord) {
    struct Case {
        std::string line;
        std::string words;  // the dump's words, one per line
        std::string counted;
    };
    // The length 9 in the NUL case counts the NUL and the line feed; built from the bare literal,
    // the string would end after "nul".
    const Case cases[] = {
        {"caf\xE9 cr\xE8me\n", "caf\xC3\xA9|cr\xC3\xA8me|", " (1 read as Windows-1252)"},
        {"na\xEFve \x93quote\x94\n", "na\xC3\xAFve|quote|", " (1 read as Windows-1252)"},
        {"\x8A" "koda\n", "\xC5\xA1koda|", " (1 read as Windows-1252)"},
        {"caf\xC3\xA9\n", "caf\xC3\xA9|", ""},
        {std::string("nul\0byte\n", 9), "nul|byte|", ""},
        // An overlong form and a cut sequence are not UTF-8.
        {"\xC0\xAFx\n", "\xC3\xA0|x|", " (1 read as Windows-1252)"},
        {"ab\xE2\x82\n", "ab\xC3\xA2|", " (1 read as Windows-1252)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        fs::remove(brain());
        const auto learned = On({"learn"}, c.line);
        ASSERT_EQ(learned.exitCode, 0) << learned.err;
        // Cut at the first colon, the summary is just "learned 1 line" and the note on
        // Windows-1252, if there is one.
        EXPECT_EQ(learned.out.substr(0, learned.out.find(':')), "learned 1 line" + c.counted);
        std::string words;
        const std::string dump = Words(brain());
        // Collects the names from the dump. 8 is the length of the key with its quotes, its colon
        // and the opening quote of the name; the name then runs to the next quote. That is enough
        // here because no name in these cases holds a quote.
        for (std::size_t at = 0; (at = dump.find("\"word\":\"", at)) != std::string::npos;) {
            at += 8;
            words += dump.substr(at, dump.find('"', at) - at) + "|";
        }
        EXPECT_EQ(words, c.words);
    }
}

// Reads what is there on `fd` within `ms` milliseconds into `out`; false at its end.
bool ReadFor(int fd, int ms, std::string& out) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a failed poll counts as nothing to read yet, not as the end, so a caller needs
    // a limit of its own. The loops below stop after 200 rounds of up to 50 ms, about 10 seconds.
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // When the other side of a pseudo-terminal has been closed, Linux makes a read on the master
    // fail instead of giving 0. Both count as the end.
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// RunProgram connects a program to pipes only, so this test forks by itself to give the child a
// terminal.
TEST_F(VarnBrain, ProgressOnATerminalIsClearedBeforeTheSummary) {
    // Both outputs on one terminal, standard input a pipe fed slowly so that
    // the line count shows: the summary must not land behind the count.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int in[2];
    // With O_CLOEXEC the child's copies of both ends close at exec, and only the dup2 copy on
    // descriptor 0 stays. Otherwise the child would keep the writing end of its own input open and
    // not see the end of it when the parent closes in[1].
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    const std::string target = brain();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execl(kProgram.c_str(), kProgram.c_str(), "learn", "-b", target.c_str(), static_cast<char*>(nullptr));
        // Reached only when the program could not be started. _exit keeps the forked copy of the
        // test from going on as a second test run.
        _exit(127);
    }
    ::close(in[0]);
    ::close(slave);
    std::string screen;
    // A line at a time until the count shows (it waits a moment before it does).
    for (int i = 0; i < 200 && screen.find("lines learned") == std::string::npos; ++i) {
        // 14 is the length of the line with its line feed. The wait of up to 50 ms after each line
        // is what lets time pass for the learner.
        ASSERT_EQ(::write(in[1], "one more line\n", 14), 14);
        ReadFor(master, 50, screen);
    }
    EXPECT_NE(screen.find("lines learned"), std::string::npos);
    ::close(in[1]);
    // Closing in[1] has ended the input, so the child now saves and prints. The loop reads until
    // the summary has come, the terminal has ended or 200 rounds are over; its body only counts
    // the rounds.
    for (int i = 0; i < 200 && screen.find("saved to") == std::string::npos && ReadFor(master, 50, screen);) ++i;
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The count is wiped by a return to the first column, 50 blanks over it and another return, so
    // the summary starts at the left edge of an empty line.
    const std::string cleared = "\r" + std::string(50, ' ') + "\r";
    // 13 is the length of "lines learned". The search starts behind the last count shown, so it
    // finds the "learned" of the summary and not that of a count.
    const std::size_t summary = screen.find("learned ", screen.rfind("lines learned") + 13);
    ASSERT_NE(summary, std::string::npos) << screen;
    // The 52 characters right before the summary must be the clearing and nothing else.
    EXPECT_EQ(screen.substr(summary - cleared.size(), cleared.size()), cleared) << screen;
}

TEST_F(VarnBrain, RepliesWithoutLearning) {
    ASSERT_EQ(On({"learn"}, "yes please\n").exitCode, 0);
    const auto before = fs::last_write_time(brain());
    // After yes only please can follow. The reply has 10 characters and so falls short of 20 at
    // every attempt, yet it must still be given in the end.
    const auto reply = On({"reply", "yes"});
    ASSERT_EQ(reply.exitCode, 0) << reply.err;
    EXPECT_EQ(reply.out, "yes please\n");
    // A single argument that starts with two dashes and a blank must be taken as text and not as
    // an option. Its word is unknown to the brain, which is no failure either.
    const auto unknown = On({"reply", "-- strange"});
    EXPECT_EQ(unknown.exitCode, 0);
    // An unchanged file time and a count of still 2 words show that strange was not learned on the
    // way.
    EXPECT_EQ(fs::last_write_time(brain()), before);
    EXPECT_EQ(On({"stats"}).out.substr(0, 9), "words: 2\n");
}

TEST_F(VarnBrain, ExplainShowsEveryStepOfTheWalk) {
    struct Case {
        std::string lines, text, expected;
    };
    const std::string a100(100, 'a'), b100(100, 'b');
    // The reply "please" has 6 characters, so all 50 attempts fall short and the last one is
    // shown. The second reply has 10 + 1 + 16 = 27 and is taken at the first attempt. In the third
    // case two words make 100 + 1 + 100 = 201 characters; another one would make 302, more than
    // the 254 allowed.
    const Case cases[] = {
        {"please\n", "please",
         "please\nattempt 50 of 50 (a reply shorter than 20 characters is tried again)\n"
         "seed \"please\": a word of the line, a word that has begun a sentence\n"
         "stopped: \"please\" has no successor\n"},
        {"abcdefghij klmnopqrstuvwxyz\n", "",
         "abcdefghij klmnopqrstuvwxyz\nattempt 1 of 50 (a reply shorter than 20 characters is tried again)\n"
         "seed \"abcdefghij\": a word that has begun a sentence\n"
         "\"abcdefghij\", 1 successor: took \"klmnopqrstuvwxyz\" (link count 1 of 1)\n"
         "stopped: \"klmnopqrstuvwxyz\" has ended a sentence\n"},
        // Two long words that follow each other and never end a sentence
        // (a brain only an import can make): the third would not fit.
        {"{\"tag\":\"VARN-BRAIN-FILE\",\"reserved\":0,\"version\":65792,\"words\":2}\n"
         "{\"index\":0,\"word\":\"" + a100 + "\",\"begins\":true,\"ends\":false,\"successors\":[[1,5]]}\n"
         "{\"index\":1,\"word\":\"" + b100 + "\",\"begins\":false,\"ends\":false,\"successors\":[[0,2]]}\n",
         "",
         a100 + " " + b100 + "\nattempt 1 of 50 (a reply shorter than 20 characters is tried again)\n"
         "seed \"" + a100 + "\": a word that has begun a sentence\n"
         "\"" + a100 + "\", 1 successor: took \"" + b100 + "\" (link count 5 of 5)\n"
         "stopped: the next word would not fit in 254 characters\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fs::remove(brain());
        // Text that starts with a brace is a dump and goes in through import; anything else is
        // learned. The first character may be looked at because no case has empty lines.
        if (c.lines[0] == '{') {
            ASSERT_EQ(On({"import"}, c.lines).exitCode, 0);
        } else {
            LearnInto(brain(), c.lines);
        }
        const auto explained = On({"reply", "--explain", c.text});
        ASSERT_EQ(explained.exitCode, 0) << explained.err;
        EXPECT_EQ(explained.out, c.expected);
    }
    // The reply and its walk agree on a brain with choices: each step's count
    // is that of a link of the word before.
    fs::remove(brain());
    LearnInto(brain(), "yes please\nyes sir\nyes please\n");
    // The word yes was followed by please twice and by sir once, 3 in all. Which one is drawn is
    // not fixed, so either is accepted, but only with its own count. Here the option stands behind
    // the text, while the cases above have it in front.
    const auto explained = On({"reply", "yes", "--explain"});
    EXPECT_EQ(explained.out.find("\"yes\", 2 successors: took \"please\" (link count 2 of 3)") != std::string::npos ||
                  explained.out.find("\"yes\", 2 successors: took \"sir\" (link count 1 of 3)") != std::string::npos,
              true)
        << explained.out;
}

// Forgetting a word takes its links in both directions: cat loses the-cat, a-cat, cat-sat and
// cat-ran, hence 4. The words behind it move up, sat from 2 to 1 and dog from 3 to 2, and the
// links that remain must follow: the link from the to dog becomes [2,1]. The argument Cat matches
// cat whatever its case.
TEST_F(VarnBrain, ForgetRemovesWordsAndTheirLinks) {
    LearnInto(brain(), kPets);
    const auto forgot = On({"forget", "Cat", "zebra"});
    ASSERT_EQ(forgot.exitCode, 0) << forgot.err;
    EXPECT_EQ(forgot.out, "forgot 1 word and 4 links\n");
    EXPECT_EQ(forgot.err, "varn-brain: warning: the brain does not know \"zebra\"\n");
    EXPECT_EQ(Words(brain()), Node(0, "the", true, false, "[2,1]") + Node(1, "sat", false, true, "") +
                                  Node(2, "dog", false, false, "[1,1]") + Node(3, "a", true, false, "") +
                                  Node(4, "ran", false, true, ""));

    // The call above knew one of its two words and only warned about the other. By now both are
    // unknown, and a call that finds nothing to forget is a failure that leaves the file byte for
    // byte as it was.
    const auto bytes = ReadBytes(brain());
    const auto nothing = On({"forget", "zebra", "cat"});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_TRUE(nothing.out.empty());
    EXPECT_NE(nothing.err.find("nothing was forgotten"), std::string::npos) << nothing.err;
    EXPECT_EQ(ReadBytes(brain()), bytes);
}

TEST_F(VarnBrain, PruneDropsWeakLinksAndKeepsTheBusiestWords) {
    struct Case {
        std::string lines;
        std::vector<std::string> options;
        std::string words;
        std::string out;
    };
    // In the first case only a-b and b-c were learned twice. The other links go, and with them x,
    // d and e, which have no link left, although d has begun a sentence and e has ended one. In
    // the second, counting links in both directions, cat has 4, the, sat and dog have 2 each, a
    // and ran 1. The three places go to cat and, among the equals, to the two learned first. In
    // the third cat alone stays, even without a link.
    const Case cases[] = {
        {"a b c\na b c\na x c\nd e\n", {"--min-count", "2"},
         Node(0, "a", true, false, "[1,2]") + Node(1, "b", false, false, "[2,2]") + Node(2, "c", false, true, ""),
         "before: 6 words, 5 links, 256 bytes\nafter:  3 words, 2 links, 136 bytes\n"},
        {kPets, {"--max-words=3"},
         Node(0, "the", true, false, "[1,1]") + Node(1, "cat", false, false, "[2,1]") + Node(2, "sat", false, true, ""),
         "before: 6 words, 6 links, 284 bytes\nafter:  3 words, 2 links, 148 bytes\n"},
        {kPets, {"--min-count", "1", "--max-words", "1"}, Node(0, "cat", false, false, ""),
         "before: 6 words, 6 links, 284 bytes\nafter:  1 word, 0 links, 60 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        fs::remove(brain());
        LearnInto(brain(), c.lines);
        std::vector<std::string> args = {"prune"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto pruned = On(args);
        ASSERT_EQ(pruned.exitCode, 0) << pruned.err;
        EXPECT_EQ(pruned.out, c.out);
        EXPECT_EQ(Words(brain()), c.words);
        // Reads the size back from the summary: behind the last ", " stands "136 bytes", and stoul
        // stops at the blank. The size told to the user must be the size on disk.
        EXPECT_EQ(fs::file_size(brain()), std::stoul(c.out.substr(c.out.rfind(", ") + 2)));
    }
}

TEST_F(VarnBrain, MergeLearnsOtherBrainsIn) {
    LearnInto(brain(), "the cat\n");
    const std::string other = file("other.dat"), third = file("third.dat");
    LearnInto(other, "the dog\na cat\n");
    LearnInto(third, "the cat\nthe dog\n");
    // Counts of the same link add up: the-cat comes from the brain and from third, the-dog from
    // other and from third, so both reach 2. Indexes differ between the files, dog being 1 in
    // other and 2 here, so links have to be matched by word and not by number.
    const auto merged = On({"merge", other, third});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(merged.out, "merged 2 brains: 4 words known (2 new), 3 links (2 new), saved to " + brain() + "\n");
    EXPECT_EQ(Words(brain()), Node(0, "the", true, false, "[1,2],[2,2]") + Node(1, "cat", false, true, "") +
                                  Node(2, "dog", false, true, "") + Node(3, "a", true, false, "[1,1]"));

    // One other brain that cannot be read, or the brain itself under any of
    // its names: nothing is merged at all, and the reason is one line.
    const auto bytes = ReadBytes(brain());
    fs::create_symlink(brain(), file("link.dat"));
    fs::create_hard_link(brain(), file("hard.dat"));
    fs::create_directory(file("sub"));
    const std::string itself = " is the brain being merged into (" + brain() + "); nothing was merged\n";
    // In the first two cases a good brain comes before the bad one, and it must not be merged
    // either. The last four name the target by its own path, a symbolic link, a hard link and a
    // detour through a folder, so comparing the texts of the paths would not be enough to notice
    // it.
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{other, file("missing.dat")}, "varn-brain: no brain file at " + file("missing.dat") + "; nothing was merged\n"},
        {{other, file("damaged.dat")}, "varn-brain: " + file("damaged.dat") + " is damaged: "},
        {{brain()}, "varn-brain: " + brain() + itself},
        {{other, file("link.dat")}, "varn-brain: " + file("link.dat") + itself},
        {{file("hard.dat")}, "varn-brain: " + file("hard.dat") + itself},
        {{file("sub") + "/../brain.dat"}, "varn-brain: " + file("sub") + "/../brain.dat" + itself},
    };
    // The length 24 is given because the literal holds NUL bytes. It is a complete header whose
    // count says 5 words, with no word behind it. In front of the count stand the 15 bytes of the
    // tag, the reserved byte and the version, 00 01 01 00 with the low byte first, which is the
    // 65792 of the dumps.
    WriteText("damaged.dat", std::string("VARN-BRAIN-FILE\0\0\1\1\0\5\0\0\0", 24));
    for (const auto& [others, said] : refusals) {
        SCOPED_TRACE(said);
        std::vector<std::string> args = {"merge"};
        args.insert(args.end(), others.begin(), others.end());
        const auto refused = On(args);
        EXPECT_EQ(refused.exitCode, 1);
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with the expected text. The damaged file has further detail behind it.
        EXPECT_EQ(refused.err.rfind(said, 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find("; nothing was merged\n"), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_TRUE(refused.out.empty());
        EXPECT_EQ(ReadBytes(brain()), bytes);
    }
}

// Dumps `path` and imports the dump into a new file: the two files must be
// the same bytes.
void ExpectRoundTrip(const std::string& path, const std::string& copy) {
    // Whatever the dump left out, be it the order of words or links, a count, a flag or the
    // reserved byte, would make the copy differ. A file already at copy is replaced.
    const auto dump = RunProgram(kProgram, {"dump", "-b", path});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    const auto imported = RunProgram(kProgram, {"import", "-b", copy}, dump.out);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(ReadBytes(copy), ReadBytes(path));
}

TEST_F(VarnBrain, EditedBrainsPassTheCheckAndTheChatWorkerAnswersFromThem) {
    // Three of these edits drop words or links and the last one adds some, so each result has to
    // pass the check, a round trip, the loader of the global Brain and a chat turn. merge gets the
    // path of its other brain further down.
    const std::vector<std::vector<std::string>> edits = {
        {"forget", "the", "sat"}, {"prune", "--max-words", "4"}, {"prune", "--min-count", "2"}, {"merge"}};
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit[0] + (edit.size() > 1 ? " " + edit[1] : ""));
        fs::remove(brain());
        LearnInto(brain(), std::string(kPets) + "the cat sat on the mat\nthe cat sat\n");
        std::vector<std::string> args = edit;
        if (edit[0] == "merge") {
            LearnInto(file("other.dat"), "a dog ran home\nhome sweet home\n");
            args.push_back(file("other.dat"));
        }
        const auto edited = On(args);
        ASSERT_EQ(edited.exitCode, 0) << edited.err;
        const auto check = On({"check"});
        EXPECT_EQ(check.exitCode, 0) << check.err;
        ExpectRoundTrip(brain(), file("copy.dat"));

        std::vector<std::u16string> replies;
        // The observer refers to replies, which lives for one round only, so it has to be taken
        // away again before the round ends.
        SetChatLogObserver([&](const char16_t* line) { replies.emplace_back(line); });
        {
            // The lock is held only while Brain is loaded and looked at, and let go before
            // AnswerLine. A std::mutex must not be locked a second time by the thread that holds
            // it.
            std::lock_guard<std::mutex> guard(BrainLock);
            ASSERT_EQ(Brain.LoadBrainFromFile(brain_test::DevicePath(brain()).c_str()), 1);
            EXPECT_EQ(brain_test::BrokenInvariant(Brain), "");
        }
        // A tick at which the worker generates rather than cans its reply.
        for (DWORD tick = 1000;; ++tick) {
            // The clock stands still at the tick set here. The loop leaves it at the first tick
            // from 1000 on whose random number is not a multiple of 4, and AnswerLine then runs at
            // that same tick.
            device::clock::set_manual(tick);
            if (RandomNumber() % 4 != 0) break;
        }
        AnswerLine(u"cat");
        // The clock setting and the observer outlast this round, so both are put back before the
        // checks, which may leave the test early.
        device::clock::use_real();
        SetChatLogObserver({});
        ASSERT_EQ(replies.size(), 1u);
        const std::u16string reply = replies[0];
        // The line starts with two blanks and its words follow from position 2. It must be longer
        // than that, or the loop below would have nothing to check.
        ASSERT_GT(reply.size(), 2u);
        EXPECT_EQ(reply.substr(0, 2), u"  ");
        // Every word of the reply is a word of the edited brain (or the line's).
        std::lock_guard<std::mutex> guard(BrainLock);
        for (std::size_t at = 2; at < reply.size();) {
            // Behind the last word find gives npos, which min turns into the end of the reply, so
            // that word is cut out like the others.
            const std::size_t space = std::min(reply.find(u' ', at), reply.size());
            const std::u16string word = reply.substr(at, space - at);
            EXPECT_EQ(Brain.nodes[Brain.FindWord(word.c_str())].name, word);
            at = space + 1;
        }
        // Brain outlives the test, so it is emptied while the lock is still held.
        Brain.Clear();
    }
}

TEST_F(VarnBrain, DumpAndImportGiveBackTheSameFile) {
    // The brain of the built-in training: the 52 texts of the string file.
    {
        // The training works on the global Brain, so the lock covers the whole block and the brain
        // is emptied before and after. The round trip comes after the block because it needs only
        // the saved file.
        std::lock_guard<std::mutex> guard(BrainLock);
        ASSERT_EQ(ReadTextFile(StringTable, brain_test::DevicePath(fs::path(VARN_APP_DIR) / "strings" / "strings.en.xml").c_str()), 1);
        Brain.Clear();
        TrainFromStrings();
        FreeStrings(StringTable);
        // Makes sure that the training really taught something; a round trip of a nearly empty
        // brain would show little.
        ASSERT_GT(Brain.nodeCount(), 100u);
        ASSERT_EQ(Brain.SaveBrainToFile(brain_test::DevicePath(file("trained.dat")).c_str()), 1);
        Brain.Clear();
    }
    ExpectRoundTrip(file("trained.dat"), file("trained-copy.dat"));

    // Unusual names: outside the basic plane, a lone surrogate, quotes and
    // backslashes, a name of 254 characters, a reserved byte that is not 0,
    // a link count at the largest. (What learning never makes, import
    // refuses: MalformedImportIsRefusedWithItsLineAndNothingIsWritten.)
    Cbrain odd;
    // 0xA5 is the reserved byte. A record holds the name, whether it begins and ends sentences,
    // and pairs of successor and count, so the first word leads to word 1 with the largest count
    // 32 bits can hold and to word 2 with a count of 1.
    ASSERT_TRUE(BrainEditor::Build(odd, 0xA5,
                                   {{u"\U0001D400\U0001F600", 1, 0, {{1, 0xFFFFFFFFu}, {2, 1}}},
                                    {std::u16string(254, u'\u00E9'), 0, 1, {{0, 1}}},
                                    {u"\xD800lone\"quote\\back", 1, 1, {}}}));
    ASSERT_EQ(odd.SaveBrainToFile(brain_test::DevicePath(file("odd.dat")).c_str()), 1);
    ExpectRoundTrip(file("odd.dat"), file("odd-copy.dat"));

    // An empty brain, and an import over an existing brain.
    WriteText("empty.dat", std::string("VARN-BRAIN-FILE\0\0\1\1\0\0\0\0\0", 24));
    // The copy goes over odd-copy.dat from the step before. That file was longer, and nothing of
    // it may remain behind the 24 bytes of the empty brain.
    ExpectRoundTrip(file("empty.dat"), file("odd-copy.dat"));
}

TEST_F(VarnBrain, ImportReadsAFileAndOtherJsonLayouts) {
    const std::string dump = WriteText(
        "edited.jsonl",
        "{ \"words\": 2, \"version\": 65792, \"reserved\": 0, \"tag\": \"VARN-BRAIN-FILE\" }\r\n"
        "{\"successors\": [ [1, 2] ], \"word\": \"caf\\u00e9\", \"ends\": false, \"begins\": true, \"index\": 0}\n"
        "\n"
        "{\"index\":1,\"word\":\"\\ud83d\\ude00\",\"begins\":false,\"ends\":true,\"successors\":[]}");
    const auto imported = On({"import", dump});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "imported 2 words and 1 link into " + brain() + "\n");
    EXPECT_EQ(Words(brain()), Node(0, "caf\xC3\xA9", true, false, "[1,2]") + Node(1, "\xF0\x9F\x98\x80", false, true, ""));
}

TEST_F(VarnBrain, MalformedImportIsRefusedWithItsLineAndNothingIsWritten) {
    // These three lines together are a good import. The cases cut, swap, extend or replace parts
    // of them, so the line number told has to be that of the altered place.
    const std::string header = "{\"tag\":\"VARN-BRAIN-FILE\",\"reserved\":0,\"version\":65792,\"words\":2}\n";
    const std::string hello = "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false,\"successors\":[[1,1]]}\n";
    const std::string world = "{\"index\":1,\"word\":\"world\",\"begins\":false,\"ends\":true,\"successors\":[]}\n";
    struct Case {
        std::string input;
        std::string reason;  // "line N: what"
    };
    // A line longer than any brain of the header's size can need is refused
    // before it is read whole: 4 096 bytes for a header, and for a word's
    // line 4 096 + 6 x 65 536 for the word and 64 for each word of the brain.
    const std::size_t wordLine = 4096 + 6 * 65536 + 64 * 2;
    // The blanks bring the line to wordLine bytes without its line feed, exactly the longest
    // allowed. longHello has one blank more and must be refused, so both sides of the limit are
    // tried.
    const std::string spacedHello = "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false," +
                                    std::string(wordLine - hello.size() + 1, ' ') + "\"successors\":[[1,1]]}\n";
    const std::string longHello = "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false," +
                                  std::string(wordLine - hello.size() + 2, ' ') + "\"successors\":[[1,1]]}\n";
    ASSERT_EQ(spacedHello.size(), wordLine + 1);  // its line feed
    const Case cases[] = {
        {std::string(4097 - header.size() + 1, ' ') + header,
         "line 1: longer than a header can be (4096 bytes)"},
        {header + longHello + world, "line 2: longer than a word's line of a brain of 2 words can be (397440 bytes)"},
        {header + world + std::string(1 << 20, '['), "line 2: \"index\" is not 0"},
        {header + hello + world + std::string(1 << 20, '['), "line 4: more words than the header's 2"},
        {"", "line 1: no header line (the input is empty)"},
        {hello + world, "line 1: a word where the header should be"},
        {"{\"tag\":\"VARN-BRAIN-FILE\",\"version\":65792,\"words\":2}\n", "line 1: header: no \"reserved\""},
        {"{\"tag\":\"VARN\",\"reserved\":0,\"version\":65792,\"words\":2}\n", "line 1: header: \"tag\" is not 15"},
        {"{\"tag\":\"VARN-BRAIN-FILE\",\"reserved\":256,\"version\":65792,\"words\":2}\n",
         "line 1: header: \"reserved\" is not a whole number from 0 to 255"},
        {header + hello, "line 3: the input ends after 1 of the header's 2 words"},
        {header + hello + world + world, "line 4: more words than the header's 2"},
        {header + world + hello, "line 2: \"index\" is not 0"},
        {header + "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false,\"successors\":[[2,1]]}\n" + world,
         "line 2: successor 1: word 2 past the header's 2 words"},
        {header + "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false,\"successors\":[[1,-1]]}\n" + world,
         "line 2: successor 1: the link count is not a whole number"},
        {header + "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false,\"successors\":[[1,4294967296]]}\n" +
             world,
         "line 2: successor 1: the link count is not a whole number"},
        {header + "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false,\"successors\":[[1]]}\n" + world,
         "line 2: successor 1: not a pair"},
        {header + hello + "{\"index\":1,\"word\":\"\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" is empty"},
        {header + hello + "{\"index\":1,\"word\":\"a\\u0000b\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" holds the character U+0000"},
        {header + hello + "{\"index\":1,\"word\":\"w\",\"begins\":1,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"begins\" is not true or false"},
        {header + hello + "{\"index\":1,\"word\":\"w\",\"begins\":false,\"ends\":true}\n", "line 3: no \"successors\""},
        {header + hello + "{\"index\":1,\"word\":\"w\",\"word\":\"v\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" given twice"},
        {header + hello + "{\"index\":1,\"wrod\":\"w\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: unknown key \"wrod\""},
        {header + hello + "{\"index\":1,\"word\":\"w\",\"begins\":false,\"ends\":true,\"successors\":[]\n",
         "line 3: expected , or } in an object"},
        {header + hello + "{\"index\":1,\"word\":\"w\xFF\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: text that is not UTF-8"},
        {header + hello + world + "x\n", "line 4: more words than the header's 2"},
        {header + "[1,2]\n", "line 2: not a JSON object"},
        // What learning never makes.
        {header + hello + "{\"index\":1,\"word\":\"hello\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" \"hello\" is word 0 already"},
        {header + "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false,\"successors\":[[1,1],[0,1],[1,2]]}\n" +
             world,
         "line 2: successor 3: word 1 is listed twice"},
        {header + "{\"index\":0,\"word\":\"hello\",\"begins\":true,\"ends\":false,\"successors\":[[1,0]]}\n" + world,
         "line 2: successor 1: the link count is 0"},
        {header + hello + "{\"index\":1,\"word\":\"new world\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" holds the character U+0020 (a space)"},
        {header + hello + "{\"index\":1,\"word\":\"new\u00a0world\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" holds the character U+00A0 (a space)"},
        {header + hello + "{\"index\":1,\"word\":\"x\\u001b[2Jy\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" holds the character U+001B (a control character)"},
        {header + hello + "{\"index\":1,\"word\":\"tab\\tbed\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" holds the character U+0009 (a control character)"},
        {header + hello + "{\"index\":1,\"word\":\"x\\u009by\",\"begins\":false,\"ends\":true,\"successors\":[]}\n",
         "line 3: \"word\" holds the character U+009B (a control character)"},
    };
    // An existing brain is needed to show that a refused import leaves it alone, even when the
    // fault comes only after good lines.
    LearnInto(brain(), "something old\n");
    const auto before = ReadBytes(brain());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto refused = On({"import"}, c.input);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.out.empty());
        EXPECT_EQ(refused.err.rfind("varn-brain: standard input, " + c.reason, 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find("nothing was written"), std::string::npos);
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
        EXPECT_EQ(ReadBytes(brain()), before);
    }
    // The unaltered lines go in, so the parts that the cases share did not cause the refusals
    // above.
    EXPECT_EQ(On({"import"}, header + hello + world).exitCode, 0);
    const auto spaced = On({"import"}, header + spacedHello + world);  // as long as a line may be
    EXPECT_EQ(spaced.exitCode, 0) << spaced.err;
}

// A brain made elsewhere may hold words learning never makes: check refuses
// it, and no command sends its control characters to the terminal (they are
// shown escaped).
TEST_F(VarnBrain, WordsWithControlCharactersAreRefusedByCheckAndShownEscaped) {
    Cbrain odd;
    // Build takes names that learning does not make and import refuses, so the file is made with
    // it. The literal is cut after \x9B because the escape would otherwise take in the digits 3
    // and 1.
    ASSERT_TRUE(BrainEditor::Build(odd, 0, {{u"\x1B[2Jgone\x9B" u"31m", 1, 0, {{1, 1}}}, {u"zebra", 0, 1, {}}}));
    ASSERT_EQ(odd.SaveTo(brain()), 1);
    // Only the two control characters are escaped. The [2J and 31m behind them are ordinary
    // characters and stay as they are.
    const std::string shown = "\\u001b[2Jgone\\u009b31m";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // found in standard output
        std::string err;  // found in standard error
    };
    const Case cases[] = {
        {{"check"}, 1, "", brain() + ": word 0 (" + shown + ") holds the character U+001B (a control character)\n"},
        // A line without a word: the walk starts at the one word that has begun a sentence.
        {{"reply", "42"}, 0, shown + " zebra\n", ""},
        {{"reply", "--explain", "42"}, 0, "seed \"" + shown + "\": a word that has begun a sentence", ""},
        {{"stats"}, 0, "       1  " + shown + "\n", ""},
        {{"dump"}, 0, "\"word\":\"" + shown + "\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = On(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty expectation is found in any text, so a case gives "" for a stream it does not
        // check.
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Both streams are searched in each case, since an error message can carry a name to the
        // terminal just as the output can. U+009B counts as well as ESC because some terminals
        // take it for the start of a control sequence.
        for (const std::string* text : {&r.out, &r.err}) {
            EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
            EXPECT_EQ(text->find("\xC2\x9B"), std::string::npos) << *text;  // U+009B in UTF-8
        }
    }
}

TEST_F(VarnBrain, DamagedFileIsReportedAndLeftAlone) {
    // Again the header that promises 5 words and ends there. Reading fails at the very first word,
    // so check has to name node 0.
    WriteText("brain.dat", std::string("VARN-BRAIN-FILE\0\0\1\1\0\5\0\0\0", 24));
    const auto check = On({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.out.empty());
    EXPECT_NE(check.err.find("node 0"), std::string::npos) << check.err;
    EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(brain() + ".damaged"));  // checking writes nothing
    // These commands only read: they refuse the file and, as the check after the loop shows, put
    // no copy beside it.
    for (const char* command : {"stats", "dump"}) {
        const auto refused = On({command});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("is damaged"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(brain() + ".damaged"));

    // Every command that writes keeps the damaged original aside before it saves.
    LearnInto(file("other.dat"), "other words\n");
    const std::string dump = RunProgram(kProgram, {"dump", "-b", file("other.dat")}).out;
    // For these commands a damaged target is no failure: they report it, keep the original and
    // exit with 0. A damaged brain given to merge as a source, in contrast, is refused. The import
    // gets the dump of a sound brain.
    const std::vector<std::pair<std::vector<std::string>, std::string>> writers = {
        {{"learn"}, "fresh start\n"}, {{"prune", "--min-count", "1"}, ""}, {{"merge", file("other.dat")}, ""},
        {{"import"}, dump}};
    for (const auto& [args, input] : writers) {
        SCOPED_TRACE(args[0]);
        // The round before left a sound brain.dat and a kept copy. Both are undone, so a copy
        // found afterwards was made by this command.
        WriteText("brain.dat", std::string("VARN-BRAIN-FILE\0\0\1\1\0\5\0\0\0", 24));
        fs::remove(brain() + ".damaged");
        const auto written = On(args, input);
        EXPECT_EQ(written.exitCode, 0) << written.err;
        EXPECT_NE(written.err.find("is damaged"), std::string::npos);
        EXPECT_NE(written.err.find("the original is kept as " + brain() + ".damaged"), std::string::npos) << written.err;
        // 24 bytes is the size of the file written above, so the copy holds the original and not
        // the newly saved brain.
        EXPECT_EQ(fs::file_size(brain() + ".damaged"), 24u);
        EXPECT_EQ(On({"check"}).exitCode, 0);
    }
}

TEST_F(VarnBrain, FailuresAreOneLineWithTheReason) {
    LearnInto(brain(), "hello world\n");
    const std::string folder = file("folder");
    fs::create_directory(folder);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    };
    // The commands bring their own -b, so they are run without On. ok.txt is written while the
    // table is built and can be read, but the missing file behind it must keep it from being
    // learned too. stats and dump end with the reason, while the commands that write also say what
    // was left undone.
    const Case cases[] = {
        {{"learn", "-b", brain(), WriteText("ok.txt", "ok\n"), file("missing.txt")}, "",
         "varn-brain: cannot open " + file("missing.txt") + ": No such file or directory; nothing was learned\n"},
        {{"learn", "-b", brain(), folder}, "",
         "varn-brain: cannot open " + folder + ": Is a directory; nothing was learned\n"},
        {{"stats", "-b", file("none.dat")}, "", "varn-brain: no brain file at " + file("none.dat") + "\n"},
        {{"forget", "-b", file("none.dat"), "x"}, "",
         "varn-brain: no brain file at " + file("none.dat") + "; nothing was changed\n"},
        {{"prune", "-b", file("none.dat"), "--max-words", "1"}, "",
         "varn-brain: no brain file at " + file("none.dat") + "; nothing was changed\n"},
        {{"dump", "-b", folder}, "", "varn-brain: " + folder + " cannot be read: Is a directory\n"},
        {{"forget", "-b", folder, "x"}, "", "varn-brain: " + folder + " cannot be read: Is a directory; nothing was changed\n"},
        {{"import", "-b", brain(), file("missing.jsonl")}, "",
         "varn-brain: cannot open " + file("missing.jsonl") + ": No such file or directory; nothing was written\n"},
    };
    const auto before = ReadBytes(brain());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = RunProgram(kProgram, c.args, c.input);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(ReadBytes(brain()), before);
    }
    // The failed commands must neither have replaced the folder by a file nor have made the brain
    // they did not find.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(file("none.dat")));

    // A read error on standard input ends learning without saving.
    const auto fromFolder = RunProgram("/bin/sh", {"-c", "exec \"$0\" learn -b \"$1\" < \"$2\"", kProgram, brain(), folder});
    // The shell can open a folder for reading, so the error comes only when the program reads from
    // it, and the message speaks of saving and not of opening. Through exec the program takes the
    // place of the shell, and the exit code is its own.
    EXPECT_EQ(fromFolder.exitCode, 1);
    EXPECT_EQ(fromFolder.err, "varn-brain: cannot read standard input: Is a directory; nothing was saved\n");
    EXPECT_EQ(ReadBytes(brain()), before);

    // Output that cannot be written.
    for (const char* command : {"stats", "dump", "reply hello"}) {
        SCOPED_TRACE(command);
        // The command is put into the script itself, so that the shell splits "reply hello" into
        // two arguments, while the two paths go in as $0 and $1 and may hold any character. Every
        // write to /dev/full fails for want of space.
        const auto full = RunProgram("/bin/sh", {"-c", std::string("exec \"$0\" ") + command + " -b \"$1\" > /dev/full",
                                                 kProgram, brain()});
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_EQ(full.err, "varn-brain: cannot write the output: No space left on device\n");
    }
}

TEST_F(VarnBrain, PathsItCannotLookIntoAreAFailureNotACrash) {
    // A folder only its owner may enter; the program runs as someone else
    // (nobody, when the test runs as root, who could enter any folder).
    // (The program's own folder is not the one looked into: paths inside it
    // are the program folder's, which the user's data folder lies over.)
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    // All rights but writing for group and others is 0755, so another user can enter both folders
    // and start the copied program. Only the closed folder may stop it.
    fs::permissions(dir.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    fs::permissions(bin, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    const fs::path program = bin / "varn-brain";
    fs::copy_file(kProgram, program);
    const fs::path closed = dir.path() / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all);
    // This file is never made. The program cannot find that out from outside the folder, so it has
    // to report the missing permission and not a missing brain.
    const std::string target = (closed / "brain.dat").string();
    // learn gets /dev/null, which opens and holds no line, so its failure comes from the path of
    // the brain.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"stats"}, {"dump"}, {"reply", "hi"}, {"check"}, {"learn", "/dev/null"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = command;
        args.insert(args.begin() + 1, {"-b", target});
        Outcome r;
        // Root gets past the folder's permissions, so setpriv starts the program as nobody,
        // without root's extra groups. Its options and the program's path go in front of the
        // command: setpriv, its options, program, stats, -b, target.
        if (::geteuid() == 0) {
            args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program.string()});
            r = RunProgram("/usr/bin/setpriv", args);
        } else {
            // Here the test itself owns the folder, so the owner's rights have to go too. They are
            // given back at the end of the round.
            fs::permissions(closed, fs::perms::none);
            r = RunProgram(program.string(), args);
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // One line: learn knows before it starts that it could not save.
        ASSERT_FALSE(r.err.empty());
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        fs::permissions(closed, fs::perms::owner_all);
    }
}

// The whole way from a text file to the brain file: reading lines, decoding
// (the sample's lines with a byte that is not UTF-8 are read as
// Windows-1252), cutting words, learning, saving: the same file as learning
// the decoded lines here.
TEST_F(VarnBrain, LearnsTheSampleTextAsItsLinesDecoded) {
    std::string text;
    Cbrain expected;
    std::size_t legacyLines = 0;
    // Each line goes two ways: undecoded into the text that the program will read, and through
    // DecodeLine into a brain in this process.
    for (const std::string& line : brain_test::SampleLines(brain_test::kSampleWords / 10)) {
        text += line + "\n";
        bool legacy = false;
        expected.Assimilate(text_input::DecodeLine(line, legacy).c_str());
        legacyLines += legacy ? 1 : 0;
    }
    // Without such a line the Windows-1252 reading would not be tried, and the summary would not
    // carry the note looked for below.
    ASSERT_GT(legacyLines, 0u);
    ASSERT_EQ(expected.SaveBrainToFile(brain_test::DevicePath(file("expected.dat")).c_str()), 1);
    const auto learned = On({"learn", WriteText("sample.txt", text)});
    ASSERT_EQ(learned.exitCode, 0) << learned.err;
    EXPECT_NE(learned.out.find("(" + std::to_string(legacyLines) + " read as Windows-1252)"), std::string::npos)
        << learned.out;
    // Equal bytes mean equal indexes, links, counts and flags, so the lines must also have been
    // learned in the same order.
    EXPECT_EQ(ReadBytes(brain()), ReadBytes(file("expected.dat")));
}

TEST_F(VarnBrain, UsageErrorsExitWithTwo) {
    // This test has no brain file, yet the answer is 2 and not the 1 of a missing brain: the
    // command line is judged first. The first case has no command, so On cannot be used.
    // 4294967296 is 2^32, one past what 32 bits hold. --min-count and --json are known options,
    // but not ones of stats and dump.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"stats", "extra"},
        {"reply"},
        {"learn", "--bogus"},
        {"stats", "--brain"},
        {"stats", "--brain="},
        {"stats", "-b", ""},
        {"forget"},
        {"merge"},
        {"prune"},
        {"prune", "--min-count="},
        {"prune", "--min-count", "-1"},
        {"prune", "--max-words", "4294967296"},
        {"prune", "--max-words", "ten"},
        {"stats", "--min-count", "2"},
        {"dump", "--json"},
        {"import", "a", "b"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const auto r = RunProgram(kProgram, args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("(see varn-brain --help)\n"), std::string::npos) << r.err;
    }
    for (const char* help : {"--help", "-h"}) {
        const auto r = RunProgram(kProgram, {help});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("Usage: varn-brain"), std::string::npos);
    }
    for (const char* version : {"--version", "-V"}) {
        const auto r = RunProgram(kProgram, {version});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, std::string("varn-brain ") + VARN_VERSION + "\n");
    }
}

TEST_F(VarnBrain, WritingIsRefusedWhileAnotherProgramHoldsTheBrain) {
    // The other brain and its dump are made before the lock is taken, so that merge and import
    // have good input and can fail only because of the target.
    LearnInto(file("other.dat"), "other words\n");
    const std::string dump = RunProgram(kProgram, {"dump", "-b", file("other.dat")}).out;
    // The test process holds the lock while the commands run as processes of their own. The name
    // given here is the one the refusal has to tell the user.
    auto lock = BrainWriterLock::Acquire(brain(), "varn-chat");
    ASSERT_EQ(lock.status, BrainWriterLock::Status::Held) << lock.message;
    const std::vector<std::pair<std::vector<std::string>, std::string>> writers = {
        {{"learn"}, "anything\n"},     {{"forget", "other"}, ""},          {{"prune", "--min-count", "2"}, ""},
        {{"merge", file("other.dat")}, ""}, {{"import"}, dump},
    };
    for (const auto& [args, input] : writers) {
        SCOPED_TRACE(args[0]);
        const auto refused = On(args, input);
        EXPECT_EQ(refused.exitCode, 1);
        // brain.dat does not exist, so forget and prune would fail without the lock too, but with
        // another message. Naming the holder shows that the lock is tried before the file is
        // looked for.
        EXPECT_NE(refused.err.find("in use by varn-chat, process"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(brain()));
    }
    // Once the lock is let go the same learn succeeds, so the lock alone had stopped it.
    lock.lock.reset();
    EXPECT_EQ(On({"learn"}, "anything\n").exitCode, 0);
}

}  // namespace
