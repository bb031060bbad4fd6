// The run's hold on brain.dat, internal to control/: the one-writer lock,
// whether this run may save, and the messages for the user about the file.
#pragma once

#include <string>

#include "engine/brain.h"

namespace control {

// Queues a message for TakeBrainNotice and calls the front end's waker.
void PostBrainNotice(std::string text);

// Whether saves of this run may write brain.dat: not when the load found a
// file it could not read. The start-up learner decides; the savers ask.
void ForbidSaving(std::string reason);
bool SavingAllowed(std::string* reason = nullptr);

// Looks at what the start-up load found: forbids saving and posts a message
// when the brain could not be read, posts one when it was salvaged. Returns
// whether the journal may be replayed onto the brain and written.
bool JudgeLoad(const Cbrain& brain, const std::string& brainFile);

// "4 415": digits in groups of three, as the messages show counts.
std::string GroupedNumber(unsigned long long n);

// Whether ClaimBrain took the lock (leftovers are removed only then).
bool HoldsBrainLock();

// Drops the lock and the run's state. Tests and the end of the run.
void ReleaseBrainClaim();

}  // namespace control
