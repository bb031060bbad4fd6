// The program's one brain and the lock that guards it.
//
// Lock order, everywhere: BrainLock, then the string table's lock, then the
// chat log's lock; never the reverse. The pending-input lock is held alone.
// BrainLock is held for the whole of each use of the brain: a chat worker
// turn, the start-up load with its training, the save at exit, the clean-up.
#pragma once

#include <mutex>

#include "engine/brain.h"

extern Cbrain Brain;
extern std::mutex BrainLock;

// The path of "brain.dat" beside the program, in this thread's MakePath buffer.
const char16_t* BrainFilePath();
