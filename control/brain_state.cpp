/*
 * Defines the one brain the threads share, and its lock.
 */
#include "control/brain_state.h"

#include "texts/program_paths.h"

Cbrain Brain;
std::mutex BrainLock;

const char16_t* BrainFilePath() { return MakePath(ProgramDir, u"", u"brain.dat"); }
