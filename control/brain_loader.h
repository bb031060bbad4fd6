// Start-up learning: the brain is loaded from "brain.dat" and taught the 52
// built-in texts of the string table (train1, random1, ..., train26,
// random26) while BusyFlag holds the input back and the waiting screen
// shows; then, half a second later, the flag is cleared and a greeting is
// appended to the chat log.
#pragma once

#include <atomic>

#include "device/core/types.h"

extern std::atomic<bool> BusyFlag;  // true from program load until start-up learning ends

// Thread function; runs once and ends with the result 1.
DWORD BrainLoader(void* unused);

// Teaches the brain the built-in texts, in their order. The caller holds BrainLock.
void TrainFromStrings();
