#include "tools/chat_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <editline/readline.h>

#include "control/chat.h"
#include "device/core/utf.h"
#include "engine/brain_report.h"
#include "engine/line.h"
#include "tools/text_input.h"

namespace {

constexpr const char* kPrompt = "> ";
constexpr std::size_t kTypedLimit = kLongestLine;  // what the chat window's input box keeps
// Bytes of a piped line kept before it is cut: any text this long makes
// more than kTypedLimit UTF-16 units (no UTF-8 character takes more than
// three bytes per unit, a Windows-1252 byte makes one).
constexpr std::size_t kHeldLineBytes = 3 * kTypedLimit + 6;

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

class PipePair {
public:
    PipePair() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~PipePair() {
        for (const int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    PipePair(const PipePair&) = delete;
    PipePair& operator=(const PipePair&) = delete;
    bool ok() const { return fds_[0] >= 0; }
    int reader() const { return fds_[0]; }
    int writer() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

// Signals only say "something happened" through this pipe; the main loop
// does the work. A message about the brain file comes the same way.
int signalWriter = -1;
constexpr unsigned char kNoticeByte = 0;
constexpr unsigned char kProgressByte = 255;

// The chat pipe carries the lines of the other threads (an answer, the
// greeting), each begun with kOtherLine (a line's own control characters are
// shown escaped, so none begins with it); the loop's own lines (an echo) are
// held by the loop itself and printed with the lines that come next. The
// loop takes the tags off and counts the answers it has printed: it hands
// the next piped line over once the last one's answer is out, so every
// answer stands below its own line, and the answer's line is the one
// wake-up a turn costs the loop.
constexpr char kOtherLine = '\x01';

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalWriter, &byte, 1);
    errno = saved;
}

void CatchSignals() {
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) ::sigaction(signal, &action, nullptr);
    // A reader that goes away (varn-chat ... | head -1) must not stop the save.
    ::signal(SIGPIPE, SIG_IGN);
}

// A typed line as the chat window's input box takes it: its first kLongestLine
// characters, without splitting a character that needs two of them.
std::u16string AsTyped(std::u16string line) {
    if (line.size() > kTypedLimit) {
        std::size_t keep = kTypedLimit;
        if (line[keep - 1] >= 0xD800 && line[keep - 1] <= 0xDBFF) --keep;
        line.resize(keep);
    }
    return line;
}

// The line editor's characters, from the terminal's bytes as they come:
// a UTF-8 character is that, any other byte is read as Windows-1252, so
// that a typed line is read as a piped one is (text_input::DecodeLine). The
// bytes of one character arrive together; a byte that begins a character
// and is not followed at once by the rest stands for itself.
class TypedCharacters {
public:
    // The next character, waiting for it; -1 at the end of the input.
    int Next() {
        if (pending_.empty() && !ReadByte(-1)) return -1;
        const auto first = static_cast<unsigned char>(pending_[0]);
        if (first < 0x80) {
            pending_.erase(0, 1);
            return first;
        }
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 1;
        while (pending_.size() < length && IsContinuation(pending_.back(), pending_.size()) &&
               ReadByte(kRestOfCharacterMs)) {
        }
        bool legacy = false;
        std::u16string text = text_input::DecodeLine(std::string_view(pending_).substr(0, length), legacy);
        if (legacy) {
            text = text_input::DecodeLine(std::string_view(pending_).substr(0, 1), legacy);
            pending_.erase(0, 1);
        } else {
            pending_.erase(0, length);
        }
        if (text.size() == 2) return 0x10000 + ((text[0] - 0xD800) << 10) + (text[1] - 0xDC00);
        return text[0];
    }

    // Whether bytes already read wait to be taken.
    bool HasPending() const { return !pending_.empty(); }

    static int Read(FILE*) { return instance.Next(); }
    static TypedCharacters instance;

private:
    static constexpr int kRestOfCharacterMs = 100;

