// varn-chat as a user meets it: a copy of the program with its string files
// in a folder of its own, driven through a pipe and through a terminal.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/tests/brain_fixtures.h"
#include "engine/tests/unprivileged.h"
#include "texts/string_table.h"
#include "varn_version.h"
#include "tools/tests/run_program.h"
#include "device/testing/read_file.h"

namespace {

namespace fs = std::filesystem;
using brain_test::DevicePath;
using brain_test::TempDir;
using cli_test::RunProgram;

constexpr const char* kWaiting = "Computing BRAIN parameters, please wait...";

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every poll waits at most this long; waits count polls, not time.
constexpr int kPollMs = 20;
constexpr int kPolls = 1500;

// The program on a pseudo-terminal of 80 x 24, as in a terminal window.
class Terminal {
public:
    Terminal(const std::string& program, const std::map<std::string, std::string>& env) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && exitCode_ == kRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void Type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the screen's output until `text` shows after position `from`;
    // returns where it starts, or npos.
    std::size_t WaitFor(const std::string& text, std::size_t from = 0) {
        for (int poll = 0; poll < kPolls; ++poll) {
            const std::size_t at = screen_.find(text, from);
            if (at != std::string::npos) return at;
            if (!ReadSome()) break;
        }
        return screen_.find(text, from);
    }

    // Waits for the program to end; its exit code, or -1.
    int Finish() {
        for (int poll = 0; poll < kPolls && exitCode_ == kRunning; ++poll) {
            // A closed terminal answers at once: wait out the poll's time
            // instead, as the program may still be saving.
            if (!ReadSome()) ::usleep(kPollMs * 1000);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exitCode_;
    }

    const std::string& screen() const { return screen_; }

private:
    static constexpr int kRunning = -2;

    // False once the terminal has closed.
    bool ReadSome() {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, kPollMs) <= 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            // The terminal has closed and answers at once from now on: wait
            // as a poll would, so that a count of polls stays a time bound.
            ::usleep(kPollMs * 1000);
            return false;
        }
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int exitCode_ = kRunning;
    std::string screen_;
};

class VarnChat : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app());
        fs::copy_file(VARN_CHAT_PROGRAM, program());
        fs::copy(fs::path(VARN_APP_DIR) / "strings", app() / "strings", fs::copy_options::recursive);
        env = {{"HOME", dir.path().string()},
               {"XDG_DATA_HOME", (dir.path() / "data").string()},
               {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
               {"XDG_DOCUMENTS_DIR", (dir.path() / "docs").string()},
               {"XDG_STATE_HOME", (dir.path() / "state").string()},
               {"LC_ALL", "C.UTF-8"},
               {"TERM", "xterm"}};
    }

    fs::path app() const { return dir.path() / "app"; }
    std::string program() const { return (app() / "varn-chat").string(); }
    // The brain lives in the user's data folder, not beside the program.
    fs::path brainFile() const { return dir.path() / "data" / "varn-engine" / "brain.dat"; }
    fs::path aichat() const { return dir.path() / "docs" / "aichat"; }
    fs::path history() const { return dir.path() / "state" / "varn-engine" / "chat_history"; }

    std::vector<fs::path> Transcripts() const {
        std::vector<fs::path> files;
        if (fs::exists(aichat()))
            for (const auto& entry : fs::directory_iterator(aichat())) files.push_back(entry.path());
        return files;
    }

    // This run's transcript, line by line.
    std::vector<std::string> Transcript() const {
        const auto files = Transcripts();
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " transcript files";
            return {};
        }
        return SplitLines(device::testing::read_file(files[0]));
    }

    // Waits until the transcript holds `count` lines.
    std::vector<std::string> TranscriptOf(std::size_t count) const {
        for (int poll = 0; poll < kPolls; ++poll) {
            if (Transcripts().size() == 1 && Transcript().size() >= count) break;
            ::usleep(kPollMs * 1000);
        }
        return Transcript();
    }

    // The brain the run saved.
    void LoadSaved(Cbrain& brain) const {
        ASSERT_TRUE(fs::exists(brainFile()));
        ASSERT_EQ(brain.LoadBrainFromFile(DevicePath(brainFile()).c_str()), 1) << brain.LastLoadProblem();
    }

    static bool Knows(const Cbrain& brain, const std::string& word) {
        const std::u16string wanted = device::utf8_to_utf16(word);
        for (DWORD k = 0; k < brain.nodeCount(); ++k)
            if (brain.nodes[k].name == wanted) return true;
        return false;
    }

    // The greetings the program can start with.
    std::set<std::string> Greetings() const {
        std::set<std::string> greetings;
        for (const char* file : {"strings.en.xml", "strings.def.xml"}) {
            StringTableData table;
            if (!ReadTextFile(table, DevicePath(app() / "strings" / file).c_str())) continue;
            for (int n = 1; n <= 6; ++n) {
                const std::u16string key = u"greet" + device::utf8_to_utf16(std::to_string(n));
                greetings.insert(device::utf16_to_utf8(GetString(table, key.c_str(), 255)));
            }
            FreeStrings(table);
        }
        return greetings;
    }

    // "  <n> known word(s)." as a number, or -1.
    static long KnownWords(const std::string& line) {
        std::smatch match;
        static const std::regex pattern("  ([0-9]+) known word\\(s\\)\\.");
        return std::regex_match(line, match, pattern) ? std::stol(match[1]) : -1;
    }

    // A chat of two lines on a terminal, whose history problem `said` is
    // told once; the chat answers and saves all the same.
    // Types "quokkas hop" and "zebras run" on a started terminal chat, each
    // answered, then Ctrl+D; the chat must end with 0.
    void ChatTwoLinesAndEnd(Terminal& terminal) {
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(TranscriptOf(1).size(), 1u);
        terminal.Type("quokkas hop\r");
        ASSERT_EQ(TranscriptOf(3).size(), 3u);
        terminal.Type("zebras run\r");
        ASSERT_EQ(TranscriptOf(5).size(), 5u);
        terminal.Type("\x04");
        ASSERT_EQ(terminal.Finish(), 0) << terminal.screen();
    }

    void ChatSayingOnce(const std::string& said) {
        fs::remove_all(aichat());
        Terminal terminal(program(), env);
        ChatTwoLinesAndEnd(terminal);
        if (HasFatalFailure()) return;
        const std::string& screen = terminal.screen();
        const std::string message = "varn-chat: the line history ";
        const std::size_t at = screen.find(message);
        ASSERT_NE(at, std::string::npos) << screen;
        EXPECT_NE(screen.find(said, at), std::string::npos) << screen;
        EXPECT_EQ(screen.find("line history", at + message.size()), std::string::npos) << screen;
        Cbrain saved;
        LoadSaved(saved);
        EXPECT_TRUE(Knows(saved, "zebras"));
    }

    TempDir dir;
    std::map<std::string, std::string> env;
};

