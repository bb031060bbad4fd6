// The run's brain store and the messages for the user about the brain file,
// internal to control/.
#pragma once

#include <string>

#include "engine/brain_store.h"

namespace control {

// Queues a message for TakeBrainNotice and calls the front end's waker.
void PostBrainNotice(std::string text);

// "4 415": digits in groups of three, as the messages show counts.
std::string GroupedNumber(unsigned long long n);

// The run's store: made by ClaimBrain (or by the conversation's start when
// nothing claimed the brain), dropped by ReleaseBrainClaim. Null before.
BrainStore* RunStore();
// Opens the run's store as the writer `program`, unless one is open.
BrainStore::Opened OpenRunStore(std::string_view program);
// Opens it without a claim (no lock), unless one is open.
void OpenUnclaimedRunStore();

// Drops the store, its lock and the run's messages. Tests and the end of the run.
void ReleaseBrainClaim();

}  // namespace control
