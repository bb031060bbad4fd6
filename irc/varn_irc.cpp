// varn-irc: the chatterbot on IRC. Connects to one server, joins its
// channels, learns from them and answers, on the same brain as the other
// programs (as its one writer while it runs).
//
// Threads: the main thread runs the connection, the bot and every call of
// the brain; the brain's background saver runs on its own and wakes the
// main loop through the same pipe as the signals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "irc/bot.h"
#include "irc/bot_brain.h"
#include "irc/config.h"
#include "irc/connection.h"
#include "irc/secrets.h"
#include "varn_version.h"

namespace {

constexpr const char* kUsage =
    "Usage: varn-irc [--config FILE] [--check-config] [-v] [--SETTING VALUE]...\n"
    "\n"
    "The chatterbot as an IRC bot: connects to a server, joins channels, learns\n"
    "their lines into your brain (the same brain.dat as varn-chat's) and answers\n"
    "when it is addressed (\"varn: hi\", \"varn, hi\", or its nick anywhere) and in\n"
    "private messages.\n"
    "\n"
    "Settings come from $XDG_CONFIG_HOME/varn-engine/irc.conf (else\n"
    "~/.config/varn-engine/irc.conf), 'key = value' lines with [#channel]\n"
    "sections for learn and reply in one channel; each is also an option\n"
    "(--port 6697 or --port=6697), which wins over the file:\n"
    "\n"
    "  server HOST          the IRC server (needed)\n"
    "  port N               6697 with TLS, else 6667\n"
    "  tls yes|no           on, unless the port is given and is not 6697\n"
    "  tls-verify yes|no    check the server's certificate (yes; no is warned)\n"
    "  tls-ca FILE          also trust the certificates in FILE\n"
    "  nick N[,N...]        the nick, then alternatives when it is taken (varn)\n"
    "  user NAME            the user name (varn)\n"
    "  realname TEXT        the real name\n"
    "  channels #A[,#B...]  the channels to join (needed)\n"
    "  owner MASK[,...]     nick!user@host masks (* and ?) whose private\n"
    "                       !listwords and !delebrain are obeyed\n"
    "  ignore NICK|MASK,... people whose lines are neither learned nor answered\n"
    "  learn all|addressed|none        which channel lines are learned (all)\n"
    "  reply addressed|none|CHANCE     answer addressed lines, none, or also\n"
    "                       others with a chance from 0 to 1 (addressed)\n"
    "  rate-interval S      seconds per line sent (2)\n"
    "  rate-burst N         lines that may go at once (4)\n"
    "  rejoin-delay S       seconds before joining again after a kick (10)\n"
    "  password-file FILE   the server's password, in a file only you may read\n"
    "  password-env NAME    ... or in this environment variable\n"
    "  sasl-user NAME       log in with SASL PLAIN as NAME\n"
    "  sasl-password-file FILE, sasl-password-env NAME   its password\n"
    "  brain FILE           another brain than the one in your data folder\n"
    "\n"
    "Options:\n"
    "  --config FILE        read the settings from FILE\n"
    "  --check-config       read the settings, say every problem, exit 1 on any\n"
    "  -v, --verbose        also log the protocol (passwords hidden)\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "It logs one line per event to standard error. SIGTERM, SIGINT and SIGHUP\n"
    "end it: QUIT is sent and the brain saved. Exit status: 0 after a stop and a\n"
    "good save, 1 for a bad configuration, a brain in use by another program or\n"
    "a failed save, 2 for a wrong command line.\n";

// Global because a signal handler gets nothing but the signal number. Main sets it to the pipe's
// write end before it installs the handlers and opens the brain, as both write to it.
int signalWriter = -1;
// No signal has the number 0, so one pipe can carry both signals and notices, told apart by the
// byte's value.
constexpr unsigned char kNoticeByte = 0;

// Does no more than write one byte, since few calls are allowed in a signal handler; the main loop
// does the rest. errno is put back because the handler may run between a failed call and the code
// that reads its errno.
void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalWriter, &byte, 1);
    errno = saved;
}

void Log(const std::string& text) {
    const std::string line = "varn-irc: " + text + "\n";
    // The line goes out in a single unbuffered write, so it appears at once and nothing is left to
    // flush at the end.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// The steady clock doesn't jump when the system time is set, so waits keep their length. Its
// values mean something only relative to each other.
irc::Millis Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns the exit status 2, so that main can end with it directly; faults in the settings end
// with 1 instead.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "varn-irc: %s\nTry 'varn-irc --help'.\n", message.c_str());
    return 2;
}

// The settings are only collected here, in the order given, because they have to be applied after
// the configuration file, which is read once all options are known.
struct Options {
    std::string config;
    bool checkConfig = false;
    bool verbose = false;
    std::vector<std::pair<std::string, std::string>> settings;
};