TEST_F(VarnChat, PipedLinesAreAnsweredOneByOneInOrder) {
    // All of it is in the pipe before the start-up learning ends: the lines
    // wait for it instead of being refused, and blank lines are not sent.
    const auto run = RunProgram(program(), {}, "Zebras dance wildly\n\n!LISTWORDS\n", env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(kWaiting), std::string::npos) << run.err;

    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(Greetings().count(lines[0]), 1u) << lines[0];
    EXPECT_EQ(lines[1], "user: Zebras dance wildly");
    EXPECT_EQ(lines[2].substr(0, 2), "  ");
    EXPECT_EQ(lines[3], "user: !LISTWORDS");
    const long known = KnownWords(lines[4]);
    EXPECT_GT(known, 3) << lines[4];
    EXPECT_EQ(Transcript(), lines);

    Cbrain saved;
    LoadSaved(saved);
    EXPECT_EQ(static_cast<long>(saved.nodeCount()), known);
    for (const char* word : {"zebras", "dance", "wildly"}) EXPECT_TRUE(Knows(saved, word)) << word;
}

// Control characters never reach the terminal from the chat: what a line or
// a brain's word holds of them is shown escaped (the transcript keeps them).
TEST_F(VarnChat, ControlCharactersAreShownEscaped) {
    const auto run = RunProgram(program(), {}, "red\x1B[31malert\xC2\x9B" "2J\n", env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[1], "user: red\\u001b[31malert\\u009b2J");
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos);
}

