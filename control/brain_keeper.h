// Keeping what the brain learns, internal to control/: the journal of
// learned lines, the saves, and the save in the background once the
// conversation rests.
//
// Lock order: SaveLock, then BrainLock, then the journal's own lock (then
// the string table's, then the chat log's). SaveLock is held across every
// write of brain.dat, so that an older snapshot is never moved over a newer
// save.
#pragma once

#include <mutex>

#include "device/core/types.h"
#include "engine/brain.h"

namespace control {

extern std::mutex SaveLock;

// The start-up learner, holding BrainLock, right after a load that may be
// kept: replays the journal onto Brain and, when this run may save, opens it
// for the lines to come.
void ReplayAndOpenJournal();

// Learns a line into Brain and appends it to the journal (not yet synced).
// The caller holds BrainLock.
void LearnAndJournal(const char16_t* text);

// Appends a !delebrain to the journal. The caller holds BrainLock.
void JournalClear();

// Syncs the journal's new lines to the disk; a failure is told once. Called
// without BrainLock, before the answer to the line is shown.
void SyncJournal();

// Saves Brain to brain.dat and starts a fresh journal for what was written.
// The caller holds SaveLock and BrainLock. False with `problem` on failure.
bool SaveBrainAndJournal(std::string& problem);

// The background saver: started with the conversation, stopped before the
// save at its end. A line learned sets it off: once no line has come for
// the delay, it snapshots the brain under BrainLock (the only pause), writes
// the snapshot without it, and restarts the journal with the lines learned
// meanwhile.
void StartBackgroundSaver();
void StopBackgroundSaver();
void NoteBrainChanged();
void SetBackgroundSaveDelay(DWORD milliseconds);
// Saves the background saver has completed since the start (tests).
unsigned BackgroundSaves();

// Closes the journal; tests and the end of the run.
void CloseJournal();

}  // namespace control
