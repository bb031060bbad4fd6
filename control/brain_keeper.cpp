#include "control/brain_keeper.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "control/brain_access.h"
#include "control/brain_state.h"
#include "engine/brain_journal.h"

namespace control {

std::mutex SaveLock;

namespace {

BrainJournal journal;
// The journal's failures are told once per run each, not once per line.
std::atomic<bool> writeFailureTold{false};

constexpr DWORD kDefaultDelay = 3000;

// The saver's own state, under saverLock (held alone or inside nothing).
std::mutex saverLock;
std::condition_variable saverWake;
std::thread saver;
bool saverStop = false;
bool brainChanged = false;
std::chrono::steady_clock::time_point lastChange;
DWORD delayMs = kDefaultDelay;
unsigned savesDone = 0;

void TellJournalFailure(const std::string& problem) {
    if (writeFailureTold.exchange(true)) return;
    PostBrainNotice("The journal of learned lines " + problem +
                    ". What the chatterbot learns is kept only when the brain is saved.");
}

void SaverLoop() {
    std::unique_lock<std::mutex> guard(saverLock);
    for (;;) {
        saverWake.wait(guard, [] { return saverStop || brainChanged; });
        if (saverStop) return;
        const auto due = lastChange + std::chrono::milliseconds(delayMs);
        if (std::chrono::steady_clock::now() < due) {
            saverWake.wait_until(guard, due, [] { return saverStop; });
            continue;  // a new line may have moved the moment on
        }
        brainChanged = false;
        guard.unlock();
        {
            std::lock_guard<std::mutex> saving(SaveLock);
            std::vector<unsigned char> snapshot;
            std::uint64_t from = 0;
            bool allowed = false;
            {
                std::lock_guard<std::mutex> brainGuard(BrainLock);
                allowed = SavingAllowed() && journal.IsOpen();
                if (allowed) {
                    snapshot = Brain.BrainFileBytes();
                    from = journal.Position();
                }
            }
            if (allowed) {
                std::string problem;
                BrainFileIdentity written;
                if (Cbrain::WriteBrainFile(BrainFilePath(), snapshot, problem, written)) {
                    if (!journal.Restart(written, from, problem)) TellJournalFailure(problem);
                } else {
                    // The lines stay in the journal; the exit save tries again.
                    static std::atomic<bool> told{false};
                    if (!told.exchange(true))
                        PostBrainNotice("The brain could not be saved in the background: " + problem +
                                        ". What it learned is kept in the journal for now.");
                }
            }
        }
        guard.lock();
        ++savesDone;
    }
}

}  // namespace

void ReplayAndOpenJournal() {
    writeFailureTold.store(false);
    BrainJournal::Replay(BrainFilePath(), Brain);
    if (!SavingAllowed()) return;  // nothing of this run is kept, so nothing is journalled
    std::string problem;
    if (!journal.Open(BrainFilePath(), Brain.FileIdentity(), problem)) TellJournalFailure(problem);
}

void LearnAndJournal(const char16_t* text) {
    Brain.Assimilate(text);
    if (journal.IsOpen() && !journal.Append(text)) TellJournalFailure(journal.LastProblem());
}

void JournalClear() {
    if (journal.IsOpen() && !journal.Append(nullptr)) TellJournalFailure(journal.LastProblem());
}

void SyncJournal() {
    if (journal.IsOpen() && !journal.Sync()) TellJournalFailure(journal.LastProblem());
}

bool SaveBrainAndJournal(std::string& problem) {
    if (Brain.SaveBrainToFile(BrainFilePath()) == 0) {
        problem = Brain.LastSaveProblem();
        return false;
    }
    std::string journalProblem;
    if (journal.IsOpen() && !journal.Restart(Brain.FileIdentity(), journal.Position(), journalProblem))
        TellJournalFailure(journalProblem);
    return true;
}

void StartBackgroundSaver() {
    std::lock_guard<std::mutex> guard(saverLock);
    if (saver.joinable()) return;
    saverStop = false;
    brainChanged = false;
    saver = std::thread(SaverLoop);
}

void StopBackgroundSaver() {
    {
        std::lock_guard<std::mutex> guard(saverLock);
        saverStop = true;
    }
    saverWake.notify_all();
    if (saver.joinable()) saver.join();
}

void NoteBrainChanged() {
    {
        std::lock_guard<std::mutex> guard(saverLock);
        brainChanged = true;
        lastChange = std::chrono::steady_clock::now();
    }
    saverWake.notify_all();
}

void SetBackgroundSaveDelay(DWORD milliseconds) {
    std::lock_guard<std::mutex> guard(saverLock);
    delayMs = milliseconds;
}

unsigned BackgroundSaves() {
    std::lock_guard<std::mutex> guard(saverLock);
    return savesDone;
}

void CloseJournal() {
    journal.Close();
    std::lock_guard<std::mutex> guard(saverLock);
    savesDone = 0;
    delayMs = kDefaultDelay;
}

}  // namespace control