TEST_F(VarnChat, DeletedBrainIsWhatTheEndSaves) {
    const auto run = RunProgram(program(), {}, "!delebrain\r\nhello world\r\n!listwords\n", env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    EXPECT_EQ(lines[1], "user: !delebrain");
    EXPECT_EQ(lines[2], "  Brain deleted.");
    EXPECT_EQ(lines[3], "user: hello world");
    EXPECT_EQ(lines[6], "  2 known word(s).");

    Cbrain saved;
    LoadSaved(saved);
    EXPECT_EQ(saved.nodeCount(), 2u);
    EXPECT_TRUE(Knows(saved, "hello"));
    EXPECT_TRUE(Knows(saved, "world"));
}

TEST_F(VarnChat, LongLineIsCutWhereTheInputBoxCutsIt) {
    std::string longLine;
    for (int i = 0; i < 125; ++i) longLine += "a ";
    longLine += "zebra";  // characters 251 to 255: the fifth is beyond the 254 the box keeps
    const auto run = RunProgram(program(), {}, "!delebrain\n" + longLine + "\n!listwords\n", env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    EXPECT_EQ(lines[3], "user: " + longLine.substr(0, 248));
    EXPECT_EQ(lines[6], "  2 known word(s).");
    Cbrain saved;
    LoadSaved(saved);
    EXPECT_TRUE(Knows(saved, "zebr"));
    EXPECT_FALSE(Knows(saved, "zebra"));
}

// Text from older programs comes in Windows-1252: it is read as varn-brain
// reads it, one line at a time, and a UTF-8 line beside it stays UTF-8.
TEST_F(VarnChat, PipedLinesThatAreNotUtf8AreReadAsWindows1252) {
    const auto run = RunProgram(program(), {},
                                "!delebrain\n"
                                "caf\xE9 cr\xE8me\r\n"
                                "\x93quoted\x94 na\xEFve\n"
                                "stra\xC3\x9F" "e\n"
                                "!listwords\n",
                                env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 11u) << run.out;
    EXPECT_EQ(lines[3], "user: caf\u00E9 cr\u00E8me");
    EXPECT_EQ(lines[5], "user: \u201Cquoted\u201D na\u00EFve");
    EXPECT_EQ(lines[7], "user: stra\u00DFe");
    EXPECT_EQ(lines[10], "  5 known word(s).");
    Cbrain saved;
    LoadSaved(saved);
    for (const char* word : {"caf\u00E9", "cr\u00E8me", "quoted", "na\u00EFve", "stra\u00DFe"})
        EXPECT_TRUE(Knows(saved, word)) << word;
    for (const char* word : {"caf", "cr", "me", "na", "ve"}) EXPECT_FALSE(Knows(saved, word)) << word;
}

TEST_F(VarnChat, HugePipedLineIsCutAsTheBoxCutsItAndTheNextLineIsWhole) {
    // Four million characters of two bytes, then one that needs a surrogate
    // pair right at the cut, then an ordinary line that ends in CR LF.
    struct Case {
        const char* what;
        std::string line;
        std::string shown;
        std::string learned;  // the word the brain got from the cut line
    };
    const std::string e = "\xC3\xA9";            // U+00E9, one unit
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two units
    // The echo "user: ..." holds the first 248 characters of what was taken.
    std::string shownE;
    for (int i = 0; i < 248; ++i) shownE += e;
    std::string pairAtCut;
    for (int i = 0; i < 253; ++i) pairAtCut += "a";
    const std::vector<Case> cases = {
        {"long line of two-byte characters", [&] {
             std::string s;
             s.reserve(8u << 20);
             for (int i = 0; i < (4 << 20); ++i) s += e;
             return s;
         }(), shownE, shownE + e + e + e + e + e + e},
        {"pair that would be split by the cut", pairAtCut + face + std::string(1 << 20, 'b'), pairAtCut.substr(0, 248),
         pairAtCut},
        // The bytes kept of a long line end in the middle of a character:
        // the line is still UTF-8, not Windows-1252.
        {"character split by the cut of the bytes", "a" + [&] {
             std::string s;
             for (int i = 0; i < (1 << 16); ++i) s += e;
             return s;
         }(), "a" + shownE.substr(0, 2 * 247), "a" + shownE + e + e + e + e + e},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = RunProgram(program(), {}, c.line + "\nnext line\r\n", env);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto lines = SplitLines(run.out);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[1], "user: " + c.shown);
        EXPECT_EQ(lines[3], "user: next line");
        Cbrain saved;
        LoadSaved(saved);
        EXPECT_TRUE(Knows(saved, c.learned));
    }
}

// Fifty lines at once: each answer comes right after its own line.
TEST_F(VarnChat, PipedBurstIsAnsweredLineByLine) {
    std::string input;
    for (int k = 0; k < 50; ++k) input += "pasted line " + std::to_string(k) + " here\n";
    const auto run = RunProgram(program(), {}, input, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = SplitLines(run.out);
    ASSERT_EQ(lines.size(), 101u) << run.out;
    for (int k = 0; k < 50; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[1 + 2 * k], "user: pasted line " + std::to_string(k) + " here");
        EXPECT_EQ(lines[2 + 2 * k].rfind("  ", 0), 0u) << lines[2 + 2 * k];
    }
}

TEST_F(VarnChat, CommandLineErrorsWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {{"--brain"}, {"--brain="}, {"--bogus"}, {"-q"}, {"extra"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const auto run = RunProgram(program(), args, "hi\n", env);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find("varn-chat: "), std::string::npos) << run.err;
    }
    const auto help = RunProgram(program(), {"--help"}, "", env);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: varn-chat", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--brain FILE"), std::string::npos) << help.out;
    for (const char* version : {"--version", "-V"}) {
        const auto run = RunProgram(program(), {version}, "", env);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "varn-chat " VARN_VERSION "\n");
    }
    EXPECT_FALSE(fs::exists(brainFile()));
    EXPECT_FALSE(fs::exists(aichat()));
}