    // Whether the byte at `count` (its last so far) lets a character go on:
    // the first one always does, the next ones are continuation bytes.
    static bool IsContinuation(char byte, std::size_t count) {
        return count == 1 || (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
    }

    // Adds one byte, waiting at most `timeoutMs` (-1: as long as it takes).
    bool ReadByte(int timeoutMs) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        while (true) {
            const int ready = ::poll(&fd, 1, timeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char byte = 0;
            const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return false;
            pending_ += byte;
            return true;
        }
    }

    std::string pending_;
};

TypedCharacters TypedCharacters::instance;

// The typed lines kept between runs, as a shell keeps its history: the
// newest kLimit lines, one a line, in a file only the user may read. A
// history that cannot be read or written is said once on standard error and
// the chat goes on; one that cannot be read is not written over.
class LineHistory {
public:
    static constexpr std::size_t kLimit = 1000;
    static constexpr std::size_t kLongestEntry = 4096;  // bytes; a longer line is not kept

    // $XDG_STATE_HOME/varn-engine/chat_history, else ~/.local/state/...
    static std::string DefaultPath() {
        const char* state = std::getenv("XDG_STATE_HOME");
        std::string folder;
        if (state != nullptr && state[0] == '/') {
            folder = state;
        } else {
            const char* home = std::getenv("HOME");
            if (home == nullptr || home[0] == '\0') {
                const passwd* user = ::getpwuid(::getuid());
                home = user != nullptr ? user->pw_dir : "/";
            }
            folder = home;
            if (folder.back() != '/') folder += '/';
            folder += ".local/state";
        }
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder + "/varn-engine/chat_history";
    }

    explicit LineHistory(std::string path) : path_(std::move(path)) {}

    // Into the line editor's history.
    void Load() {
        stifle_history(static_cast<int>(kLimit));
        std::deque<std::string> lines;
        std::string problem;
        if (!Read(lines, problem)) {
            readable_ = false;
            Tell("cannot be read", problem, "the chat goes on without it and leaves it as it is");
            return;
        }
        for (const std::string& line : lines) add_history(line.c_str());
    }

    // A line typed now.
    void Add(const char* line) {
        add_history(line);
        const std::string_view text(line);
        if (text.size() <= kLongestEntry && text.find('\n') == std::string_view::npos) added_.emplace_back(text);
    }

    // Writes the file again: what it holds now (another chat may have added
    // to it) and this run's lines, the newest kLimit of them.
    void Save() {
        if (!readable_ || added_.empty()) return;
        std::deque<std::string> lines;
        std::string problem;
        bool saved = MakeFolders(problem) && Read(lines, problem);
        if (saved) {
            for (const std::string& line : added_) Keep(lines, line);
            saved = Write(lines, problem);
        }
        if (!saved) Tell("cannot be written", problem, "this chat's lines are not kept");
    }

private:
    static void Keep(std::deque<std::string>& lines, std::string line) {
        lines.push_back(std::move(line));
        if (lines.size() > kLimit) lines.pop_front();
    }

