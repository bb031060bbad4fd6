/*
 * Turns the quit signals into calls of a callback on an ordinary thread. The signals are blocked,
 * so they stay pending until a signalfd delivers them; the reader thread sleeps in poll on that
 * descriptor and on an eventfd used to stop it. The destructor writes to the eventfd and joins the
 * thread before the state and its descriptors go.
 */
#include "device/main/quit_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <thread>

namespace device {
namespace {

sigset_t quit_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void block_quit_signals() {
    const sigset_t set = quit_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct QuitSignals::State {
    int signals = -1;
    int stop = -1;
    std::thread reader;

    ~State() {
        close_fd(signals);
        close_fd(stop);
    }

    void read_until_stopped(const std::function<void(int)>& on_signal) const {
        for (;;) {
            pollfd fds[2] = {{signals, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stop is looked at first, so a signal that arrives together with it is not handed on.
            // The eventfd is never read and therefore stays readable.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            signalfd_siginfo info{};
            const ssize_t got = ::read(signals, &info, sizeof info);
            if (got == static_cast<ssize_t>(sizeof info)) {
                if (on_signal) on_signal(static_cast<int>(info.ssi_signo));
            } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
                return;
            }
        }
    }
};

QuitSignals::QuitSignals(std::function<void(int)> on_signal) : state_(std::make_unique<State>()) {
    block_quit_signals();
    const sigset_t set = quit_set();
    state_->signals = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    state_->stop = ::eventfd(0, EFD_CLOEXEC);
    // Both descriptors are needed: without the eventfd the reader could not be woken to end. No
    // thread is started here, so reading() is false and the destructor has nothing to join.
    if (state_->signals < 0 || state_->stop < 0) {
        close_fd(state_->signals);
        close_fd(state_->stop);
        return;
    }
    State* state = state_.get();
    state_->reader = std::thread([state, on_signal = std::move(on_signal)] { state->read_until_stopped(on_signal); });
}

QuitSignals::~QuitSignals() {
    if (state_->reader.joinable()) {
        const std::uint64_t one = 1;
        // Repeated when interrupted, because the join below waits until the reader has seen this
        // write.
        while (::write(state_->stop, &one, sizeof one) < 0 && errno == EINTR) {
        }
        state_->reader.join();
    }
}

bool QuitSignals::reading() const { return state_->reader.joinable(); }

}  // namespace device
