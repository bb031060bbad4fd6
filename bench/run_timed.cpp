// Times a real program from outside, as a user would see it.
//   run_timed [--runs N] [--remove FILE] [--until-line] -- PROGRAM ARGS...
//             [--and PROGRAM ARGS...]...
// Runs PROGRAM N times (default 5) and prints one line:
//   median_ms=<median wall time> min_ms=<fastest> cpu_ms=<median processor
//   time, user and system> max_rss_kb=<largest peak RSS>
//   wall_each=<every run's wall time, in order, comma-separated>
//   cpu_each=<every run's processor time, likewise>
// With --and, the programs take turns (the first, the second, ..., the
// first again), so that a machine that grows busier or quieter meets them
// alike, and there is one such line for each, in their order.
// The processor time leaves out the time spent waiting for a free core, which
// on a busy machine is most of the spread in wall times. The program's own
// standard error is dropped (it is run many times).
// --remove FILE deletes FILE before every run of every program (a fresh
// brain each time).
// --until-line times from the start to the first line on the program's
// standard output (then closes its standard input and waits for it to end);
// the first line's text is printed on a second line.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    double ms = 0;
    double cpuMs = 0;
    long rssKb = 0;
    std::string firstLine;
};

Run RunOnce(char** argv, bool untilLine) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(untilLine ? fromChild[1] : null, 1);
        ::dup2(null, 2);
        ::close(toChild[0]), ::close(toChild[1]), ::close(fromChild[0]), ::close(fromChild[1]);
        ::execvp(argv[0], argv);
        std::perror(argv[0]);
        std::_Exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    Run run;
    if (untilLine) {
        char c;
        while (::read(fromChild[0], &c, 1) == 1 && c != '\n') run.firstLine += c;
        run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ::close(toChild[1]);
        while (::read(fromChild[0], &c, 1) == 1) {}
    } else {
        ::close(toChild[1]);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!untilLine) run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::close(fromChild[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "run_timed: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    run.rssKb = usage.ru_maxrss;
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool untilLine = false;
    std::vector<std::string> remove;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--remove" && i + 1 < argc) remove.push_back(argv[++i]);
        else if (arg == "--until-line") untilLine = true;
        else if (arg == "--") { ++i; break; }
        else return std::fprintf(stderr, "run_timed: unknown option %s\n", arg.c_str()), 2;
    }
    // Each program's words end where the next --and stands.
    std::vector<char**> programs;
    for (int start = i; start < argc;) {
        int end = start;
        while (end < argc && std::string(argv[end]) != "--and") ++end;
        if (end == start) break;
        programs.push_back(argv + start);
        if (end < argc) argv[end] = nullptr;
        start = end + 1;
    }
    if (programs.empty() || runs < 1)
        return std::fprintf(stderr, "usage: run_timed [--runs N] [--remove FILE] [--until-line] -- PROGRAM ARGS... "
                                    "[--and PROGRAM ARGS...]...\n"),
               2;
    struct Figures {
        std::vector<double> times, cpu;
        long rss = 0;
        std::string firstLine;
    };
    std::vector<Figures> figures(programs.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            for (const std::string& f : remove) ::unlink(f.c_str());
            const Run run = RunOnce(programs[p], untilLine);
            figures[p].times.push_back(run.ms);
            figures[p].cpu.push_back(run.cpuMs);
            figures[p].rss = std::max(figures[p].rss, run.rssKb);
            figures[p].firstLine = run.firstLine;
        }
    }
    const auto median = [runs](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return runs % 2 ? v[runs / 2] : (v[runs / 2 - 1] + v[runs / 2]) / 2;
    };
    const auto each = [](const std::vector<double>& v) {
        std::string list;
        for (const double ms : v) list += (list.empty() ? "" : ",") + std::to_string(ms);
        return list;
    };
    for (Figures& f : figures) {
        const std::string wallEach = each(f.times), cpuEach = each(f.cpu);
        const double wall = median(f.times);
        std::printf("median_ms=%.3f min_ms=%.3f cpu_ms=%.3f max_rss_kb=%ld wall_each=%s cpu_each=%s\n", wall,
                    f.times.front(), median(f.cpu), f.rss, wallEach.c_str(), cpuEach.c_str());
        if (untilLine) std::printf("%s\n", f.firstLine.c_str());
    }
    return 0;
}