    // The file's lines; none when it is missing. False, with the reason,
    // when it cannot be read (a folder or anything else that is not a file
    // too).
    bool Read(std::deque<std::string>& lines, std::string& problem) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            const int error = errno;
            problem = std::strerror(error);
            return error == ENOENT || error == ENOTDIR;
        }
        struct stat info{};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            problem = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
            ::close(fd);
            return false;
        }
        std::string line, carry;
        char buffer[1 << 16];
        bool tooLong = false;
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = std::strerror(errno);
                ::close(fd);
                return false;
            }
            if (n == 0) break;
            for (const char c : std::string_view(buffer, static_cast<std::size_t>(n))) {
                if (c != '\n') {
                    if (carry.size() < kLongestEntry) carry += c;
                    else tooLong = true;
                    continue;
                }
                if (!carry.empty() && !tooLong) Keep(lines, std::move(carry));
                carry.clear();
                tooLong = false;
            }
        }
        ::close(fd);
        if (!carry.empty() && !tooLong) Keep(lines, std::move(carry));
        return true;
    }

    // The folders up to the file's, each made private when it is made.
    bool MakeFolders(std::string& problem) const {
        for (std::size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1)) {
            const std::string folder = path_.substr(0, slash);
            if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
            problem = folder + ": " + std::strerror(errno);
            struct stat info{};
            if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        }
        return true;
    }

    // Into a new private file that then takes the history's name, so that
    // the history is always the old one or the new one.
    bool Write(const std::deque<std::string>& lines, std::string& problem) const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        std::string temporary = path_ + ".XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // 0600
        if (fd < 0) {
            problem = std::strerror(errno);
            return false;
        }
        bool written = true;
        for (std::string_view rest = text; written && !rest.empty();) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) rest.remove_prefix(static_cast<std::size_t>(n));
        }
        written = written && ::fsync(fd) == 0;
        int error = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (written && ::rename(temporary.c_str(), path_.c_str()) == 0) return true;
        if (written) error = errno;
        ::unlink(temporary.c_str());
        problem = std::strerror(error);
        return false;
    }

    void Tell(const char* what, const std::string& problem, const char* outcome) {
        if (told_) return;
        told_ = true;
        const std::string line =
            "varn-chat: the line history " + path_ + " " + what + " (" + problem + "); " + outcome + "\n";
        WriteAll(STDERR_FILENO, line);
    }

    std::string path_;
    std::vector<std::string> added_;
    bool readable_ = true;
    bool told_ = false;
};

class Session;
Session* activeSession = nullptr;  // for libedit's line callback

class Session {
public:
    Session(int chatReader, int signalReader, bool editing)
        : chatReader_(chatReader), signalReader_(signalReader), editing_(editing) {}

    // Runs until the input ends (and every held line is answered) or a
    // signal asks to stop.
    void Run() {
        if (editing_) StartEditing();
        PrintNotices();  // what came before the session (the brain's claim)
        while (true) {
            if (!startupOver_ && WaitForStartupLearning(0)) {
                startupOver_ = true;
                PrintChat();  // the greeting, appended before the learning's end, is no answer
            }
            if (awaitedAnswers_ && answersPrinted_ >= *awaitedAnswers_) awaitedAnswers_.reset();
            if (stopRequested_) break;
            if (startupOver_ && !awaitedAnswers_) {
                if (!held_.empty()) {
                    HandOverNext();
                    continue;
                }
                if (inputEnded_) break;
            }
            Wait();
        }
        if (editing_) StopEditing();
    }

    void SaveHistory() {
        if (editing_) history_.Save();
    }