// A brain the program folder had (from before the data folder) is what the
// chat starts from; the end saves to the data folder and leaves the old file.
TEST_F(VarnChat, BrainBesideTheProgramIsReadThenSavedToTheDataFolder) {
    Cbrain old;
    ASSERT_EQ(old.Assimilate(u"zebras dance wildly"), 1);
    ASSERT_EQ(old.SaveBrainToFile(DevicePath(app() / "brain.dat").c_str()), 1);
    const auto before = fs::file_size(app() / "brain.dat");

    const auto run = RunProgram(program(), {}, "quokkas hop\n", env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Cbrain saved;
    LoadSaved(saved);
    for (const char* word : {"zebras", "quokkas"}) EXPECT_TRUE(Knows(saved, word)) << word;
    EXPECT_EQ(fs::file_size(app() / "brain.dat"), before);
    EXPECT_FALSE(fs::exists(app() / "brain.dat.lock"));
}

TEST_F(VarnChat, BrainOptionAndPortableFolderChooseWhereTheBrainLives) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool portable;
        fs::path brain;
    };
    const Case cases[] = {
        {"--brain FILE", {"--brain", (dir.path() / "speakers" / "anna.brain").string()}, false,
         dir.path() / "speakers" / "anna.brain"},
        {"--brain=FILE", {"--brain=" + (dir.path() / "ben.brain").string()}, false, dir.path() / "ben.brain"},
        {"portable", {}, true, app() / "brain.dat"},
    };
    fs::create_directories(dir.path() / "speakers");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.portable) std::ofstream(app() / "portable").close();
        const auto run = RunProgram(program(), c.arguments, "quokkas hop\n", env);
        fs::remove(app() / "portable");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Cbrain saved;
        ASSERT_EQ(saved.LoadBrainFromFile(DevicePath(c.brain).c_str()), 1) << saved.LastLoadProblem();
        EXPECT_TRUE(Knows(saved, "quokkas"));
        EXPECT_TRUE(fs::exists(c.brain.string() + ".lock"));  // the lock lies beside the brain it guards
        EXPECT_FALSE(fs::exists(brainFile()));
    }
}

