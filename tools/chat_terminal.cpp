#include "tools/chat_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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

#include <editline/readline.h>

#include "control/chat.h"
#include "device/core/utf.h"
#include "engine/brain_report.h"
#include "engine/line.h"
#include "tools/line_history.h"
#include "tools/terminal_pipes.h"
#include "tools/text_input.h"
#include "tools/typed_characters.h"

namespace {

constexpr const char* kPrompt = "> ";
constexpr std::size_t kTypedLimit = kLongestLine;  // what the chat window's input box keeps
// Bytes of a piped line kept before it is cut: any text this long makes
// more than kTypedLimit UTF-16 units (no UTF-8 character takes more than
// three bytes per unit, a Windows-1252 byte makes one).
constexpr std::size_t kHeldLineBytes = 3 * kTypedLimit + 6;

// The chat pipe carries the lines of the other threads (an answer, the
// greeting), each begun with kOtherLine (a line's own control characters are
// shown escaped, so none begins with it); the loop's own lines (an echo) are
// held by the loop itself and printed with the lines that come next. The
// loop takes the tags off and counts the answers it has printed: it hands
// the next piped line over once the last one's answer is out, so every
// answer stands below its own line, and the answer's line is the one
// wake-up a turn costs the loop.
constexpr char kOtherLine = '\x01';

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
    ::fcntl(pipes_->signals.writer(), F_SETFL, O_NONBLOCK);
    // Taken both by the loop and by a write that waits for its reader: the
    // one that looks second may find it empty.
    ::fcntl(pipes_->signals.reader(), F_SETFL, O_NONBLOCK);
    CatchSignals(pipes_->signals.writer());
    session_ = std::make_unique<Session>(pipes_->chat.reader(), pipes_->signals.reader(), editing);
}

ChatTerminal::~ChatTerminal() = default;

bool ChatTerminal::ok() const { return pipes_->chat.ok() && pipes_->signals.ok(); }

void ChatTerminal::WakeForNotice() {
    const unsigned char byte = kNoticeByte;
    [[maybe_unused]] const ssize_t n = ::write(pipes_->signals.writer(), &byte, 1);
}

void ChatTerminal::WakeForProgress() {
    const unsigned char byte = kProgressByte;
    [[maybe_unused]] const ssize_t n = ::write(pipes_->signals.writer(), &byte, 1);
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
