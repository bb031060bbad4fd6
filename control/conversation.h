// The conversation's start and stop: the one entry that the chat window and
// the terminal front end use.
//
//   if (!StartConversation()) ...;        // worker, then start-up learner
//   SubmitLine(u"hello");                 // as the input box's Enter does
//   ...
//   StopConversation();                   // save, quit, join
//
// All functions are for the program's main thread.
#pragma once

#include <cstdint>
#include <string>

#include "device/core/types.h"

// Makes InputReady, then starts the chat worker and the start-up learner, in
// that order. False when a thread or the event cannot be made (the program
// then runs without answers, as a failed start on the device would).
bool StartConversation();

// What the input box does on Enter, after reading its text: refused (false)
// while start-up learning runs or when the text is empty; otherwise the echo
// "user: <text>" goes to the chat log, the text is handed to the worker, and
// the result is true.
bool SubmitLine(const char16_t* typed);

// Hands a line to the worker: PendingInput under its lock, then InputReady.
void HandOverLine(const char16_t* line);

// Ends the conversation: waits until start-up learning has loaded and trained
// (a brain that was never loaded is never saved), saves the brain to
// "brain.dat" under BrainLock, sets QuitFlag, wakes the worker and waits for
// both threads to end. Returns the save's result (1 saved, 0 not).
int StopConversation();

// Turns the worker has finished since the start, and a wait for a number of
// them (the terminal front end answers piped lines one at a time).
std::uint64_t CompletedTurns();
bool WaitForCompletedTurns(std::uint64_t turns, DWORD milliseconds);

// Waits until start-up learning is over (BusyFlag cleared and the greeting
// appended).
bool WaitForStartupLearning(DWORD milliseconds);

// Back to the state at program load: threads ended, brain empty, flags as at
// load. Tests only.
void ResetConversationForTesting();
