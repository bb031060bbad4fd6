/*
 * Routes loading, learning, erasing and saving to the run's store, and works on Brain alone when
 * there is none. A learned line enters Brain and the journal first; SyncJournal then puts the
 * journal on the disk, and NoteBrainChanged tells the background saver that there is something to
 * save. What goes wrong on the way is told to the user through PostBrainNotice.
 */
#include "control/brain_keeper.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "control/brain_access.h"
#include "control/brain_state.h"

namespace control {

namespace {

constexpr DWORD kDefaultDelay = 3000;
std::atomic<DWORD> delayMs{kDefaultDelay};
// The journal's failures are told once per run, not once per line.
std::atomic<bool> journalFailureTold{false};

void TellJournalFailure(const std::string& problem) {
    // exchange sets the flag and returns its old value in one step, so of two threads that fail
    // together just one posts the notice.
    if (journalFailureTold.exchange(true)) return;
    PostBrainNotice("The journal of learned lines " + problem +
                    ". What the chatterbot learns is kept only when the brain is saved.");
}

}  // namespace

void LoadBrainAtStart() {
    BrainStore* store = RunStore();
    if (!store) {
        Brain.Clear();
        return;
    }
    journalFailureTold.store(false);
    // Registered before Load, so that a journal problem met during the load already has a
    // listener.
    store->OnJournalProblem(TellJournalFailure);
    // Asked before Load, since the answer afterwards could reflect the load's own outcome. It
    // picks the shorter notice below for a user who already knows that nothing is saved.
    const bool alreadyUnsaved = !store->SavingAllowed();
    const BrainStore::Loaded loaded = store->Load(Brain);
    switch (loaded.outcome) {
        case BrainLoadOutcome::Sound:
        case BrainLoadOutcome::Missing:
            return;
        case BrainLoadOutcome::Salvaged:
            PostBrainNotice("The brain file was damaged: " + GroupedNumber(Brain.nodeCount()) +
                            " of its words were recovered; the original is kept as " + loaded.damagedCopy +
                            (loaded.damagedJournalCopy.empty()
                                 ? std::string(".")
                                 : ", and its journal, whose lines were learned again, as " +
                                       loaded.damagedJournalCopy + "."));
            return;
        case BrainLoadOutcome::Unreadable:
            break;
    }
    const std::string reason = store->location().shownAs + " " + loaded.problem;
    if (alreadyUnsaved) {  // the user was told already that nothing will be saved
        PostBrainNotice("The brain file " + reason + ". The chatterbot runs without it for now.");
        return;
    }
    PostBrainNotice("The brain file " + reason +
                    ". The chatterbot runs without it for now, and what it learns in this run will not be "
                    "saved; the file is left as it is.");
}

void LearnAndJournal(const char16_t* text) {
    if (BrainStore* store = RunStore()) store->Learn(Brain, text);
    else Brain.Assimilate(text);
}

void SyncJournal() {
    if (BrainStore* store = RunStore()) store->SyncJournal();
}

void EraseBrain() {
    BrainStore* store = RunStore();
    if (!store) {
        std::lock_guard<std::mutex> brainGuard(BrainLock);
        Brain.Clear();
        return;
    }
    // The save's lock comes before the brain's.
    std::lock_guard<std::mutex> saveGuard(store->SaveLock());
    // Held until the save has ended, so no turn can learn a line between the clearing and the
    // save. The caller must not hold BrainLock: a std::mutex cannot be taken twice by one thread.
    std::lock_guard<std::mutex> brainGuard(BrainLock);
    std::string forbidden;
    if (!store->SavingAllowed(&forbidden)) {
        // Brain is cleared directly, not through the store, as nothing may be written in this run.
        Brain.Clear();
        PostBrainNotice("The brain was erased for this run only: " + forbidden + ".");
        return;
    }
    store->Clear(Brain);
    const BrainStore::Saved saved = store->SaveHolding(Brain);
    if (!saved.saved)
        PostBrainNotice("The erased brain could not be saved: " + saved.problem +
                        ". The file still holds the brain as it was.");
}

void StartBackgroundSaver() {
    BrainStore* store = RunStore();
    if (!store) return;
    store->SetBackgroundSaveDelay(std::chrono::milliseconds(delayMs.load()));
    // The callback captures nothing, so it stays valid after this function returns.
    store->StartBackgroundSaves(Brain, BrainLock, [](const std::string& problem) {
        PostBrainNotice("The brain could not be saved in the background: " + problem +
                        ". What it learned is kept in the journal for now.");
    });
}

void NoteBrainChanged() {
    if (BrainStore* store = RunStore()) store->NoteChanged();
}

// Takes effect at the next StartBackgroundSaver, which reads the value once; a saver already
// started is not told of the change.
void SetBackgroundSaveDelay(DWORD milliseconds) { delayMs.store(milliseconds); }

unsigned BackgroundSaves() {
    BrainStore* store = RunStore();
    return store ? store->BackgroundSaves() : 0;
}

}  // namespace control
