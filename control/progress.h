// How far the conversation's threads have got, for the conversation's stop
// and for callers that wait for an answer. Internal to control/.
#pragma once

#include <cstdint>
#include <functional>

#include "device/core/types.h"

namespace control {

enum class Milestone {
    BrainLoaded,          // the start-up learner has loaded and trained, BrainLock released
    StartupLearningOver,  // BusyFlag cleared and the greeting appended
};

void Reach(Milestone milestone);
bool WaitFor(Milestone milestone, DWORD milliseconds);
void NoteTurnCompleted();
std::uint64_t TurnsCompleted();
bool WaitForTurns(std::uint64_t turns, DWORD milliseconds);
void ResetProgress();
// Called on the reaching thread after every milestone. (A turn wakes no
// front end of its own: the answer it appends right after does.)
void SetWaker(std::function<void()> wake);

}  // namespace control
