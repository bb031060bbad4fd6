// The chat programs when the world breaks: killed right after an answer or
// in the middle of a save, sent the signals that end a terminal session,
// on a full disk, and on brain files the user may not read or write. What
// must hold every time: a line that was answered is in the brain the next
// start loads, the brain file is whole, and a failure is said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/core/utf.h"
#include "device/testing/sanitizers.h"
#include "engine/brain.h"
#include "engine/brain_journal.h"
#include "engine/tests/brain_fixtures.h"
#include "tools/tests/run_program.h"

namespace {

namespace fs = std::filesystem;
using brain_test::DevicePath;
using brain_test::ReadBytes;
using brain_test::TempDir;
using Bytes = std::vector<unsigned char>;

const std::string kChat = VARN_CHAT_PROGRAM;
const std::string kBrainTool = VARN_BRAIN_PROGRAM;

// Waits look every kPollMs and give up after kBoundSeconds (a bound against
// a hang, never a measure of speed).
constexpr int kPollMs = 20;
constexpr int kBoundSeconds = 60;

// A program running with its input and output on pipes.
class Running {
public:
    struct Options {
        std::vector<std::string> prefix;  // e.g. setpriv ... to run as another user
        std::vector<std::string> arguments;
        std::map<std::string, std::string> env;
        rlim_t fileSizeLimit = RLIM_INFINITY;
    };
    Running(const std::string& program, const Options& options) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (const auto& [k, v] : options.env) ::setenv(k.c_str(), v.c_str(), 1);
            if (options.fileSizeLimit != RLIM_INFINITY) {
                // Ignored, the signal stays ignored across exec: writes past the
                // limit then fail with EFBIG, as on a full disk.
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<std::string> words = options.prefix;
            words.push_back(program);
            words.insert(words.end(), options.arguments.begin(), options.arguments.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~Running() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {in_, out_, err_})
            if (fd >= 0) ::close(fd);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    void Send(const std::string& text) {
        ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        ::close(in_);
        in_ = -1;
    }
    // Waits until standard output holds `text` followed by a whole line
    // (the answer to "user: ..." is the line after it).
    bool WaitForLineAfter(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::size_t at = out.find(text);
            if (at != std::string::npos) {
                const std::size_t end = out.find('\n', at + text.size());
                if (end != std::string::npos && out.find('\n', end + 1) != std::string::npos) return true;
            }
            if (!ReadSome()) break;
        }
        return false;
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // The exit code, -1 for a signal, -2 when it did not end in time.
    int Finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
        while (!ended_ && std::chrono::steady_clock::now() < deadline) {
            ReadSome();
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        while ((out_ >= 0 || err_ >= 0) && ReadSome()) {
        }
        return ended_ ? exitCode_ : -2;
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }

    std::string out, err;

private:
    // False once both outputs are closed.
    bool ReadSome() {
        readable_ = false;
        if (out_ < 0 && err_ < 0) {
            ::usleep(kPollMs * 1000);
            return false;
        }
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(fds, 2, kPollMs) <= 0) return true;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
                readable_ = true;
            } else {
                ::close(fds[i].fd);
                (i == 0 ? out_ : err_) = -1;
            }
        }
        return true;
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool ended_ = false;
    bool readable_ = false;
    int exitCode_ = -1;
};

