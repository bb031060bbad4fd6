// varn-chat's terminal: the loop that shows the conversation and takes the
// user's lines, on a terminal with line editing and history (libedit), the
// lines of the chat log printed above the prompt as they arrive; from a pipe
// every input line is handed over once the previous one is answered, so that
// a script gets one answer per line, in order. SIGINT, SIGTERM and SIGHUP end
// the loop.
//
//   ChatTerminal terminal(editing);
//   if (!terminal.ok()) ...;
//   chat.WakeOnNotice([&] { terminal.WakeForNotice(); });
//   SetProgressWaker([&] { terminal.WakeForProgress(); });
//   SetChatLogObserver([&](const char16_t* line) { terminal.Show(line); });
//   chat.Start(); terminal.Run(); chat.Stop();
//   terminal.PrintChat(); terminal.PrintNotices();   // what came with the stop
//
// Threads: the main thread runs the loop. Show and the wakers run on
// whichever thread appends or posts (main, chat worker, start-up learner),
// under the chat log's lock for Show; they only write into a pipe that the
// loop reads, so they take no lock and never touch the terminal.
#pragma once

#include <memory>
#include <thread>

class ChatTerminal {
public:
    // `editing`: the input and output are a terminal.
    explicit ChatTerminal(bool editing);
    ~ChatTerminal();
    ChatTerminal(const ChatTerminal&) = delete;
    ChatTerminal& operator=(const ChatTerminal&) = delete;

    // Whether its pipes could be made (errno says why not).
    bool ok() const;

    // Any thread: a message about the brain waits; a turn ended or start-up
    // learning is over.
    void WakeForNotice();
    void WakeForProgress();
    // Any thread: a line of the chat log, to be printed by the loop. A line
    // the main thread appends while the input is a terminal is not sent: it
    // already stands where it was typed.
    void Show(const char16_t* line);

    // Runs until the input ends (and every held line is answered) or a
    // signal asks to stop.
    void Run();
    // Prints what the chat log has sent and not yet been printed, and the
    // waiting messages about the brain (on standard error).
    void PrintChat();
    void PrintNotices();

private:
    class Session;
    class Pipes;
    std::unique_ptr<Pipes> pipes_;
    std::unique_ptr<Session> session_;
    bool inputIsTerminal_;
    std::thread::id mainThread_;  // the loop's
};
