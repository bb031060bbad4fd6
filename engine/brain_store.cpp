#include "engine/brain_store.h"

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "device/core/file_system.h"
#include "device/core/files.h"
#include "engine/brain_file_write.h"
#include "engine/brain_paths.h"

BrainLocation BrainLocation::At(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    BrainLocation where;
    where.readFrom = absolute.lexically_normal().string();
    where.writeTo = brain_paths::FollowLinks(where.readFrom);
    where.shownAs = where.readFrom;
    return where;
}

BrainLocation BrainLocation::OnDevice(const char16_t* devicePath) {
    BrainLocation where;
    where.readFrom = device::host_path(devicePath);
    where.folderProblem = device::host_write_problem(devicePath);  // makes the data folder when missing
    where.writeTo = brain_paths::FollowLinks(device::host_write_path(devicePath));
    where.shownAs = where.readFrom;
    return where;
}

namespace {

// Why no brain can be written at `where`, in words, or "" when the folder of
// the file a save replaces is there and open to this user for writing.
// Whether the file itself may be replaced is left to the save.
std::string WriteProblem(const BrainLocation& where) {
    if (!where.folderProblem.empty()) return where.folderProblem;
    const std::string folder = device::fs::folder_of(where.writeTo);
    device::fs::Error error = 0;
    if (device::fs::folder_writable(folder, error)) return {};
    return std::filesystem::path(folder).lexically_normal().string() + " is not writable: " +
           brain_paths::ErrorText(error);
}

}  // namespace

// Saves once the conversation rests: a thread of its own, woken by each
// change, that waits until no change has come for the delay.
class BrainStore::BackgroundSaver {
public:
    BackgroundSaver(BrainStore& store, Cbrain& brain, std::mutex& brainLock,
                    std::function<void(const std::string&)> onFailure, std::chrono::milliseconds delay)
        : store_(store), brain_(brain), brainLock_(brainLock), onFailure_(std::move(onFailure)), delay_(delay) {
        thread_ = std::thread([this] { loop(); });
    }
    ~BackgroundSaver() { stop(); }
    // Ends the thread, after the save it may be making.
    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // Called for every learned line: the saver is woken only when it rests;
    // while it waits for a moment to save it finds the later change when
    // that moment comes, so a line costs no wake-up of this thread.
    void noteChanged() {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            changed_ = true;
            lastChange_ = std::chrono::steady_clock::now();
            wake = resting_;
        }
        if (wake) wake_.notify_all();
    }
    unsigned saves() const {
        std::lock_guard<std::mutex> guard(lock_);
        return saves_;
    }

private:
    void loop() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            resting_ = true;
            wake_.wait(guard, [this] { return stop_ || changed_; });
            resting_ = false;
            if (stop_) return;
            const auto due = lastChange_ + delay_;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(guard, due, [this] { return stop_; });
                continue;  // a new line may have moved the moment on
            }
            changed_ = false;
            guard.unlock();
            saveOnce();
            guard.lock();
            ++saves_;
        }
    }

    void saveOnce() {
        const Saved saved = store_.SaveInBackground(brain_, brainLock_);
        if (!saved.saved && !saved.problem.empty() && !failureTold_) {
            // The lines stay in the journal; the save at the end tries again.
            failureTold_ = true;
            if (onFailure_) onFailure_(saved.problem);
        }
    }

    BrainStore& store_;
    Cbrain& brain_;
    std::mutex& brainLock_;
    const std::function<void(const std::string&)> onFailure_;
    const std::chrono::milliseconds delay_;
    bool failureTold_ = false;  // the saver's thread only

    mutable std::mutex lock_;  // held alone
    std::condition_variable wake_;
    bool stop_ = false;
    bool changed_ = false;
    bool resting_ = false;  // waiting for a change, not for the moment to save
    std::chrono::steady_clock::time_point lastChange_;
    unsigned saves_ = 0;
    std::thread thread_;
};

BrainStore::BrainStore(BrainLocation where, Access access) : where_(std::move(where)), access_(access) {}

BrainStore::~BrainStore() { StopBackgroundSaves(); }

BrainStore::Opened BrainStore::OpenForWriting(BrainLocation where, std::string_view program) {
    Opened opened;
    // Nowhere to write: no lock is needed, and no save will be tried.
    if (std::string problem = WriteProblem(where); !problem.empty()) {
        opened.access = Access::Unsaved;
        opened.store.reset(new BrainStore(std::move(where), Access::Unsaved));
        opened.store->savingForbidden_ = true;
        opened.store->forbidden_ = problem;
        opened.message = std::move(problem);
        return opened;
    }
    auto claim = BrainWriterLock::Acquire(where.writeTo, program, where.readFrom);
    switch (claim.status) {
        case BrainWriterLock::Status::InUse:
            opened.access = Access::InUse;
            opened.message = std::move(claim.message);
            return opened;
        case BrainWriterLock::Status::Held:
            opened.access = Access::Guarded;
            break;
        case BrainWriterLock::Status::Unguarded:
            opened.access = Access::Unguarded;
            opened.message = std::move(claim.message);
            break;
    }
    opened.store.reset(new BrainStore(std::move(where), opened.access));
    opened.store->writerLock_ = std::move(claim.lock);
    return opened;
}

