// All of varn-irc's use of the brain, behind one small interface: the bot's
// protocol code (bot.h) knows only this, and one file pair implements it on
// the chat's brain (control/, engine/).
//
//   std::string message;
//   auto brain = OpenBotBrain("varn-irc", message);   // the one-writer lock
//   if (!brain) { log message (who holds it); exit 1 }
//   brain->Learn(u"hello there");                     // journaled
//   brain->Sync();                                    // on the disk
//   std::u16string answer = brain->Reply(u"hello");
//   auto end = brain->Close();                        // the final save
//
// Threads: one thread calls every function (varn-irc's main thread); the
// brain's background saver runs on its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace irc {

class BotBrain {
public:
    virtual ~BotBrain() = default;
    // Learns the line and appends it to the journal; it is on the disk once
    // Sync has returned. The bot syncs before it sends any answer, so an
    // answer is never to a line that can be lost, and the program syncs
    // after every batch of lines read, so a burst costs one sync.
    virtual void Learn(const std::u16string& line) = 0;
    // Syncs the journal when a line was learned since the last Sync.
    virtual void Sync() = 0;
    // An answer to the line without learning it: a generated sentence, or
    // now and then a canned line; "" when the brain knows nothing.
    virtual std::u16string Reply(const std::u16string& line) = 0;
    virtual unsigned WordCount() = 0;
    // Erases the brain and saves the empty brain at once; a save that fails
    // (or may not be made this run) is told through TakeNotice.
    virtual void Clear() = 0;
    // Messages about the brain file (a failed background save, a damaged
    // brain recovered), each given once; "" when there is none.
    virtual std::string TakeNotice() = 0;
};

struct BrainEnd {
    bool saved = false;   // the brain on disk is the brain as it is now
    bool failed = false;  // a save was tried and failed (reason says why)
    std::string reason;
};

class ChatBrain : public BotBrain {
public:
    // Saves (unless this run may not), stops the background saver and
    // releases the lock. Once.
    virtual BrainEnd Close() = 0;
};

// Opens the user's brain (or `brainFile` when not empty) as its one writer
// for `program`, loads it, replays its journal and learns the built-in
// texts. Nothing, with `message` saying who holds the brain, when another
// program writes it. `message` may also hold a warning on success (the
// brain was unreadable, ...). `noticeWaker` is called on any thread when a
// notice is posted.
std::unique_ptr<ChatBrain> OpenBotBrain(const std::string& program, const std::string& brainFile,
                                        std::function<void()> noticeWaker, std::string& message);

}  // namespace irc
