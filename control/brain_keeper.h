// Keeping what the brain learns, internal to control/: the start-up load,
// the journal of learned lines and the saves, through the run's brain store
// (engine/brain_store.h). Without a store (a turn answered outside a
// conversation) lines are learned and nothing is kept.
//
// Lock order: the store's save lock, then BrainLock, then the journal's own
// lock (then the string table's, then the chat log's).
#pragma once

#include <string>

#include "device/core/types.h"
#include "engine/brain.h"

namespace control {

// The start-up learner, holding BrainLock: loads Brain through the store,
// says what the load found (damaged and salvaged, unreadable) and learns the
// journal's lines on top.
void LoadBrainAtStart();

// Learns a line into Brain and appends it to the journal (not yet synced).
// The caller holds BrainLock.
void LearnAndJournal(const char16_t* text);

// Syncs the journal's new lines to the disk; a failure is told once. Called
// without BrainLock, before the answer to the line is shown.
void SyncJournal();

// A !delebrain: Brain cleared and saved at once, the journal with it. Takes
// the store's save lock and BrainLock itself; a failure or a brain that may
// not be saved is told.
void EraseBrain();

// The background saver: started with the conversation, stopped before the
// save at its end. A learned line sets it off (NoteBrainChanged).
void StartBackgroundSaver();
void NoteBrainChanged();
void SetBackgroundSaveDelay(DWORD milliseconds);
// Saves the background saver has completed since the start (tests).
unsigned BackgroundSaves();

}  // namespace control