std::unique_ptr<BrainStore> BrainStore::OpenUnclaimed(BrainLocation where) {
    return std::unique_ptr<BrainStore>(new BrainStore(std::move(where), Access::Unguarded));
}

std::unique_ptr<BrainStore> BrainStore::OpenForReading(BrainLocation where) {
    std::unique_ptr<BrainStore> store(new BrainStore(std::move(where), Access::Reading));
    store->savingForbidden_ = true;
    store->forbidden_ = "the brain was opened only to read it";
    return store;
}

bool BrainStore::SavingAllowed(std::string* reason) const {
    if (reason) *reason = forbidden_;
    return !savingForbidden_;
}

void BrainStore::OnJournalProblem(std::function<void(const std::string&)> listener) {
    journalListener_ = std::move(listener);
}

void BrainStore::tellJournal(const std::string& problem) {
    if (journalListener_) journalListener_(problem);
}

BrainStore::Loaded BrainStore::Load(Cbrain& brain) {
    Loaded loaded;
    const bool writer = access_ != Access::Reading;
    if (HoldsWriterLock()) brain_files::RemoveLeftovers(where_.writeTo);
    brain.LoadFrom(where_.readFrom, writer ? where_.writeTo : std::string());
    loaded.outcome = brain.LastLoadOutcome();
    loaded.problem = brain.LastLoadProblem();
    loaded.damagedCopy = brain.LastDamagedCopy();
    if (loaded.outcome == BrainLoadOutcome::Unreadable) {
        if (!savingForbidden_) {
            savingForbidden_ = true;
            forbidden_ = "the brain file " + where_.shownAs + " " + loaded.problem + ", so it was not saved over";
        }
        return loaded;
    }
    // A damaged brain's bytes cannot be matched with what its journal named
    // before the damage: the journal's lines are learned onto its sound part
    // all the same, and a writer keeps the journal beside the damaged copy.
    const bool salvaged = loaded.outcome == BrainLoadOutcome::Salvaged;
    journalWhose_ = salvaged ? BrainJournal::Whose::AnyBrain : BrainJournal::Whose::ThisBrain;
    if (salvaged && !loaded.damagedCopy.empty()) loaded.damagedJournalCopy = keepJournalBeside(loaded.damagedCopy);
    loaded.journal = BrainJournal::Replay(where_.writeTo, brain, journalWhose_);
    if (loaded.journal.exists && !loaded.journal.readable) {
        // Lines it may hold would be lost by a save: the brain counts as one
        // that cannot be read, and nothing is saved over either file.
        brain.Clear();
        loaded.outcome = BrainLoadOutcome::Unreadable;
        loaded.problem = "cannot be read: its journal " + BrainJournal::PathFor(where_.writeTo) + " " +
                         loaded.journal.problem;
        if (!savingForbidden_) {
            savingForbidden_ = true;
            forbidden_ = "the brain file " + where_.shownAs + " " + loaded.problem + ", so it was not saved over";
        }
        return loaded;
    }
    // Nothing of this run is kept when nothing is saved, so nothing is
    // journalled; otherwise the journal is opened for the first line.
    journalDue_ = writer && !savingForbidden_;
    loadedAs_ = brain.FileIdentity();
    return loaded;
}

