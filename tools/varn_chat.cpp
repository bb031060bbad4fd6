// varn-chat: the chatterbot in a terminal. The same conversation as the chat
// window (start-up learning, chat worker, chat log with its transcript file,
// brain.dat beside the program, saved at the end), without the window: the
// chat's life cycle (control/chat.h) around the terminal's loop
// (chat_terminal.h).
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/chat.h"
#include "device/core/command_line.h"
#include "texts/chat_log.h"
#include "tools/chat_terminal.h"
#include "varn_version.h"

namespace {

// The doubled backslashes print as \n, so the example can be pasted into a shell as it stands. The
// option lines and kUsageEnd are printed after this text.
constexpr const char* kUsage =
    "Usage: varn-chat [-b FILE]\n"
    "\n"
    "Chats with the chatterbot in the terminal, on the brain in your data folder\n"
    "($XDG_DATA_HOME/varn-engine/brain.dat, else\n"
    "~/.local/share/varn-engine/brain.dat; the same brain as the chat window's),\n"
    "which is saved when the chat ends. Every line of the conversation also goes\n"
    "to this run's transcript in the aichat folder of your documents folder.\n"
    "\n"
    "On a terminal, type a line and press Enter; Ctrl+D or Ctrl+C ends the chat.\n"
    "From a pipe, every input line is answered before the next one is read, and\n"
    "the chat ends with the input:\n"
    "\n"
    "  printf 'hi\\n!listwords\\n' | varn-chat\n"
    "\n"
    "Commands: !listwords (how many words the brain knows), !delebrain (erase it).\n"
    "\n"
    "Options:\n";

// Serves both the reading of the command line and the --help text, so an option added here shows
// up in both.
constexpr device::command_line::Option kOptions[] = {
    {"--brain", 'b', "FILE", "chat with the brain in FILE instead (made when missing)"},
    {"--help", 'h', nullptr, "show this help"},
    {"--version", 'V', nullptr, "show the version"},
};

constexpr const char* kUsageEnd =
    "\n"
    "Every line learned is kept in brain.dat.journal beside the brain until the\n"
    "brain is saved, so a chat that is killed loses nothing it answered.\n"
    "\n"
    "Exit status: 0 when the chat ended normally, 1 when the brain is in use by\n"
    "another program, the chat could not start or the brain could not be saved\n"
    "(the reason is on standard error), 2 for a wrong command line. When the\n"
    "brain's folder cannot be made or written, the chat runs all the same, says\n"
    "once that nothing will be saved and why, and ends with 0.\n";

constexpr const char* kWaiting = "Computing BRAIN parameters, please wait...\n";

// Gives back the exit code for a wrong command line, so main can return the call's result
// directly.
int UsageError(const std::string& message) {
    std::fputs(device::command_line::usage_error("varn-chat", message).c_str(), stderr);
    return 2;
}

}  // namespace

// Settles the command line first, so --help, --version and usage errors end before a Chat exists.
// After that the order matters: claim the brain, set up the terminal, connect the callbacks,
// start, run, stop, print what is left, then disconnect. Each exit after LoadTexts calls
// FreeTexts.
int main(int argc, char** argv) {
    namespace cl = device::command_line;
    // argv[0] is skipped only when there is one; with argc 0 the list is simply empty.
    const cl::Reading reading = cl::read(kOptions, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!reading.error.empty()) return UsageError(reading.error);
    if (reading.help) {
        std::fputs(kUsage, stdout);
        std::fputs(cl::help_lines(kOptions).c_str(), stdout);
        std::fputs(kUsageEnd, stdout);
        return 0;
    }
    if (reading.version) {
        std::fputs("varn-chat " VARN_VERSION "\n", stdout);
        return 0;
    }
    if (!reading.operands.empty()) return UsageError("takes no arguments, got \"" + reading.operands.front() + "\"");
    // The brain file is chosen through a static call before the Chat is made and claims its brain.
    if (const cl::Given* brain = cl::find(reading, "--brain")) Chat::UseBrainFile(brain->value);

    // libedit reads and shows UTF-8 only under the user's character set.
    std::setlocale(LC_CTYPE, "");
    const bool inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    // Line editing needs a terminal at both ends; with either one redirected, the chat runs
    // without it.
    const bool editing = inputIsTerminal && ::isatty(STDOUT_FILENO) == 1;

    // The window program's start, without the window.
    Chat chat("varn-chat");
    Chat::LoadTexts();
    // A value here is the reason for the refusal, so having one means the chat must not go on.
    if (const auto refused = chat.Claim()) {
        std::fprintf(stderr, "varn-chat: %s; ending without writing it\n", refused->c_str());
        Chat::FreeTexts();
        return 1;
    }

    ChatTerminal terminal(editing);
    if (!terminal.ok()) {
        std::fprintf(stderr, "varn-chat: cannot set up the terminal: %s\n", std::strerror(errno));
        Chat::FreeTexts();
        return 1;
    }
    // These callbacks, and the log observer below, hold a reference to the local terminal, so they
    // must be taken out again before main returns.
    SetProgressWaker([&terminal] { terminal.WakeForProgress(); });
    chat.WakeOnNotice([&terminal] { terminal.WakeForNotice(); });

    chat.BeginTranscript();
    SetChatLogObserver([&terminal](const char16_t* line) { terminal.Show(line); });

    // Scripts keep standard output for the conversation.
    std::fputs(kWaiting, editing ? stdout : stderr);
    std::fflush(editing ? stdout : stderr);

    int status = 0;
    if (chat.Start()) {
        terminal.Run();
    } else {
        // The failure only sets the status: Stop and the clean-up below still run, as they do
        // after a normal chat.
        std::fputs("varn-chat: the conversation could not start\n", stderr);
        status = 1;
    }
    // Stop comes before the last printing, because an answer still being made may reach the log
    // only while the chat is stopping. The observer is therefore still connected at this point.
    const Chat::End end = chat.Stop();
    terminal.PrintChat();  // the answer to a line that was in the works at the stop
    terminal.PrintNotices();
    // A failure at the end turns the exit status to 1 even when the conversation itself went well.
    if (end.failed) {
        std::fprintf(stderr, "varn-chat: %s\n", end.FailureLine().c_str());
        status = 1;
    }

    // Empty functions replace the callbacks while terminal is still alive. It is destroyed before
    // chat, being declared later, so a callback left in place could reach a terminal that is gone.
    SetChatLogObserver({});
    chat.WakeOnNotice({});
    SetProgressWaker({});
    Chat::FreeTexts();
    return status;
}