// A word of letters only for the number n: "a", "b", ..., "ba", ...
std::string LetterWord(const std::string& prefix, unsigned n) {
    std::string word = prefix;
    do {
        word += static_cast<char>('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return word;
}

// A brain of `words` distinct words in sentences of four.
Cbrain& BigBrain(Cbrain& brain, int words, const std::u16string& prefix = u"w") {
    std::u16string sentence;
    for (int i = 0; i < words; ++i) {
        std::u16string word = prefix;
        for (int n = i; n > 0; n /= 26) word += static_cast<char16_t>(u'a' + n % 26);
        sentence += word + u" ";
        if (i % 4 == 3) {
            brain.Assimilate(sentence.c_str());
            sentence.clear();
        }
    }
    if (!sentence.empty()) brain.Assimilate(sentence.c_str());
    return brain;
}

bool Knows(const Cbrain& brain, const std::u16string& word) {
    return brain.nodeCount() > 0 && brain.nodes[brain.FindWord(word.c_str())].name == word;
}

class Breaking : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app());
        fs::copy_file(kChat, app() / "varn-chat");
        fs::copy_file(kBrainTool, app() / "varn-brain");
        fs::copy(fs::path(VARN_APP_DIR) / "strings", app() / "strings", fs::copy_options::recursive);
        fs::create_directories(brainFile().parent_path());
        options.env = {{"HOME", dir.path().string()},
                       {"XDG_DATA_HOME", (dir.path() / "data").string()},
                       {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                       {"XDG_DOCUMENTS_DIR", (dir.path() / "docs").string()},
                       {"LC_ALL", "C.UTF-8"}};
    }
    fs::path app() const { return dir.path() / "app"; }
    std::string chat() const { return (app() / "varn-chat").string(); }
    std::string tool() const { return (app() / "varn-brain").string(); }
    fs::path brainFile() const { return dir.path() / "data" / "varn-engine" / "brain.dat"; }

    // Starts varn-chat, waits for its greeting, says `line` and waits for
    // the answer.
    std::unique_ptr<Running> ChatAnswered(const std::string& line) {
        auto run = std::make_unique<Running>(chat(), options);
        run->Send(line + "\n");
        EXPECT_TRUE(run->WaitForLineAfter("user: " + line)) << run->out << run->err;
        return run;
    }

    // What the next start loads: varn-chat with no input loads, replays and
    // saves; the saved file must be whole.
    void NextStart(Cbrain& brain) {
        Running next(chat(), options);
        next.CloseInput();
        ASSERT_EQ(next.Finish(), 0) << next.err;
        ASSERT_EQ(brain.LoadBrainFromFile(DevicePath(brainFile()).c_str()), 1) << brain.LastLoadProblem();
    }

    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(brainFile().parent_path()))
            if (entry.path().filename().string().find(".new-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir dir;
    Running::Options options;
};

TEST_F(Breaking, KillRightAfterAnAnswerKeepsTheLine) {
    {
        auto run = ChatAnswered("zebrafish like quartz");
        run->Kill();
    }
    EXPECT_FALSE(fs::exists(brainFile()));  // never saved: the journal holds it
    {
        Running::Options check = options;
        check.arguments = {"check", "--brain", brainFile().string()};
        Running run(tool(), check);
        run.CloseInput();
        run.Finish();
        EXPECT_NE(run.out.find("brain.dat.journal: 53 lines learned since the last save, replayed at the next load"),
                  std::string::npos)
            << run.out;  // the 52 built-in texts and the line
    }
    Cbrain brain;
    NextStart(brain);
    EXPECT_TRUE(Knows(brain, u"zebrafish"));
    EXPECT_TRUE(Knows(brain, u"quartz"));
    EXPECT_EQ(brain_test::BrokenInvariant(brain), "");
}

TEST_F(Breaking, KillDuringTheBackgroundSaveKeepsTheLine) {
    // Large enough that the save in the background takes a while; the
    // kills fall before, during and after it (it starts 3 s after a line).
    Cbrain big;
    ASSERT_EQ(BigBrain(big, 150000).SaveBrainToFile(DevicePath(brainFile()).c_str()), 1);
    // Each start is slow under the sanitizers.
    const std::vector<int> killAfterMs = device::testing::kUnderSanitizer ? std::vector<int>{3050, 3300}
                                                                          : std::vector<int>{2900, 3050, 3200, 3500};
    for (std::size_t i = 0; i < killAfterMs.size(); ++i) {
        SCOPED_TRACE(killAfterMs[i]);
        const std::string word = "kept" + std::string(1, static_cast<char>('a' + i));
        {
            auto run = ChatAnswered(word + " through a kill");
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs[i]));
            run->Kill();
        }
        Cbrain loaded;
        ASSERT_EQ(loaded.LoadBrainFromFile(DevicePath(brainFile()).c_str()), 1) << loaded.LastLoadProblem();
        BrainJournal::Replay(brainFile().string(), loaded);
        for (std::size_t j = 0; j <= i; ++j)
            EXPECT_TRUE(Knows(loaded, device::utf8_to_utf16("kept" + std::string(1, static_cast<char>('a' + j)))));
        EXPECT_EQ(brain_test::BrokenInvariant(loaded), "");
        EXPECT_GE(loaded.nodeCount(), big.nodeCount());
        EXPECT_TRUE(Knows(loaded, big.nodes[big.nodeCount() - 1].name));
    }
    Cbrain brain;
    NextStart(brain);
    EXPECT_EQ(brain_test::BrokenInvariant(brain), "");
    EXPECT_TRUE(Knows(brain, u"kepta"));
    EXPECT_TRUE(Knows(brain, device::utf8_to_utf16("kept" + std::string(1, static_cast<char>('a' + killAfterMs.size() - 1)))));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(Breaking, SignalsThatEndASessionSaveTheLine) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(brainFile());
        const std::string word = std::string("signal") + std::string(1, static_cast<char>('a' + signal % 26));
        auto run = ChatAnswered(word + " arrives");
        run->Signal(signal);
        EXPECT_EQ(run->Finish(), 0) << run->err;
        Cbrain saved;
        ASSERT_EQ(saved.LoadBrainFromFile(DevicePath(brainFile()).c_str()), 1) << saved.LastLoadProblem();
        EXPECT_TRUE(Knows(saved, device::utf8_to_utf16(word)));
        // Saved, so the journal starts afresh for it.
        const auto journal = BrainJournal::Read(brainFile().string(), saved.FileIdentity());
        EXPECT_TRUE(journal.applies);
        EXPECT_EQ(journal.lines, 0u);
    }
}