std::string BrainStore::keepJournalBeside(const std::string& damagedCopy) {
    namespace fs = device::fs;
    const std::string path = BrainJournal::PathFor(where_.writeTo);
    fs::Error error = 0;
    fs::File file = fs::File::Open(path, fs::File::Access::Read, error);
    if (!file) return {};
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    for (std::ptrdiff_t n; (n = file.Read(chunk, sizeof chunk, error)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    if (error != 0 || bytes.empty()) return {};
    std::string problem;
    const auto copy = brain_files::KeepCopy(damagedCopy + ".journal", bytes.data(), bytes.size(), 0600, problem);
    if (!copy) tellJournal(problem);
    return copy.value_or(std::string());
}

bool BrainStore::journalReady() {
    if (journalDue_) {
        journalDue_ = false;
        std::string problem;
        if (!journal_.Open(where_.writeTo, loadedAs_, problem, journalWhose_)) tellJournal(problem);
    }
    return journal_.IsOpen();
}

void BrainStore::Learn(Cbrain& brain, const char16_t* line) {
    brain.Assimilate(line);
    if (journalReady() && !journal_.Append(line)) tellJournal(journal_.LastProblem());
}

void BrainStore::Clear(Cbrain& brain) {
    brain.Clear();
    if (journalReady() && !journal_.Append(nullptr)) tellJournal(journal_.LastProblem());
}

void BrainStore::SyncJournal() {
    if (journal_.IsOpen() && !journal_.Sync()) tellJournal(journal_.LastProblem());
}

BrainStore::Saved BrainStore::saveLocked(Cbrain& brain) {
    Saved saved;
    if (savingForbidden_) {
        saved.problem = forbidden_;
        return saved;
    }
    if (brain.SaveTo(where_.writeTo) == 0) {
        saved.problem = brain.LastSaveProblem();
        return saved;
    }
    saved.saved = true;
    journalDue_ = false;
    // The saved brain holds the journal's lines: a fresh journal for it.
    std::string problem;
    if (journal_.IsOpen()) {
        if (!journal_.Restart(brain.FileIdentity(), journal_.Position(), problem)) tellJournal(problem);
    } else if (!journal_.Open(where_.writeTo, brain.FileIdentity(), problem)) {
        tellJournal(problem);
    }
    return saved;
}

BrainStore::Saved BrainStore::SaveHolding(Cbrain& brain) { return saveLocked(brain); }

BrainStore::Saved BrainStore::Save(Cbrain& brain, std::mutex& brainLock) {
    std::lock_guard<std::mutex> saving(saveLock_);
    std::lock_guard<std::mutex> guard(brainLock);
    return saveLocked(brain);
}

BrainStore::Saved BrainStore::SaveInBackground(Cbrain& brain, std::mutex& brainLock) {
    Saved saved;
    std::lock_guard<std::mutex> saving(saveLock_);
    std::vector<unsigned char> snapshot;
    std::uint64_t from = 0;
    {
        std::lock_guard<std::mutex> brainGuard(brainLock);
        if (savingForbidden_ || !journal_.IsOpen()) return saved;  // nothing a save would keep
        snapshot = brain.BrainFileBytes();
        from = journal_.Position();
    }
    // The lines learned after the snapshot go into the next journal before
    // the brain is moved in, so that whichever of the two the disk holds at
    // a crash, a journal names it with every line it lacks.
    const BrainFileIdentity next{true, snapshot.size(), BrainChecksum(snapshot.data(), snapshot.size())};
    std::string problem;
    const bool prepared = journal_.PrepareNext(next, from, problem);
    if (!prepared) tellJournal(problem);
    BrainFileIdentity written;
    if (!Cbrain::WriteBrainFile(where_.writeTo, snapshot, saved.problem, written)) {
        if (prepared) journal_.AbandonNext();
        return saved;
    }
    saved.saved = true;
    if (prepared && written == next) {
        if (!journal_.CommitNext(problem)) tellJournal(problem);
    } else {
        if (prepared) journal_.AbandonNext();
        if (!journal_.Restart(written, from, problem)) tellJournal(problem);
    }
    return saved;
}

BrainStore::Saved BrainStore::SaveAtEnd(Cbrain& brain, std::mutex& brainLock) {
    StopBackgroundSaves();
    return Save(brain, brainLock);
}

void BrainStore::StartBackgroundSaves(Cbrain& brain, std::mutex& brainLock,
                                      std::function<void(const std::string&)> onFailure) {
    std::lock_guard<std::mutex> guard(saverSlot_);
    if (saver_) return;
    saver_ = std::make_unique<BackgroundSaver>(*this, brain, brainLock, std::move(onFailure), saveDelay_);
}

void BrainStore::StopBackgroundSaves() {
    std::unique_ptr<BackgroundSaver> stopped;
    {
        std::lock_guard<std::mutex> guard(saverSlot_);
        stopped = std::move(saver_);
    }
    if (!stopped) return;
    stopped->stop();  // outside the slot's lock: a save in progress may meet a change being noted
    const unsigned saves = stopped->saves();
    std::lock_guard<std::mutex> guard(saverSlot_);
    savesBefore_ += saves;
}

void BrainStore::NoteChanged() {
    std::lock_guard<std::mutex> guard(saverSlot_);
    if (saver_) saver_->noteChanged();
}

void BrainStore::SetBackgroundSaveDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> guard(saverSlot_);
    saveDelay_ = delay;
}

unsigned BrainStore::BackgroundSaves() const {
    std::lock_guard<std::mutex> guard(saverSlot_);
    return savesBefore_ + (saver_ ? saver_->saves() : 0);
}

bool BrainStore::Check(std::string& problem, BrainJournal::Contents& journal) const {
    BrainFileIdentity identity;
    bool sound = Cbrain::CheckBrainFile(where_.readFrom, problem, &identity);
    journal = BrainJournal::Read(where_.writeTo, identity);
    // As a load judges it: lines that cannot be read leave the brain unknown.
    if (sound && journal.exists && !journal.readable) {
        problem = "cannot be read: its journal " + BrainJournal::PathFor(where_.writeTo) + " " + journal.problem;
        sound = false;
    }
    return sound;
}
