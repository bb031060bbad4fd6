// The chat's life cycle: one conversation of this process with its user,
// from the texts to the final save. The chat window, varn-chat and every
// further front end run their conversation through it; the steps are the
// program's, in its order:
//
//   Chat chat("varn-chat");
//   Chat::LoadTexts();                  // the program's folder and string table
//   chat.UseBrainFile(options.brain);   // a --brain FILE, when given
//   if (const auto refused = chat.Claim()) { say *refused; end }  // the brain's one writer
//   chat.BeginTranscript();             // this run's transcript file
//   chat.Start();                       // worker, start-up learning, greeting
//   chat.Submit(u"hello");              // as Enter in the input box
//   ... say chat.TakeNotices() whenever it is not empty ...
//   const Chat::End end = chat.Stop();  // the final save
//   if (end.failed) { say end.FailureLine(); exit 1 }
//   Chat::FreeTexts();
//
// A front end that answers lines itself (a chat-room bot) uses Answer,
// ReplyTo, WordCount and Erase on its own thread instead of Submit; lines are
// journalled and synced before their answer is returned, and the background
// saves run as for the window. One that learns lines it does not answer uses
// Learn for each, then SyncLearned before it sends any answer, and Reply for
// the worker's answer to a line without learning it.
//
// Threads: the program's main thread, except TakeNotices and the answering
// calls (any one thread at a time). One Chat per process: the conversation's
// state is the program's own (the brain, BrainLock, the chat log, the flags).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "control/conversation.h"
#include "device/core/types.h"

class Chat {
public:
    explicit Chat(std::string program) : program_(std::move(program)) {}

    // The program's folder and the string table (the window does this in its
    // static initialisers, before WinMain), and their release at the end.
    static void LoadTexts();
    static void FreeTexts();

    // The brain in `path` (a host path) instead of the program folder's
    // brain.dat; "" keeps brain.dat.
    static void UseBrainFile(const std::string& path);

    // Takes the brain as its one writer. Nothing when the chat may start
    // (a notice says when it runs unguarded or without saving); otherwise the
    // one line why not ("... is in use by varn-chat, process 1234"): the
    // program then ends without writing anything.
    std::optional<std::string> Claim();

    // Computes this run's transcript file's path and makes its folder.
    void BeginTranscript();

    // Starts the worker and start-up learning (which ends with the greeting)
    // and the background saves. False when a thread cannot be made.
    bool Start();
    // Waits until start-up learning is over (the greeting is in the chat log).
    void WaitUntilStarted();

    // Enter in the input box: see SubmitLine (conversation.h).
    bool Submit(const char16_t* typed) { return SubmitLine(typed); }

    // Messages about the brain file, each once (see TakeBrainNotice), and a
    // waker called on the posting thread whenever one comes.
    static std::string TakeNotices() { return TakeBrainNotice(); }
    void WakeOnNotice(std::function<void()> waker) { SetBrainNoticeWaker(std::move(waker)); }

    // One turn on the calling thread, as the worker makes it, without the
    // chat log: a command, or the line learned (journalled and synced before
    // this returns) and answered. The reply without its two spaces.
    std::u16string Answer(const char16_t* line);
    // A reply to `line` by the chat turn's rule, without learning it.
    std::u16string ReplyTo(const char16_t* line);
    // The reply a worker turn gives (a canned text about one time in four,
    // else the chat turn's), without learning the line; "" while the brain
    // knows no word.
    std::u16string Reply(const char16_t* line);
    // Learns a line and appends it to the journal, not yet synced.
    void Learn(const char16_t* line);
    // The journal's new lines on the disk: before any answer is sent.
    void SyncLearned();
    DWORD WordCount();
    // !delebrain: the brain emptied and saved at once.
    void Erase();

    struct End {
        bool saved = false;   // the brain file holds the brain as it is now
        bool failed = false;  // the final save failed; the file on disk is as it was
        std::string reason;   // then (or when nothing was saved by design) why, with the path
        // How a failed save is said, in one line ("the brain could not be
        // saved: ...; the file on disk is unchanged").
        std::string FailureLine() const;
        // The same for a message box: what it means for the user, then why.
        std::u16string FailureNotice() const;
    };
    // Ends the conversation with the final save (after start-up learning,
    // if it still runs); the threads end.
    End Stop();

private:
    std::string program_;
};
