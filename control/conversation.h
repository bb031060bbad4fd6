// The conversation's start and stop: the one entry that the chat window and
// the terminal front end use.
//
//   auto claim = ClaimBrain("varn-chat");  // the one-writer lock
//   if (claim.access == BrainAccess::InUse) { show claim.message; end }
//   if (!StartConversation()) ...;        // worker, then start-up learner
//   SubmitLine(u"hello");                 // as the input box's Enter does
//   ... show TakeBrainNotice() whenever it is not empty ...
//   auto end = StopConversation();        // save, quit, join
//   if (end.save == SaveOutcome::Failed) { show end.reason; exit 1 }
//
// All functions are for the program's main thread, except TakeBrainNotice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "device/core/types.h"

// How this run may use brain.dat.
enum class BrainAccess {
    Guarded,    // this program is the brain's one writer
    Unguarded,  // no lock file could be made; the program runs, a notice says so
    Unsaved,    // the brain's folder cannot be made or written: the program runs
                // and saves nothing this run, a notice says so once
    InUse,      // another program writes the brain: end without starting
};
struct BrainClaim {
    BrainAccess access;
    std::string message;  // one line, UTF-8: the holder's name (InUse), or what failed (Unguarded, Unsaved)
};

// The brain file of this run: `path` (a host path, as a --brain option names
// it) instead of the program folder's brain.dat; "" for brain.dat. Call
// before ClaimBrain.
void UseBrainFile(std::string path);

// Takes the one-writer lock on brain.dat for `program` ("varn-engine",
// "varn-chat") for the rest of the run. Call before StartConversation.
BrainClaim ClaimBrain(std::string_view program);

// Messages for the user about the brain file, in plain words (UTF-8, a line
// or a few): the brain could not be read and this run's learning will not be
// kept; the brain was damaged and what was recovered; the brain cannot be
// guarded against a second writer; a save in the background failed. Each
// message is given once: the call returns every message posted since the
// last call, separated by blank lines, and "" when there is none. Any thread.
std::string TakeBrainNotice();

// Called on the posting thread (the start-up learner, the chat worker, the
// background saver, or the caller of ClaimBrain) each time a message is
// posted, so that a front end can wake its own thread to show it. Set before
// StartConversation; an empty function turns it off.
void SetBrainNoticeWaker(std::function<void()> waker);

// Makes InputReady, then starts the chat worker and the start-up learner, in
// that order. False when a thread or the event cannot be made (the program
// then runs without answers, as a failed start on the device would).
bool StartConversation();

// What the input box does on Enter, after reading its text: refused (false)
// while start-up learning runs, when the text is empty, or while
// kPendingLines lines still wait for the worker (the box keeps its text, so
// no line is shown that is not answered); otherwise the echo "user: <text>"
// goes to the chat log, the text is handed to the worker, and the result is
// true.
bool SubmitLine(const char16_t* typed);

// Hands a line to the worker: appended to PendingInput under its lock, then
// InputReady. Lines handed over while a turn runs wait for their own turns.
// False, with nothing handed over, when kPendingLines lines wait already.
bool HandOverLine(const char16_t* line);

enum class SaveOutcome {
    Saved,       // brain.dat holds the brain as it is now
    Failed,      // the save failed; the file on disk is as it was
    NotThisRun,  // nothing was saved by design: the brain could not be read at
                 // the start (the user was told then), or the conversation
                 // never started
};
struct ConversationEnd {
    SaveOutcome save;
    std::string reason;  // for Failed and NotThisRun: one line, UTF-8, with the path
};

// Ends the conversation: waits until start-up learning has loaded and trained
// (a brain that was never loaded is never saved), learns the lines still
// waiting for the worker (shown, so kept, though not answered), saves the brain to
// "brain.dat" under BrainLock (unless the brain could not be read at the
// start), sets QuitFlag, wakes the worker and waits for both threads to end.
ConversationEnd StopConversation();

// Turns the worker has finished since the start, and a wait for a number of
// them (the terminal front end answers piped lines one at a time).
std::uint64_t CompletedTurns();
bool WaitForCompletedTurns(std::uint64_t turns, DWORD milliseconds);

// Called on the start-up learner's thread when start-up learning is over, so
// that a front end waiting for that can wake its own thread instead of
// looking again and again. A turn counts as completed just before its answer
// is appended to the chat log, so a front end that watches the chat log is
// woken by the answer and then finds the turn done. Set before
// StartConversation; an empty function turns it off.
void SetProgressWaker(std::function<void()> waker);

// Waits until start-up learning is over (BusyFlag cleared and the greeting
// appended).
bool WaitForStartupLearning(DWORD milliseconds);

// Back to the state at program load: threads ended, brain empty, flags as at
// load. Tests only.
void ResetConversationForTesting();
