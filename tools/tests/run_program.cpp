/*
 * Starts a program in a child process with its three standard streams on pipes, feeds its input
 * and gathers both outputs as they come in one poll loop. The loop ends when both outputs are
 * closed or the time is up. A child that still has an output open is then killed; its exit status
 * is collected in either case.
 */
#include "tools/tests/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace cli_test {

Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
            const std::map<std::string, std::string>& env, int seconds) {
    int in[2], out[2], err[2];
    // The child's dup2 copies lose O_CLOEXEC and survive exec, while the originals close.
    // Otherwise the child would hold the writing end of its own input and never see it end.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Set after the fork, so the test's own environment stays as it was.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers inherited from the test.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    Outcome outcome;
    std::size_t written = 0;
    if (input.empty()) ::close(in[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool outOpen = true, errOpen = true, inOpen = !input.empty();
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        const nfds_t count = inOpen ? 3 : 2;
        if (::poll(fds, count, 100) <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well: the read of 0 bytes is what marks an output as closed.
            if (!(i == 0 ? outOpen : errOpen) || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) (i == 0 ? outOpen : errOpen) = false;
            else (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
        }
        if (inOpen && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) {
                ::close(in[1]);
                inOpen = false;
            }
        }
    }
    if (inOpen) ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    if (outOpen || errOpen) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace cli_test
