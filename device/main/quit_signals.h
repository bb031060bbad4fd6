// SIGINT, SIGTERM and SIGHUP as the device's request to end the program.
//
// Nothing runs inside a signal handler: the three signals are blocked in
// every thread (block_quit_signals() runs first in main, before any thread
// exists, so that each thread made later inherits the mask), and a thread of
// this object's own reads them from a signalfd and hands each one to
// `on_signal`, which posts the request into the message loop. A signal that
// came before the object was made is read as soon as it is. Programs started
// from here get an empty mask back (device/shell's program start).
//
//   device::block_quit_signals();
//   ...
//   device::QuitSignals signals([&](int) { system.request_quit(); });
//
// Owner: the device's main owns the one object, and the object its thread
// and signalfd; the signal mask is the process's.
//
// Threads: made and destroyed on the main thread; `on_signal` runs on the
// object's thread.
#pragma once

#include <functional>
#include <memory>

namespace device {

// Blocks SIGINT, SIGTERM and SIGHUP for the calling thread (and the threads
// it makes from now on).
void block_quit_signals();

class QuitSignals {
public:
    // Starts reading the signals; without a signalfd the signals stay
    // blocked and nothing is read (the program then ends by its own means).
    explicit QuitSignals(std::function<void(int signal)> on_signal);
    // Stops the reading thread and waits for it.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the signals are being read.
    bool reading() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace device
