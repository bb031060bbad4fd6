// The pipes under varn-chat's terminal loop and the writing into them: a
// pipe pair for the lines of the other threads and one for the signals, the
// signal handlers that only write a byte into the latter (the loop does the
// work), and the plain writes of the loop's output.
//
//   PipePair signals;
//   CatchSignals(signals.writer());   // SIGINT, SIGTERM, SIGHUP, SIGWINCH
//   PipeWriter out(STDOUT_FILENO);    // out.fd: written at once, or -1
//   WriteAll(STDERR_FILENO, text);
//
// Threads: WriteAll on any thread; the rest on the main thread.
#pragma once

#include <string_view>

// The signal pipe's bytes besides a signal's number: a message about the
// brain file waits; a turn ended or start-up learning is over.
constexpr unsigned char kNoticeByte = 0;
constexpr unsigned char kProgressByte = 255;

// Writes all of `text` to `fd`, as far as it takes it (a reader gone, a full
// disk: the rest is dropped).
void WriteAll(int fd, std::string_view text);

class PipePair {
public:
    PipePair();
    ~PipePair();
    PipePair(const PipePair&) = delete;
    PipePair& operator=(const PipePair&) = delete;
    bool ok() const { return fds_[0] >= 0; }
    int reader() const { return fds_[0]; }
    int writer() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

// SIGINT, SIGTERM, SIGHUP and SIGWINCH write their number into `signalWriter`
// (a pipe's non-blocking end); SIGPIPE is ignored.
void CatchSignals(int signalWriter);

// Where output can be written without a wait first: a regular file
// itself (it never waits for a reader), a pipe's write end opened again
// as a description of this program's own that never waits (the one it
// was given is shared with whoever started it, so its mode stays as it
// is); -1 for anything else (a terminal), which is waited for.
struct PipeWriter {
    explicit PipeWriter(int given);
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;
    int fd = -1;
    bool owned = false;
};