TEST_F(VarnChat, ChatsOnATerminal) {
    Terminal terminal(program(), env);
    ASSERT_TRUE(terminal.started());
    const std::size_t waiting = terminal.WaitFor(kWaiting);
    ASSERT_NE(waiting, std::string::npos) << terminal.screen();
    ASSERT_NE(terminal.WaitFor("> ", waiting), std::string::npos) << terminal.screen();
    // Typed while the brain learns: the whole line waits, and so does the
    // half line being typed when the greeting comes.
    terminal.Type("first line\r");
    terminal.Type("hel");
    const std::size_t typedAt = terminal.WaitFor("first line");

    auto transcript = TranscriptOf(1);
    ASSERT_FALSE(transcript.empty());
    const std::string greeting = transcript[0];
    EXPECT_EQ(Greetings().count(greeting), 1u) << greeting;
    const std::size_t greetingAt = terminal.WaitFor(greeting + "\r\n");
    ASSERT_NE(greetingAt, std::string::npos) << terminal.screen();
    EXPECT_LT(typedAt, greetingAt) << "typed after the start-up learning";
    // Below the greeting and the answer to the held line, the prompt comes
    // back with what was being typed.
    transcript = TranscriptOf(3);
    ASSERT_EQ(transcript.size(), 3u);
    ASSERT_NE(terminal.WaitFor(transcript[2] + "\r\n", greetingAt), std::string::npos) << terminal.screen();
    const std::size_t answerAt = terminal.screen().rfind(transcript[2]);
    EXPECT_NE(terminal.WaitFor("> hel", answerAt), std::string::npos) << terminal.screen();

    terminal.Type("lo\r");
    transcript = TranscriptOf(5);
    terminal.Type("!listwords\r");
    ASSERT_NE(terminal.WaitFor(" known word(s).\r\n"), std::string::npos) << terminal.screen();
    terminal.Type("\x04");
    EXPECT_EQ(terminal.Finish(), 0) << terminal.screen();

    transcript = Transcript();
    ASSERT_EQ(transcript.size(), 7u);
    EXPECT_EQ(transcript[0], greeting);
    EXPECT_EQ(transcript[1], "user: first line");
    EXPECT_EQ(transcript[3], "user: hello");
    EXPECT_EQ(transcript[5], "user: !listwords");
    // The typed lines stand where they were typed, without a second echo.
    EXPECT_EQ(terminal.screen().find("user: "), std::string::npos) << terminal.screen();
    for (const std::size_t answer : {2u, 4u, 6u}) {
        EXPECT_NE(terminal.screen().find(transcript[answer] + "\r\n"), std::string::npos) << transcript[answer];
    }
    Cbrain saved;
    LoadSaved(saved);
    EXPECT_EQ(static_cast<long>(saved.nodeCount()), KnownWords(transcript[6]));
    for (const char* word : {"first", "line", "hello"}) EXPECT_TRUE(Knows(saved, word)) << word;
    EXPECT_FALSE(Knows(saved, "hel"));
}

// Fifty lines pasted at once: each answer stands right below its own line,
// and the next line shows only after it.
TEST_F(VarnChat, PastedLinesAreAnsweredEachBelowItsOwn) {
    Terminal terminal(program(), env);
    ASSERT_TRUE(terminal.started());
    ASSERT_EQ(TranscriptOf(1).size(), 1u);  // the greeting
    ASSERT_NE(terminal.WaitFor(TranscriptOf(1)[0] + "\r\n"), std::string::npos) << terminal.screen();
    constexpr int kLines = 50;
    const auto typed = [](int k) { return "pasted line " + std::to_string(k) + " here"; };
    std::string paste;
    for (int k = 0; k < kLines; ++k) paste += typed(k) + "\r";
    terminal.Type(paste);
    const auto transcript = TranscriptOf(1 + 2 * kLines);
    ASSERT_EQ(transcript.size(), 1u + 2 * kLines);
    // Digits are no word, so no answer holds the number of a line.
    ASSERT_NE(terminal.WaitFor(typed(kLines - 1)), std::string::npos) << terminal.screen();
    ASSERT_NE(terminal.WaitFor(transcript.back() + "\r\n", terminal.screen().find(typed(kLines - 1))),
              std::string::npos)
        << terminal.screen();
    const std::string& screen = terminal.screen();
    for (int k = 0; k < kLines; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(transcript[1 + 2 * k], "user: " + typed(k));
        const std::size_t line = screen.find(typed(k));
        ASSERT_NE(line, std::string::npos);
        const std::size_t answer = screen.find(transcript[2 + 2 * k] + "\r\n", line);
        ASSERT_NE(answer, std::string::npos) << transcript[2 + 2 * k];
        if (k + 1 < kLines) {
            EXPECT_LT(answer, screen.find(typed(k + 1)));
        }
    }
    terminal.Type("\x04");
    EXPECT_EQ(terminal.Finish(), 0) << terminal.screen();
}