// A small disk: a tmpfs of `bytes` when this test may mount one, else a
// limit on the size of any file the program writes.
class SmallDisk {
public:
    SmallDisk(const fs::path& at, std::size_t bytes) : at_(at) {
        fs::create_directories(at);
        const std::string size = "size=" + std::to_string(bytes);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, size.c_str()) == 0;
        limit_ = mounted_ ? RLIM_INFINITY : bytes;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    rlim_t limit() const { return limit_; }
    // What a write past the end says.
    std::string reason() const { return mounted_ ? "No space left on device" : "File too large"; }

private:
    fs::path at_;
    bool mounted_ = false;
    rlim_t limit_ = RLIM_INFINITY;
};

TEST_F(Breaking, FullDiskFailsLearnAndChatAndKeepsTheOldBrain) {
    SmallDisk disk(dir.path() / "data", 96 * 1024);
    fs::create_directories(brainFile().parent_path());
    Cbrain old;
    ASSERT_EQ(BigBrain(old, 300).SaveBrainToFile(DevicePath(brainFile()).c_str()), 1);
    const Bytes before = ReadBytes(brainFile());
    // Text whose brain is far larger than the disk.
    std::string text;
    for (int i = 0; i < 3000; ++i) text += LetterWord("fresh", static_cast<unsigned>(i)) + " words here\n";
    {
        std::ofstream(dir.path() / "text.txt") << text;
        Running::Options learn = options;
        learn.fileSizeLimit = disk.limit();
        learn.arguments = {"learn", "--brain", brainFile().string(), (dir.path() / "text.txt").string()};
        Running run(tool(), learn);
        run.CloseInput();
        EXPECT_EQ(run.Finish(), 1) << run.out << run.err;
        EXPECT_NE(run.err.find(disk.reason()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(brainFile().string()), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(brainFile()), before);
        EXPECT_TRUE(Leftovers().empty());
    }
    {
        Running::Options chatting = options;
        chatting.fileSizeLimit = disk.limit();
        Running run(chat(), chatting);
        std::string lines;
        for (int i = 0; i < 2500; ++i) lines += LetterWord("novel", static_cast<unsigned>(i)) + " words for the chat\n";
        run.Send(lines);
        run.CloseInput();
        EXPECT_EQ(run.Finish(), 1) << run.err;
        EXPECT_NE(run.err.find("the brain could not be saved"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(disk.reason()), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(brainFile()), before);
        EXPECT_TRUE(Leftovers().empty());
    }
}

// The brain files a user may meet, run as an unprivileged user (root reads
// and writes everything): nothing unreadable is written over, every failure
// is said with the path and the reason.
TEST_F(Breaking, BrainFilesTheUserMayNotReadOrWrite) {
    const bool root = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    if (root) {
        ASSERT_NE(nobody, nullptr);
    }
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> prepare;  // the data folder, as root before it is handed over
        std::function<void(const fs::path& folder)> restrict;  // after it is handed over
        bool learnWithTheTool;
        int exitCode;
        std::vector<std::string> said;  // on standard error, each once; {data} is the data folder
        std::function<void(const fs::path& folder)> check;
    };
    const auto saveWords = [](const fs::path& file, int words) {
        Cbrain brain;
        ASSERT_EQ(BigBrain(brain, words).SaveBrainToFile(DevicePath(file).c_str()), 1);
    };
    const auto damage = [](const fs::path& file) {
        Bytes bytes = ReadBytes(file);
        bytes.resize(bytes.size() - 5);
        brain_test::WriteBytes(file, bytes);
    };
    std::map<std::string, Bytes> kept;  // the bytes each case must leave alone
    const std::string nothingKept =
        ". The chatterbot runs all the same, but what it learns in this run will not be saved.";
    const std::vector<Case> cases = {
        {"unreadable brain",
         [&](const fs::path& f) { saveWords(f / "brain.dat", 30); },
         [](const fs::path& f) { ::chmod((f / "brain.dat").c_str(), 0000); }, false, 0,
         {"brain.dat cannot be read: Permission denied", "will not be saved"},
         [&](const fs::path& f) {
             ::chmod((f / "brain.dat").c_str(), 0600);
             EXPECT_EQ(ReadBytes(f / "brain.dat"), kept["unreadable brain"]);
             EXPECT_FALSE(fs::exists(f / "brain.dat.damaged"));
             EXPECT_FALSE(fs::exists(f / "brain.dat.journal"));
         }},
        {"unreadable brain, varn-brain learn",
         [&](const fs::path& f) { saveWords(f / "brain.dat", 30); },
         [](const fs::path& f) { ::chmod((f / "brain.dat").c_str(), 0000); }, true, 1,
         {"brain.dat cannot be read: Permission denied", "nothing was changed"},
         [&](const fs::path& f) {
             ::chmod((f / "brain.dat").c_str(), 0600);
             EXPECT_EQ(ReadBytes(f / "brain.dat"), kept["unreadable brain, varn-brain learn"]);
         }},
        {"brain that is a folder", [](const fs::path& f) { fs::create_directory(f / "brain.dat"); }, {}, false, 0,
         {"brain.dat cannot be read: Is a directory", "will not be saved"},
         [](const fs::path& f) { EXPECT_TRUE(fs::is_directory(f / "brain.dat")); }},
        {"read-only brain", [&](const fs::path& f) { saveWords(f / "brain.dat", 30); },
         [](const fs::path& f) { ::chmod((f / "brain.dat").c_str(), 0444); }, false, 1,
         {"the brain could not be saved", "brain.dat: Permission denied"},
         [&](const fs::path& f) {
             EXPECT_EQ(ReadBytes(f / "brain.dat"), kept["read-only brain"]);
             EXPECT_EQ(fs::status(f / "brain.dat").permissions() & fs::perms::all,
                       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
        // Where nothing can be written the chat goes on, told once that
        // nothing is kept; only the tool whose job is to write fails.
        {"read-only data folder", [&](const fs::path& f) { saveWords(f / "brain.dat", 30); },
         [](const fs::path& f) { ::chmod(f.c_str(), 0555); }, false, 0,
         {"The brain cannot be kept: {data} is not writable: Permission denied" + nothingKept},
         [&](const fs::path& f) {
             ::chmod(f.c_str(), 0755);
             EXPECT_EQ(ReadBytes(f / "brain.dat"), kept["read-only data folder"]);
             EXPECT_FALSE(fs::exists(f / "brain.dat.journal"));
         }},
        {"read-only data folder, varn-brain learn", [&](const fs::path& f) { saveWords(f / "brain.dat", 30); },
         [](const fs::path& f) { ::chmod(f.c_str(), 0555); }, true, 1,
         {"varn-brain: {data}/brain.dat cannot be saved: {data} is not writable: Permission denied; nothing was "
          "changed\n"},
         [&](const fs::path& f) {
             ::chmod(f.c_str(), 0755);
             EXPECT_EQ(ReadBytes(f / "brain.dat"), kept["read-only data folder, varn-brain learn"]);
         }},
        {"data folder that cannot be made", [](const fs::path& f) { fs::remove(f); },
         [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0555); }, false, 0,
         {"The brain cannot be kept: cannot make {data}: Permission denied" + nothingKept},
         [](const fs::path& f) {
             ::chmod(f.parent_path().c_str(), 0755);
             EXPECT_TRUE(fs::is_empty(f.parent_path()));
         }},
        {"data folder that cannot be made, varn-brain learn", [](const fs::path& f) { fs::remove(f); },
         [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0555); }, true, 1,
         {"varn-brain: {data}/brain.dat cannot be saved: cannot make {data}: Permission denied; nothing was changed\n"},
         [](const fs::path& f) {
             ::chmod(f.parent_path().c_str(), 0755);
             EXPECT_TRUE(fs::is_empty(f.parent_path()));
         }},
        {"data home that is a file",
         [](const fs::path& f) {
             fs::remove_all(f.parent_path());
             brain_test::WriteBytes(f.parent_path(), {'x'});
         },
         {}, false, 0,
         {"The brain cannot be kept: cannot make {data}: Not a directory" + nothingKept},
         [](const fs::path& f) { EXPECT_EQ(ReadBytes(f.parent_path()), Bytes{'x'}); }},
        {"brain that is a symbolic link",
         [&](const fs::path& f) {
             fs::create_directories(f / "real");
             saveWords(f / "real" / "brain.dat", 30);
             fs::create_symlink("real/brain.dat", f / "brain.dat");
         },
         {}, false, 0, {},
         [](const fs::path& f) {
             EXPECT_TRUE(fs::is_symlink(f / "brain.dat"));
             Cbrain saved;
             ASSERT_EQ(saved.LoadBrainFromFile(DevicePath(f / "real" / "brain.dat").c_str()), 1);
             EXPECT_TRUE(Knows(saved, u"permword"));
             EXPECT_TRUE(fs::exists(f / "real" / "brain.dat.journal"));
             EXPECT_FALSE(fs::exists(f / "brain.dat.journal"));
         }},
        {"second damaged load",
         [&](const fs::path& f) {
             saveWords(f / "brain.dat", 1200);
             damage(f / "brain.dat");
             brain_test::WriteBytes(f / "brain.dat.damaged", {'o', 'l', 'd'});
         },
         {}, false, 0, {"The brain file was damaged: 1 199 of its words were recovered; the original is kept as "},
         [&](const fs::path& f) {
             EXPECT_EQ(ReadBytes(f / "brain.dat.damaged"), (Bytes{'o', 'l', 'd'}));
             EXPECT_EQ(ReadBytes(f / "brain.dat.damaged.2"), kept["second damaged load"]);
             Cbrain saved;
             EXPECT_EQ(saved.LoadBrainFromFile(DevicePath(f / "brain.dat").c_str()), 1);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = dir.path() / ("case" + std::to_string(++n));
        const fs::path folder = home / "data" / "varn-engine";
        fs::create_directories(folder);
        c.prepare(folder);
        if (fs::exists(folder / "brain.dat") && !fs::is_directory(folder / "brain.dat"))
            kept[c.what] = ReadBytes(folder / "brain.dat");
        // Reachable by the unprivileged user: the program's folder and this case's.
        ::chmod(dir.path().c_str(), 0755);
        if (root) {
            for (const fs::path& top : {app(), home}) {
                ASSERT_EQ(::chown(top.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << top;
                for (const auto& entry : fs::recursive_directory_iterator(top))
                    ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
            }
        }
        if (c.restrict) c.restrict(folder);
        Running::Options run = options;
        if (root) run.prefix = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        run.env["HOME"] = home.string();
        run.env["XDG_DATA_HOME"] = (home / "data").string();
        run.env["XDG_DOCUMENTS_DIR"] = (home / "docs").string();
        std::unique_ptr<Running> program;
        if (c.learnWithTheTool) {
            run.arguments = {"learn"};  // the brain in the data folder
            program = std::make_unique<Running>(tool(), run);
        } else {
            program = std::make_unique<Running>(chat(), run);
        }
        program->Send("permword here\n");
        program->CloseInput();
        EXPECT_EQ(program->Finish(), c.exitCode) << program->err;
        for (std::string text : c.said) {
            for (std::size_t data = text.find("{data}"); data != std::string::npos; data = text.find("{data}"))
                text.replace(data, 6, folder.string());
            const std::size_t at = program->err.find(text);
            EXPECT_NE(at, std::string::npos) << program->err;
            if (at != std::string::npos) {
                EXPECT_EQ(program->err.find(text, at + 1), std::string::npos) << "said twice: " << program->err;
            }
        }
        if (c.said.empty()) {
            EXPECT_EQ(program->err.find("varn-chat:"), std::string::npos) << program->err;
        }
        EXPECT_EQ(program->err.find("in use"), std::string::npos) << program->err;
        if (c.exitCode == 0) {  // a chat that runs on says nothing of failed saves or lock files
            EXPECT_EQ(program->err.find("could not be saved"), std::string::npos) << program->err;
            EXPECT_EQ(program->err.find("lock file"), std::string::npos) << program->err;
        }
        c.check(folder);
    }
}

}  // namespace

// A named pipe or a device where the brain or its journal belongs: every
// program says so at once and ends (a pipe without a writer would hold an
// ordinary open for ever, deaf to signals, and /dev/zero would be read until
// memory runs out). The chat runs on without saving, the tools refuse, and
// the file is left as it is. Each run is bounded far below a hang.
TEST_F(Breaking, BrainOrJournalThatIsNoRegularFileIsRefusedAtOnce) {
    constexpr int kBound = 20;
    const bool root = ::geteuid() == 0;
    const passwd* nobody = ::getpwnam("nobody");
    if (root) {
        ASSERT_NE(nobody, nullptr);
    }
    const fs::path folder = brainFile().parent_path();
    const std::string brain = brainFile().string();
    const std::string journal = brain + ".journal";
    const auto saveBrain = [&] {
        Cbrain saved;
        ASSERT_EQ(BigBrain(saved, 40).SaveBrainToFile(DevicePath(brainFile()).c_str()), 1);
    };
    const auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno); };
    const std::string pipeText = "cannot be read: it is a named pipe, not a regular file";
    const std::string deviceText = "cannot be read: it is a device, not a regular file";
    // A journal that cannot be read makes the brain one that cannot be read.
    const std::string journalPipe = "cannot be read: its journal " + journal + " " + pipeText;
    // A journal that is a link is followed, as the brain is, and named by what it leads to.
    const std::string journalDevice = "cannot be read: its journal /dev/zero " + deviceText;
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool chat;  // else varn-brain with `arguments`
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;  // once on standard error
        std::string path;  // what must still be the special file, or ""
    };
    const auto brainAndPipe = [&] {
        saveBrain();
        fifo(journal);
    };
    const auto brainAndDevice = [&] {
        saveBrain();
        fs::create_symlink("/dev/zero", journal);
    };
    const std::vector<Case> cases = {
        {"brain that is a named pipe, chat", [&] { fifo(brain); }, true, {}, 0,
         "The brain file " + brain + " " + pipeText + ". The chatterbot runs without it", brain},
        {"brain that is a named pipe, learn", [&] { fifo(brain); }, false, {"learn", "-b", brain, "-"}, 1,
         brain + " " + pipeText + "; nothing was changed", brain},
        {"brain that is a named pipe, check", [&] { fifo(brain); }, false, {"check", "-b", brain}, 1,
         brain + ": " + pipeText, brain},
        {"brain that is /dev/zero, chat", {}, true, {"--brain", "/dev/zero"}, 0, "The brain file /dev/zero " + deviceText,
         ""},
        {"brain that is /dev/zero, dump", {}, false, {"dump", "-b", "/dev/zero"}, 1, "/dev/zero " + deviceText, ""},
        {"journal that is a named pipe, chat", brainAndPipe, true, {}, 0,
         "The brain file " + brain + " " + journalPipe + ". The chatterbot runs without it", journal},
        {"journal that is a named pipe, learn", brainAndPipe, false, {"learn", "-b", brain, "-"}, 1,
         brain + " " + journalPipe + "; nothing was changed", journal},
        {"journal that is a named pipe, reply", brainAndPipe, false, {"reply", "-b", brain, "wa"}, 1,
         brain + " " + journalPipe, journal},
        {"journal that leads to /dev/zero, chat", brainAndDevice, true, {}, 0, "The brain file " + brain + " " + journalDevice,
         ""},
        {"journal that leads to /dev/zero, check", brainAndDevice, false, {"check", "-b", brain}, 1,
         brain + ": " + journalDevice, ""},
    };
    // Run as nobody when the tests run as root, so that nothing is made
    // beside /dev/zero.
    ::chmod(dir.path().c_str(), 0755);
    if (root) {
        ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.prepare) c.prepare();
        const bool brainSaved = fs::is_regular_file(brainFile());
        const Bytes before = brainSaved ? ReadBytes(brainFile()) : Bytes{};
        if (root) {
            ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            for (const auto& entry : fs::directory_iterator(folder))
                ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
        }
        std::vector<std::string> arguments;
        if (root) arguments = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", c.chat ? chat() : tool()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::string program = root ? "/usr/bin/setpriv" : (c.chat ? chat() : tool());
        const auto run = cli_test::RunProgram(program, arguments, "wordy words here\n", options.env, kBound);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        const std::size_t at = run.err.find(c.said);
        EXPECT_NE(at, std::string::npos) << run.err;
        if (at != std::string::npos) {
            EXPECT_EQ(run.err.find(c.said, at + 1), std::string::npos) << "said twice: " << run.err;
        }
        if (c.chat) {
            EXPECT_NE(run.out.find("user: wordy words here\n"), std::string::npos) << run.out;  // chatted on
        }
        if (!c.path.empty()) {
            EXPECT_EQ(fs::symlink_status(c.path).type(), fs::file_type::fifo);
        }
        if (brainSaved) {
            EXPECT_EQ(ReadBytes(brainFile()), before);
        }
    }
    EXPECT_FALSE(fs::exists("/dev/zero.lock"));
}

// varn-chat whose output nobody reads (its pipe full, the chat waiting to
// write an answer) still ends on SIGTERM and SIGINT, saves what it learned
// and exits with 0.
TEST_F(Breaking, SignalEndsTheChatWhileNobodyReadsItsOutput) {
    constexpr int kBound = 30;
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "quokka answers line " + LetterWord("n", static_cast<unsigned>(i)) + "\n";
    std::ofstream(dir.path() / "input.txt") << lines;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(brainFile());
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int in = ::open((dir.path() / "input.txt").c_str(), O_RDONLY);
            const int err = ::open((dir.path() / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            for (const auto& [k, v] : options.env) ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(chat().c_str(), chat().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        // Until the pipe is full: what it holds stops growing.
        int held = -1, before = -2;
        for (int polls = 0; polls < kBound * 1000 / 200 && (held != before || held < 4096); ++polls) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            before = held;
            ::ioctl(out[0], FIONREAD, &held);
        }
        EXPECT_GT(held, 4096);
        ::kill(child, signal);
        int status = 0;
        bool ended = false;
        for (int polls = 0; polls < kBound * 1000 / kPollMs && !ended; ++polls) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ::close(out[0]);
        ASSERT_TRUE(ended) << "still running " << kBound << " s after the signal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        Cbrain saved;
        ASSERT_EQ(saved.LoadBrainFromFile(DevicePath(brainFile()).c_str()), 1) << saved.LastLoadProblem();
        EXPECT_TRUE(Knows(saved, u"quokka"));
        EXPECT_TRUE(Knows(saved, u"na"));  // the first line's last word
    }
}