// Keeps the bot connected until a signal stops it. Run opens one connection after another and
// waits between them, Talk serves a single one, and Flush is the one place where lines leave the
// bot. It holds references to the settings and the brain, so both must outlive it.
class Runner {
public:
    // The random functions given to the bot and the backoff capture `this`, so a Runner must stay
    // where it was built: a copy or a move would leave them pointing at the old object.
    Runner(const irc::Settings& settings, irc::Secrets secrets, irc::ChatBrain& brain, bool verbose, int signalReader)
        : settings_(settings),
          signalReader_(signalReader),
          random_(std::random_device{}()),
          brain_(brain),
          bot_(settings, std::move(secrets), brain,
               {Log, verbose ? std::function<void(const std::string&)>(Log) : [](const std::string&) {}},
               [this] { return std::uniform_real_distribution<double>(0, 1)(random_); }),
          backoff_([this] { return std::uniform_real_distribution<double>(0, 1)(random_); }),
          verbose_(verbose) {}

    // Until a signal asks to stop.
    void Run() {
        const irc::Endpoint endpoint{settings_.server, settings_.Port(), settings_.Tls(), settings_.tlsVerify,
                                     settings_.tlsCa};
        while (!stop_) {
            std::string problem;
            Log("connecting to " + endpoint.host + " port " + std::to_string(endpoint.port) +
                (endpoint.tls ? " with TLS" : " without TLS"));
            auto connection = irc::Connection::Open(endpoint, 30000, signalReader_, problem);
            if (!connection) {
                // A signal's byte may be waiting in the pipe. Reading it now lets a stop end the
                // loop at once, without a log line about trying again.
                TakeSignals(0);
                if (stop_) break;
                const irc::Millis wait = backoff_.Next();
                Log(problem + "; trying again in " + Seconds(wait));
                Pause(wait);
                continue;
            }
            Log("connected");
            // Borrowed from `connection` for Talk and Flush, and set back to null before the owner
            // closes it.
            connection_ = connection.get();
            problem = Talk();
            if (stop_) {
                // Quit only queues its line, so Flush has to follow while the connection is still
                // open. Whether it succeeds no longer matters.
                bot_.Quit("varn-irc stops");
                Flush();
            }
            connection_ = nullptr;
            connection.reset();
            if (stop_) break;
            // The same backoff serves failed and lost connections. As only a registration resets
            // it, a server that accepts and then drops the bot is tried at growing intervals too.
            const irc::Millis wait = backoff_.Next();
            Log("connection lost: " + problem + "; connecting again in " + Seconds(wait));
            Pause(wait);
        }
    }

private:
    static std::string Seconds(irc::Millis ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
        return text;
    }