// A terminal that sends Latin-1 (or Windows-1252) is read as a pipe is:
// the bytes of a UTF-8 character make that character, any other byte is a
// Windows-1252 character, also one typed last before Enter. Without a
// locale (C) the terminal is taken to be UTF-8, as the chat's lines are.
TEST_F(VarnChat, TypedBytesThatAreNotUtf8AreReadAsWindows1252) {
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        fs::remove_all(aichat());
        fs::remove(brainFile());
        env["LC_ALL"] = locale;
        Terminal terminal(program(), env);
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(TranscriptOf(1).size(), 1u);  // the greeting
        const std::vector<std::string> typed = {"!delebrain", "caf\xE9 cr\xE8me", "\x93quoted\x94 na\xC3\xAFve caf\xE9",
                                                "!listwords"};
        for (std::size_t k = 0; k < typed.size(); ++k) {
            terminal.Type(typed[k] + "\r");
            ASSERT_EQ(TranscriptOf(3 + 2 * k).size(), 3 + 2 * k) << terminal.screen();
        }
        // The editor shows what it took, in the terminal's UTF-8.
        EXPECT_NE(terminal.WaitFor("caf\u00E9 cr\u00E8me"), std::string::npos) << terminal.screen();
        terminal.Type("\x04");
        EXPECT_EQ(terminal.Finish(), 0) << terminal.screen();

        const auto transcript = Transcript();
        ASSERT_EQ(transcript.size(), 9u);
        EXPECT_EQ(transcript[3], "user: caf\u00E9 cr\u00E8me");
        EXPECT_EQ(transcript[5], "user: \u201Cquoted\u201D na\u00EFve caf\u00E9");
        EXPECT_EQ(transcript[8], "  4 known word(s).");
        Cbrain saved;
        LoadSaved(saved);
        for (const char* word : {"caf\u00E9", "cr\u00E8me", "quoted", "na\u00EFve"})
            EXPECT_TRUE(Knows(saved, word)) << word;
        for (const char* word : {"caf", "cr", "me"}) EXPECT_FALSE(Knows(saved, word)) << word;
    }
}

