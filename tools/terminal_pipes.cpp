#include "tools/terminal_pipes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

PipePair::PipePair() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

PipePair::~PipePair() {
    for (const int fd : fds_)
        if (fd >= 0) ::close(fd);
}

namespace {

// Signals only say "something happened" through this pipe; the main loop
// does the work. A message about the brain file comes the same way.
int signalWriter = -1;

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalWriter, &byte, 1);
    errno = saved;
}

}  // namespace

void CatchSignals(int writer) {
    signalWriter = writer;
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) ::sigaction(signal, &action, nullptr);
    // A reader that goes away (varn-chat ... | head -1) must not stop the save.
    ::signal(SIGPIPE, SIG_IGN);
}

PipeWriter::PipeWriter(int given) {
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

PipeWriter::~PipeWriter() {
    if (owned) ::close(fd);
}