    // One connection; returns why it ended ("" for a stop).
    std::string Talk() {
        // What the bot queues here goes out only through Flush, so that comes before the first
        // wait for the server.
        bot_.Connected(Now());
        if (!Flush()) return sendProblem_;
        // Local to one connection, so each connection resets the backoff once, at its own
        // registration.
        bool registered = false;
        while (!stop_) {
            const irc::Millis now = Now();
            const irc::Millis wake = bot_.NextWake();
            // Data the connection has already taken from the socket doesn't show up in poll, so
            // with Pending the wait is 0. Otherwise it lasts until the bot's next wake: 2500 ms
            // ahead gives 2500, one already past gives 0, five minutes ahead gives 60000 and
            // another turn. The limits also keep the value within an int.
            const int timeout = connection_->Pending() ? 0 : static_cast<int>(std::clamp<irc::Millis>(wake - now, 0, 60000));
            pollfd fds[2] = {{connection_->fd(), POLLIN, 0}, {signalReader_, POLLIN, 0}};
            const int n = ::poll(fds, 2, timeout);
            // EINTR is no failure: a signal came, and its byte is in the pipe for the next turn.
            // fds is not filled in then, which is why the tests below ask for n > 0.
            if (n < 0 && errno != EINTR) return std::strerror(errno);
            if (n > 0 && (fds[1].revents & POLLIN)) TakeSignals(0);
            if (stop_) return "";
            // A hang-up or an error also leads to Read, which reports the reason and may still
            // deliver the last lines.
            if (connection_->Pending() || (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
                std::vector<std::string> lines;
                std::string problem;
                // `open` is looked at only after the lines are handled and the brain is synced, so
                // what came in together with the close is not lost.
                const bool open = connection_->Read(lines, problem);
                for (const auto& line : lines) {
                    bot_.Received(line, Now());
                    // Flushing after each line lets an answer go out before the next line is
                    // handled.
                    if (!Flush()) return sendProblem_;
                }
                // The lines learned without an answer: one sync for the batch.
                brain_.Sync();
                if (!open) return problem;
            }
            // Runs on each turn, also when poll timed out, as this is where the bot gets to do
            // what its NextWake asked for.
            bot_.Tick(Now());
            if (!Flush()) return sendProblem_;
            if (bot_.Registered() && !registered) {
                registered = true;
                // A connection that got as far as registering counts as a success, so the next
                // loss starts again from the shortest wait.
                backoff_.Reset();
            }
            if (bot_.Lost()) return "the server stopped answering or closed the session";
        }
        return "";
    }

    bool Flush() {
        for (const auto& line : bot_.TakeLines()) {
            if (verbose_) Log(">> " + irc::LineForLog(line));
            if (!connection_->SendLine(line, sendProblem_)) {
                // "not sent" at the start means this one line was refused while the connection
                // still works, so the others go on. Any other problem ends the connection. The
                // test depends on the wording that SendLine uses, and the log line is built from
                // it as well.
                if (sendProblem_.rfind("not sent", 0) == 0) {
                    Log("a line was " + sendProblem_);
                    continue;
                }
                return false;
            }
        }
        return true;
    }

    void Pause(irc::Millis wait) {
        // The end is fixed once because TakeSignals also returns early for a notice. With a wait
        // of 8000 ms and a notice after 3000, the next round waits the remaining 5000.
        const irc::Millis until = Now() + wait;
        while (!stop_) {
            const irc::Millis left = until - Now();
            if (left <= 0) break;
            TakeSignals(static_cast<int>(left));
        }
    }

    // Waits up to `timeout` ms for the pipe; notes a stop, logs notices.
    void TakeSignals(int timeout) {
        pollfd fd{signalReader_, POLLIN, 0};
        // Also returns when a signal interrupts the poll; its byte stays in the pipe for the next
        // call.
        if (::poll(&fd, 1, timeout) <= 0) return;
        unsigned char bytes[64];
        // More than 64 waiting bytes are left for the next call. A failed read gives -1, and the
        // loop below then doesn't run.
        const ssize_t n = ::read(signalReader_, bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kNoticeByte) {
                // The byte only says that there is something to fetch; the text itself comes from
                // the brain, here on the main thread.
                LogNotices();
            } else if (!stop_) {
                // Only the first signal is logged; later ones change nothing, since the stop is
                // already under way.
                stop_ = true;
                Log(std::string("stopping on ") + ::strsignal(bytes[i]));
            }
        }
    }

public:
    // Public because main calls it once more after Run. Several bytes may stand for one notice,
    // and an empty one logs nothing.
    void LogNotices() {
        const std::string notice = brain_.TakeNotice();
        for (std::size_t start = 0; start < notice.size();) {
            std::size_t end = notice.find('\n', start);
            if (end == std::string::npos) end = notice.size();
            if (end > start) Log(notice.substr(start, end - start));
            // After the last line this goes past the end of the text, which ends the loop.
            start = end + 1;
        }
    }

private:
    const irc::Settings& settings_;
    int signalReader_;
    // Declared before bot_ and backoff_, so it is built before them and destroyed after them; both
    // draw from it through their random functions.
    std::mt19937 random_;
    irc::ChatBrain& brain_;
    irc::Bot bot_;
    irc::Backoff backoff_;
    bool verbose_;
    bool stop_ = false;
    irc::Connection* connection_ = nullptr;
    // Filled in by a failing SendLine. When Flush returns false, Talk hands this on as the reason
    // for the lost connection.
    std::string sendProblem_;
};

// Asks the configuration code for the names, so a new setting becomes a command line option
// without a change here.
bool IsSetting(const std::string& key) {
    for (const auto name : irc::SettingNames())
        if (name == key) return true;
    return false;
}

}  // namespace