TEST_F(VarnChat, EndKeysEndTheChatWithTheSave) {
    const std::vector<std::pair<std::string, std::string>> endings = {{"Ctrl+D", "\x04"}, {"Ctrl+C", "\x03"}};
    for (const auto& [name, key] : endings) {
        SCOPED_TRACE(name);
        fs::remove_all(aichat());
        fs::remove(brainFile());
        Terminal terminal(program(), env);
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(TranscriptOf(1).size(), 1u);  // the greeting
        terminal.Type("zebras gallop\r");
        ASSERT_EQ(TranscriptOf(3).size(), 3u);
        // Ctrl+C also ends with a half-typed line, which is not sent.
        terminal.Type(name == "Ctrl+C" ? "half" + key : key);
        EXPECT_EQ(terminal.Finish(), 0) << terminal.screen();
        EXPECT_EQ(Transcript().size(), 3u);
        Cbrain saved;
        LoadSaved(saved);
        EXPECT_TRUE(Knows(saved, "zebras"));
        EXPECT_FALSE(Knows(saved, "half"));
    }
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Typed lines are kept between runs, as a shell keeps them: the Up key
// brings back the last run's lines.
TEST_F(VarnChat, TypedLinesAreKeptForTheNextRun) {
    struct Case {
        const char* name;
        std::string stateHome;  // "" : not set, so under ~/.local/state
        fs::path file;
    };
    const Case cases[] = {
        {"XDG_STATE_HOME", (dir.path() / "state").string(), history()},
        {"home folder", "", dir.path() / ".local" / "state" / "varn-engine" / "chat_history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(aichat());
        env["XDG_STATE_HOME"] = c.stateHome;
        {
            Terminal terminal(program(), env);
            ChatTwoLinesAndEnd(terminal);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(fs::exists(c.file));
        EXPECT_EQ(ReadFile(c.file), "quokkas hop\nzebras run\n");
        EXPECT_EQ(fs::status(c.file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(c.file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

        fs::remove_all(aichat());
        Terminal again(program(), env);
        ASSERT_TRUE(again.started());
        ASSERT_EQ(TranscriptOf(1).size(), 1u);
        again.Type("\x1b[A\x1b[A\r");  // Up, Up, Enter
        ASSERT_EQ(TranscriptOf(3).size(), 3u) << again.screen();
        EXPECT_EQ(Transcript()[1], "user: quokkas hop");
        again.Type("\x04");
        ASSERT_EQ(again.Finish(), 0) << again.screen();
        EXPECT_EQ(ReadFile(c.file), "quokkas hop\nzebras run\nquokkas hop\n");
    }
}

// The history keeps the newest thousand lines, and ends private even where
// the file was readable by others.
TEST_F(VarnChat, HistoryKeepsTheNewestThousandLines) {
    fs::create_directories(history().parent_path());
    {
        std::ofstream out(history(), std::ios::binary);
        for (int k = 0; k < 1200; ++k) out << "old line " << k << "\n";
    }
    fs::permissions(history(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
    Terminal terminal(program(), env);
    ASSERT_TRUE(terminal.started());
    ASSERT_EQ(TranscriptOf(1).size(), 1u);
    terminal.Type("\x1b[A\r");
    ASSERT_EQ(TranscriptOf(3).size(), 3u) << terminal.screen();
    EXPECT_EQ(Transcript()[1], "user: old line 1199");
    terminal.Type("newest line\r");
    ASSERT_EQ(TranscriptOf(5).size(), 5u);
    terminal.Type("\x04");
    ASSERT_EQ(terminal.Finish(), 0) << terminal.screen();

    const auto lines = SplitLines(ReadFile(history()));
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "old line 202");
    EXPECT_EQ(lines[997], "old line 1199");
    EXPECT_EQ(lines[998], "old line 1199");  // the line brought back
    EXPECT_EQ(lines.back(), "newest line");
    EXPECT_EQ(fs::status(history()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A history that cannot be read or written is said once, and the chat goes
// on as without it.
TEST_F(VarnChat, HistoryThatCannotBeKeptIsSaidOnce) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* said;
    };
    const Case cases[] = {
        {"a folder where the file belongs", [&] { fs::create_directories(history() / "sub"); }, "cannot be read"},
        {"a file where the folder belongs",
         [&] {
             fs::create_directories(dir.path() / "state");
             std::ofstream(dir.path() / "state" / "varn-engine").close();
         },
         "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "state");
        c.arrange();
        ChatSayingOnce(c.said);
    }
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "state" / "varn-engine"));
}

// The same for a file or folder the user may not read or write, checked as
// an unprivileged user; the file that cannot be read is left as it was.
TEST_F(VarnChat, HistoryTheUserMayNotReadOrWriteIsSaidOnce) {
    if (!brain_test::InUnprivilegedRun()) {
        TempDir handed;
        brain_test::HandToUnprivileged(handed.path());
        EXPECT_EQ(brain_test::RunThisTestUnprivileged(handed.path()), "");
        return;
    }
    const fs::path folder = history().parent_path();
    fs::create_directories(folder);
    std::ofstream(history()) << "older line\n";
    fs::permissions(history(), fs::perms::none);
    {
        SCOPED_TRACE("a file the user may not read");
        ChatSayingOnce("cannot be read");
    }
    fs::permissions(history(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(history()), "older line\n");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        SCOPED_TRACE("a folder the user may not write");
        ChatSayingOnce("cannot be written");
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(history()), "older line\n");
}

TEST_F(VarnChat, SecondWriterIsRefusedWhileTheFirstHoldsTheBrain) {
    Terminal first(program(), env);
    ASSERT_TRUE(first.started());
    ASSERT_EQ(TranscriptOf(1).size(), 1u);

    const auto second = RunProgram(program(), {}, "hi\n", env);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.out.empty()) << second.out;
    EXPECT_NE(second.err.find("in use by varn-chat, process " + std::to_string(first.pid())), std::string::npos)
        << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
    EXPECT_EQ(Transcripts().size(), 1u);
    EXPECT_EQ(Transcript().size(), 1u);
    EXPECT_FALSE(fs::exists(brainFile()));

    first.Type("\x04");
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_TRUE(fs::exists(brainFile()));
    // The lock went with the first program.
    EXPECT_EQ(RunProgram(program(), {}, "hi\n", env).exitCode, 0);
}

}  // namespace