    // Prints what the chat log has sent and not yet been printed.
    void PrintChat() {
        char buffer[65536];
        while (true) {
            const ssize_t n = ::read(chatReader_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            chatCarry_.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
        }
        const std::size_t end = chatCarry_.rfind('\n');
        if (end == std::string::npos) {
            FlushOwnLines();
            return;
        }
        // The loop's own lines stood before these: printed with them.
        std::string lines = std::move(ownLines_);
        ownLines_.clear();
        lines.reserve(lines.size() + end + 1);
        for (std::size_t at = 0; at <= end;) {
            const std::size_t stop = chatCarry_.find('\n', at);
            const bool other = chatCarry_[at] == kOtherLine;
            if (other) ++answersPrinted_;
            const std::size_t text = other ? at + 1 : at;
            lines.append(chatCarry_, text, stop + 1 - text);
            at = stop + 1;
        }
        Show(lines);
        chatCarry_.erase(0, end + 1);
    }

    // A line the loop itself appended (an echo): it needs no trip through the
    // chat pipe, and is printed with the next lines that come (its answer),
    // in one write.
    void HoldOwnLine(std::string line) { ownLines_ += line; }
    void FlushOwnLines() {
        if (ownLines_.empty()) return;
        Show(ownLines_);
        ownLines_.clear();
    }

    void TakeTypedLine(char* line) {
        if (line == nullptr) {
            inputEnded_ = true;
            // No new prompt after the end of input.
            rl_callback_handler_remove();
            editingShown_ = false;
            return;
        }
        if (*line) history_.Add(line);
        // libedit gives the line in the user's character set.
        bool legacy = false;
        held_.push_back(text_input::DecodeLine(line, legacy));
        std::free(line);
        // Back into editing at once with a fresh prompt: until the next key
        // the terminal would otherwise echo on its own.
        rl_callback_handler_remove();
        rl_callback_handler_install(kPrompt, OnTypedLine);
    }

    static void OnTypedLine(char* line) { activeSession->TakeTypedLine(line); }

    // Messages about the brain file go to standard error, one "varn-chat:"
    // line each, whenever they come.
    void PrintNotices() {
        noticesDue_ = false;
        std::string notice = TakeBrainNotice();
        if (notice.empty()) return;
        std::string lines;
        for (std::size_t start = 0; start <= notice.size();) {
            std::size_t end = notice.find('\n', start);
            if (end == std::string::npos) end = notice.size();
            if (end > start) lines += "varn-chat: " + notice.substr(start, end - start) + "\n";
            start = end + 1;
        }
        if (editingShown_) {
            rl_save_prompt();
            std::fputs("\r\033[K", stdout);
            std::fflush(stdout);
        }
        Emit(STDERR_FILENO, lines);
        if (editingShown_) {
            rl_restore_prompt();
            rl_forced_update_display();
        }
    }

private:
    void HandOverNext() {
        const std::u16string line = AsTyped(std::move(held_.front()));
        held_.pop_front();
        const std::uint64_t before = answersPrinted_;
        if (SubmitLine(line.c_str())) awaitedAnswers_ = before + 1;
    }

    void Wait() {
        pollfd fds[3] = {{chatReader_, POLLIN, 0}, {signalReader_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Piped input is read only as it is needed, so a long input is not
        // held in memory. Typed input waits in the terminal while a line
        // waits for its answer: pasted lines then show one by one, each
        // with its answer below it, as if typed after it.
        const bool readInput = !inputEnded_ && held_.empty() && !(editing_ && awaitedAnswers_);
        const nfds_t count = readInput ? 3 : 2;
        // Bytes of the terminal already read are taken without waiting.
        const bool typedWaiting = readInput && editing_ && TypedCharacters::instance.HasPending();
        // The learner and the worker wake this loop when they get on.
        if (::poll(fds, count, typedWaiting ? 0 : -1) < 0) return;
        if (fds[0].revents & POLLIN) PrintChat();
        if (fds[1].revents & POLLIN) TakeSignals();
        if (noticesDue_) PrintNotices();
        if (readInput && (typedWaiting || (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))) {
            if (editing_) rl_callback_read_char();
            else ReadPipedInput();
        }
    }

    // Notes what the signal pipe says; a message about the brain is then
    // due (PrintNotices), a signal that ends the chat stops it.
    void TakeSignals() {
        unsigned char signals[64];
        const ssize_t n = ::read(signalReader_, signals, sizeof signals);
        for (ssize_t i = 0; i < n; ++i) {
            if (signals[i] == kNoticeByte) {
                noticesDue_ = true;
            } else if (signals[i] == kProgressByte) {
                // a turn ended or start-up learning is over: the loop looks
            } else if (signals[i] == SIGWINCH) {
                if (editing_) rl_resize_terminal();
            } else {
                stopRequested_ = true;
            }
        }
    }

    // Lines are taken from the bytes as they come, each byte looked at once.
    // Of a long line only what the input box could hold is kept; the rest is
    // passed over up to its end.
    void ReadPipedInput() {
        char buffer[1 << 16];
        ssize_t n;
        do {
            n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            inputEnded_ = true;
            if (!inputCarry_.empty() || lineCut_) HoldPipedLine(inputCarry_);
            inputCarry_.clear();
            return;
        }
        const char* at = buffer;
        const char* const end = buffer + n;
        while (at < end) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            const char* stop = newline ? newline : end;
            const std::size_t length = static_cast<std::size_t>(stop - at);
            const std::size_t room = kHeldLineBytes - std::min(kHeldLineBytes, inputCarry_.size());
            inputCarry_.append(at, std::min(room, length));
            if (length > room) lineCut_ = true;
            if (!newline) break;
            HoldPipedLine(inputCarry_);
            inputCarry_.clear();
            lineCut_ = false;
            at = newline + 1;
        }
    }

    // Read as varn-brain reads a file: UTF-8, else Windows-1252.
    void HoldPipedLine(std::string_view line) {
        if (!lineCut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool legacy = false;
        held_.push_back(text_input::DecodeLine(line, legacy, lineCut_));
    }

    void StartEditing() {
        activeSession = this;
        rl_catch_signals = 0;  // Ctrl+C and friends come to our own handler
        rl_catch_sigwinch = 0;
        rl_getc_function = TypedCharacters::Read;  // before libedit starts
        history_.Load();
        rl_callback_handler_install(kPrompt, OnTypedLine);
        editingShown_ = true;
    }

    void StopEditing() {
        if (editingShown_) rl_callback_handler_remove();
        editingShown_ = false;
        // The shell's prompt starts on a line of its own.
        std::fputs("\n", stdout);
        std::fflush(stdout);
        activeSession = nullptr;
    }

    // Prints whole lines; on a terminal the prompt and the line being typed
    // are taken away first and drawn again below the new lines.
    void Show(std::string_view lines) {
        if (!editingShown_) {
            Emit(STDOUT_FILENO, lines);
            return;
        }
        const int rowsAbove = CursorRowInPrompt();
        if (rowsAbove > 0) std::fprintf(stdout, "\033[%dA", rowsAbove);
        std::fputs("\r\033[J", stdout);
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        std::fflush(stdout);
        rl_forced_update_display();
    }

    // Writes `text` to `fd` (standard output or error) as its reader takes
    // it, but never past a signal that ends the chat: while the reader takes
    // nothing (a full pipe that nobody reads) the signal pipe is watched
    // too, and once the chat is to stop, only what the reader takes at once
    // is written and the rest is dropped, so that the chat ends and saves.
    // Each write is at most what a pipe that has room takes without waiting.
    // A file or a pipe is written at once (a pipe through a description of
    // its own that never waits), so the wait (and its system call) comes only
    // when the pipe is full.
    void Emit(int fd, std::string_view text) {
        const int direct = fd == STDOUT_FILENO ? stdoutPipe_.fd : fd == STDERR_FILENO ? stderrPipe_.fd : -1;
        bool full = false;
        while (!text.empty()) {
            const std::size_t chunk = std::min<std::size_t>(text.size(), PIPE_BUF);
            if (direct >= 0 && !full) {
                const ssize_t n = ::write(direct, text.data(), chunk);
                if (n > 0) {
                    text.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n == 0 || errno != EAGAIN) return;  // a reader gone (EPIPE): nothing more can be said there
                if (stopRequested_) return;
                full = true;
            }
            pollfd fds[2] = {{fd, POLLOUT, 0}, {signalReader_, POLLIN, 0}};
            const int ready = ::poll(fds, stopRequested_ ? 1 : 2, stopRequested_ ? 0 : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            if (!stopRequested_ && (fds[1].revents & POLLIN)) {
                TakeSignals();
                continue;
            }
            if (!(fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))) continue;
            full = false;
            const ssize_t n = ::write(fd, text.data(), chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a reader gone (EPIPE), a full disk: nothing more can be said there
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Where output can be written without a wait first: a regular file
    // itself (it never waits for a reader), a pipe's write end opened again
    // as a description of this program's own that never waits (the one it
    // was given is shared with whoever started it, so its mode stays as it
    // is); -1 for anything else (a terminal), which is waited for.
    struct PipeWriter {
        explicit PipeWriter(int given) {
            struct stat info {};
            if (::fstat(given, &info) != 0) return;
            if (S_ISREG(info.st_mode)) {
                fd = given;
            } else if (S_ISFIFO(info.st_mode)) {
                const std::string path = "/proc/self/fd/" + std::to_string(given);
                fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
                owned = fd >= 0;
            }
        }
        ~PipeWriter() {
            if (owned) ::close(fd);
        }
        PipeWriter(const PipeWriter&) = delete;
        PipeWriter& operator=(const PipeWriter&) = delete;
        int fd = -1;
        bool owned = false;
    };

    // Which row of the prompt's area, counting from 0, the cursor is on.
    static int CursorRowInPrompt() {
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
        std::size_t columns = std::char_traits<char>::length(kPrompt);
        if (rl_line_buffer != nullptr && rl_point > 0) {
            const std::string typed(rl_line_buffer, static_cast<std::size_t>(rl_point));
            std::mbstate_t state{};
            const char* from = typed.c_str();
            std::wstring wide(typed.size() + 1, L'\0');
            const std::size_t count = std::mbsrtowcs(wide.data(), &from, wide.size(), &state);
            const int width = count == static_cast<std::size_t>(-1) ? -1 : ::wcswidth(wide.c_str(), count);
            columns += width < 0 ? typed.size() : static_cast<std::size_t>(width);
        }
        return static_cast<int>(columns / size.ws_col);
    }

    int chatReader_;
    int signalReader_;
    bool editing_;
    PipeWriter stdoutPipe_{STDOUT_FILENO};
    PipeWriter stderrPipe_{STDERR_FILENO};
    bool editingShown_ = false;
    bool startupOver_ = false;
    bool inputEnded_ = false;
    bool stopRequested_ = false;
    bool noticesDue_ = false;  // a message about the brain waits to be printed
    std::optional<std::uint64_t> awaitedAnswers_;
    std::uint64_t answersPrinted_ = 0;  // lines of other threads printed (see kOtherLine)
    std::string ownLines_;              // see HoldOwnLine
    std::deque<std::u16string> held_;
    std::string chatCarry_;
    std::string inputCarry_;
    bool lineCut_ = false;  // the line being read is longer than what is kept of it
    LineHistory history_{LineHistory::DefaultPath()};
};

}  // namespace

class ChatTerminal::Pipes {
public:
    PipePair chat, signals;
};

class ChatTerminal::Session : public ::Session {
public:
    using ::Session::Session;
};

ChatTerminal::ChatTerminal(bool editing)
    : pipes_(std::make_unique<Pipes>()),
      inputIsTerminal_(::isatty(STDIN_FILENO) == 1),
      mainThread_(std::this_thread::get_id()) {
    if (!ok()) return;
    ::fcntl(pipes_->chat.reader(), F_SETFL, O_NONBLOCK);
    signalWriter = pipes_->signals.writer();
    ::fcntl(signalWriter, F_SETFL, O_NONBLOCK);
    // Taken both by the loop and by a write that waits for its reader: the
    // one that looks second may find it empty.
    ::fcntl(pipes_->signals.reader(), F_SETFL, O_NONBLOCK);
    CatchSignals();
    session_ = std::make_unique<Session>(pipes_->chat.reader(), pipes_->signals.reader(), editing);
}

ChatTerminal::~ChatTerminal() = default;

bool ChatTerminal::ok() const { return pipes_->chat.ok() && pipes_->signals.ok(); }

void ChatTerminal::WakeForNotice() {
    const unsigned char byte = kNoticeByte;
    [[maybe_unused]] const ssize_t n = ::write(signalWriter, &byte, 1);
}

void ChatTerminal::WakeForProgress() {
    const unsigned char byte = kProgressByte;
    [[maybe_unused]] const ssize_t n = ::write(signalWriter, &byte, 1);
}

void ChatTerminal::Show(const char16_t* line) {
    const bool own = std::this_thread::get_id() == mainThread_;
    if (inputIsTerminal_ && own) return;
    // A word of a brain made elsewhere may hold control characters: shown
    // escaped, never sent to the terminal.
    if (own) session_->HoldOwnLine(ShownText(line) + "\n");
    else WriteAll(pipes_->chat.writer(), kOtherLine + ShownText(line) + "\n");
}

void ChatTerminal::Run() { session_->Run(); }
void ChatTerminal::PrintChat() { session_->PrintChat(); }
void ChatTerminal::PrintNotices() { session_->PrintNotices(); }
void ChatTerminal::SaveHistory() { session_->SaveHistory(); }
