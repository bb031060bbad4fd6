// The chat worker: the background thread that answers every handed-over line.
//
// The input side appends the line to PendingInput under PendingInputLock
// and then sets InputReady; the worker takes the lines under the same lock,
// oldest first, and answers each in a turn of its own: a command
// ("!delebrain", "!listwords", the whole line, without regard to case) or a
// learned line with a generated or canned reply, appended to the chat log
// behind two spaces. Lines handed over during a turn wait their turn: every
// line shown as the user's is answered and learned (the auto-reset event
// only wakes the worker, which then takes every waiting line).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "device/core/types.h"

constexpr int kPendingInputCapacity = 256;

// Lines that may wait for the worker. Beyond them the input side keeps what
// it cannot hand over (the input box its text) until the worker catches up.
constexpr std::size_t kPendingLines = 32;

// The lines handed over and not yet taken, oldest first; each at most
// kPendingInputCapacity - 1 units, at most kPendingLines of them.
extern std::deque<std::u16string> PendingInput;
extern std::mutex PendingInputLock;  // held alone, never with another lock
extern HANDLE InputReady;            // auto-reset event; made before the worker starts
extern std::atomic<bool> QuitFlag;   // set once at shutdown, never cleared

// Thread function: waits on InputReady, one turn at a time, until QuitFlag.
// Ends at once (result 0) when InputReady does not exist.
DWORD ChatWorker(void* unused);

// The reply a turn gives to `line` (already learned, or not to be): about
// one turn in four a canned text ("random1" to "random30"), else a generated
// one (ChatTurnReply). `reply` holds kLineCapacity units and is empty on
// entry. The caller holds BrainLock.
void MakeReply(const char16_t* line, char16_t* reply);

// Makes the answer to one line as a worker turn does, into `reply`
// (kLineCapacity units, empty): a command's, or the line's after it is
// learned and its journal record synced.
void MakeAnswer(const char16_t* line, char16_t* reply);

// Answers one line as a worker turn does, on the calling thread: the reply
// with its two spaces goes to the chat log. Exposed for the worker and tests.
void AnswerLine(const char16_t* line);