// Settings are gathered from all sources and judged together before anything is started. Then the
// order matters: the pipe, the signal handlers, the brain, the Runner, and last the closing of the
// brain, whose outcome decides the exit status.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            std::fputs("varn-irc " VARN_VERSION "\n", stdout);
            return 0;
        }
        if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (arg == "--check-config") {
            options.checkConfig = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) return UsageError("takes no arguments, got " + arg);
        const std::size_t eq = arg.find('=');
        // In "--port=6697" the "=" is at 6, so 6 - 2 = 4 characters from position 2 give "port".
        const std::string key = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (key != "config" && !IsSetting(key)) {
            if (key == "password" || key == "sasl-password")
                return UsageError("--" + key + " is not taken: a password on the command line is seen by every user "
                                  "of this machine; use --" + key + "-file or --" + key + "-env");
            return UsageError("unknown option " + arg);
        }
        // "--key=" gives an empty value. Without "=", the next argument is taken as it is, even if
        // it begins with "--".
        std::string value;
        if (eq != std::string::npos) value = arg.substr(eq + 1);
        else if (i + 1 < argc) value = argv[++i];
        else return UsageError("--" + key + " needs a value");
        if (key == "config") options.config = value;
        else options.settings.emplace_back(key, value);
    }

    irc::Settings settings;
    settings.versionReply = "varn-irc " VARN_VERSION;
    std::vector<irc::ConfigProblem> problems;
    const bool namedConfig = !options.config.empty();
    const std::string configPath =
        namedConfig ? options.config : irc::DefaultConfigPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // A file named with --config must be readable. The default one may be absent, as the options
    // alone can hold all that is needed.
    if (namedConfig || ::access(configPath.c_str(), F_OK) == 0) {
        std::string problem;
        const auto text = irc::ReadConfigFile(configPath, problem);
        // The problem text has to begin with the path and two more characters, which are cut off
        // because ConfigProblem holds the path separately: for "a.conf" that is the first 8. A
        // text shorter than that would make substr throw.
        if (!text) problems.push_back({configPath, problem.substr(configPath.size() + 2)});
        else irc::ParseConfig(*text, configPath, settings, problems);
    }
    // Applied after the file, which is what lets the command line win.
    for (const auto& [key, value] : options.settings) irc::ApplySetting(settings, key, value, "--" + key, problems);
    // Comes after both sources, since only then is it known which settings are still lacking.
    irc::FinishSettings(settings, problems);

    irc::Secrets secrets;
    // The file wins if both are named. If neither is, the password stays empty, and that is no
    // problem by itself.
    auto secret = [&](const std::string& file, const std::string& variable, std::string& into) {
        std::string problem;
        std::optional<std::string> value;
        if (!file.empty()) value = irc::ReadSecretFile(file, problem);
        else if (!variable.empty()) value = irc::ReadSecretVariable(variable, problem);
        else return;
        if (value) into = *value;
        else problems.push_back({"password", problem});
    };
    // Done before the check for problems, so --check-config also finds a password file that can't
    // be used.
    secret(settings.passwordFile, settings.passwordEnv, secrets.serverPassword);
    secret(settings.saslPasswordFile, settings.saslPasswordEnv, secrets.saslPassword);

    // Every problem is logged before ending, so all of them can be corrected in one go.
    for (const auto& p : problems) Log(p.Text());
    if (!problems.empty()) {
        Log(std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") +
            " in the settings; not starting");
        return 1;
    }
    // Ends before the brain is opened, so a check also works while another program is using it.
    if (options.checkConfig) {
        std::printf("%s: the settings are sound\n", configPath.c_str());
        return 0;
    }
    if (settings.Tls() && !settings.tlsVerify)
        Log("warning: tls-verify = no: the server's certificate is not checked, so anyone between here and "
            "the server can read and change what is said");
    if (!settings.Tls()) Log("warning: the connection is not encrypted (tls = no)");

    int pipeFds[2];
    // Non-blocking on both ends: a signal handler must not hang on a full pipe, nor the main loop
    // on an empty one. With O_CLOEXEC no program started from here inherits the pipe.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log(std::string("cannot start: ") + std::strerror(errno));
        return 1;
    }
    // Has to be set before the handlers are installed, or an early signal would be written to
    // descriptor -1 and lost.
    signalWriter = pipeFds[1];
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SIGPIPE is ignored below, so writing to a connection the server has closed fails with an
    // error instead of ending the program before the brain is saved.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::string message;
    // The callback only writes a byte to wake the main loop, so fetching and logging the notice
    // stay on the main thread. `message` is used either way: as the reason if opening fails, else
    // as lines to log.
    auto brain = irc::OpenBotBrain(
        "varn-irc", settings.brain,
        [] {
            const unsigned char byte = kNoticeByte;
            [[maybe_unused]] const ssize_t n = ::write(signalWriter, &byte, 1);
        },
        message);
    if (!brain) {
        Log(message + "; ending without writing it");
        return 1;
    }
    for (std::size_t start = 0; start < message.size();) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        if (end > start) Log(message.substr(start, end - start));
        start = end + 1;
    }
    Log("the brain knows " + std::to_string(brain->WordCount()) + " words");

    {
        // The block ends the Runner, and the bot in it, before the brain they refer to is closed.
        Runner runner(settings, std::move(secrets), *brain, options.verbose, pipeFds[0]);
        runner.Run();
        // A stop ends the loop without reading the pipe again, so a notice may still be waiting.
        runner.LogNotices();
    }
    const irc::BrainEnd end = brain->Close();
    // Only a failed save gives status 1. A brain that was not saved for another reason is logged,
    // and the program still ends with 0.
    if (end.failed) {
        Log("the brain could not be saved: " + end.reason + "; the file on disk is unchanged");
        return 1;
    }
    if (end.saved) Log("the brain is saved");
    else if (!end.reason.empty()) Log("the brain was not saved: " + end.reason);
    return 0;
}
