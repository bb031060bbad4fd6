// The brain store: the one owner of a brain on disk. Every program opens its
// brain here, to read it or as its one writer, and keeps it here.
//
// A store knows where the brain lives (the real file, resolved once), holds
// the writer's lock, loads the brain and says what it found (sound, salvaged
// with the damaged original kept aside, unreadable, none), replays the
// journal of learned lines and appends to it, saves at the end and in the
// background, and removes what a killed save left behind. The brain itself,
// the word chain and its bytes, is a Cbrain the caller owns and guards.
//
//   auto opened = BrainStore::OpenForWriting(BrainLocation::At("brain.dat"), "varn-irc");
//   if (opened.access == BrainStore::Access::InUse) { say opened.message; end }
//   BrainStore& store = *opened.store;
//   Cbrain brain; std::mutex brainLock;        // the caller's
//   BrainStore::Loaded loaded = store.Load(brain);         // verdict, journal replayed
//   store.Learn(brain, u"hello there"); store.SyncJournal();  // kept before it is answered
//   store.StartBackgroundSaves(brain, brainLock);  // once lines rest for a few seconds
//   BrainStore::Saved saved = store.SaveAtEnd(brain, brainLock);
//
// A store opened for reading (OpenForReading) writes nothing at all: no lock,
// no damaged copy, no journal; it loads the brain with the journal's lines on
// top, as the next writer would find it.
//
// Threads: Load, Learn, Clear and the journal calls are made by one thread at
// a time, holding the caller's lock on the brain (BrainLock in the chat).
// The saves take that lock themselves, after the store's own save lock, which
// keeps an older snapshot from ever being moved over a newer save. Lock
// order: the store's save lock, then the brain's lock, then the journal's
// own. Journal problems are reported through the listener (any thread).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/brain.h"
#include "engine/brain_journal.h"
#include "engine/brain_writer_lock.h"

// Where a brain lives: host paths, resolved once.
struct BrainLocation {
    std::string readFrom;  // the file a load reads
    std::string writeTo;   // the file a save replaces: links followed, the real file
    std::string shownAs;   // how messages name the brain
    // Why nothing can be written there, found when the location was made
    // (a data folder that could not be made); "" when nothing was found.
    std::string folderProblem;

    // A brain file named by the user (a --brain option): made absolute; the
    // same file for reading and writing.
    static BrainLocation At(const std::string& path);
    // A brain file at the device path `devicePath`, read from its first
    // layer that holds it and written to the user's data folder (files.h).
    static BrainLocation OnDevice(const char16_t* devicePath);
};

class BrainStore {
public:
    // How a store may use the brain file.
    enum class Access {
        Reading,    // opened for reading: writes nothing
        Guarded,    // the brain's one writer, under the writer's lock
        Unguarded,  // a writer, but no lock file could be made; `message` says why
        Unsaved,    // the brain's folder cannot be made or written: runs, saves nothing
        InUse,      // another program is the brain's writer: no store
    };
    struct Opened {
        Access access = Access::InUse;
        std::unique_ptr<BrainStore> store;  // null for InUse
        std::string message;  // one line: the holder (InUse), what failed (Unguarded, Unsaved)
    };

    // As the brain's one writer, in the name of `program` ("varn-chat").
    [[nodiscard]] static Opened OpenForWriting(BrainLocation where, std::string_view program);
    // As a writer that takes no lock and does not look at the folder first:
    // for a conversation that nothing claimed the brain for (tests).
    [[nodiscard]] static std::unique_ptr<BrainStore> OpenUnclaimed(BrainLocation where);
    // Only to read it.
    [[nodiscard]] static std::unique_ptr<BrainStore> OpenForReading(BrainLocation where);

    ~BrainStore();
    BrainStore(const BrainStore&) = delete;
    BrainStore& operator=(const BrainStore&) = delete;

    const BrainLocation& location() const { return where_; }
    Access access() const { return access_; }
    // Whether this process holds the writer's lock on the brain.
    bool HoldsWriterLock() const { return writerLock_.has_value(); }

    // What a load found.
    struct Loaded {
        BrainLoadOutcome outcome = BrainLoadOutcome::Missing;
        std::string problem;      // why not sound (Salvaged, Unreadable), in words
        std::string damagedCopy;  // where the damaged original is kept (Salvaged)
        // Where its journal is kept beside it (Salvaged; "" without a journal):
        // its lines are learned onto the sound part and go on in the journal.
        std::string damagedJournalCopy;
        BrainJournal::Contents journal;  // the journal replayed (unless Unreadable)
    };
    // Loads the brain into `brain` and learns the journal's lines on top. A
    // writer first removes what a killed save left, and keeps a damaged
    // original aside (without that copy the brain counts as unreadable); the
    // journal is opened for appending at its first Learn, unless the brain is
    // unreadable or nothing is saved this run. An unreadable brain is never
    // saved over. A journal that is there but cannot be read (not a regular
    // file, say) makes the brain count as unreadable too: it is left empty,
    // and neither file is written.
    Loaded Load(Cbrain& brain);

    // Whether saves of this run may write the brain file, and why not.
    bool SavingAllowed(std::string* reason = nullptr) const;

    // Learns `line` into `brain` and appends it to the journal, not yet
    // synced (SyncJournal before the answer is shown).
    void Learn(Cbrain& brain, const char16_t* line);
    // A !delebrain: the brain cleared, and the clearing journalled.
    void Clear(Cbrain& brain);
    // Syncs the journal's new lines to the disk.
    void SyncJournal();
    // Called with a journal problem ("cannot write ...: No space left on
    // device"), on the thread that met it. Set before Load.
    void OnJournalProblem(std::function<void(const std::string&)> listener);

    struct Saved {
        bool saved = false;
        std::string problem;  // when not saved: one line with the path and the reason
    };
    // Saves `brain` now and starts a fresh journal: the store's save lock,
    // then `brainLock` for the whole write. A store that may not save
    // returns the reason (SavingAllowed) without writing.
    Saved Save(Cbrain& brain, std::mutex& brainLock);
    // The same, for a caller that already holds both locks (a !delebrain's
    // clear and save under one holding): see SaveLock().
    Saved SaveHolding(Cbrain& brain);
    std::mutex& SaveLock() { return saveLock_; }
    // The save the background saver makes, on the calling thread: the brain
    // copied under `brainLock` (the only pause), written without it, and the
    // journal restarted with the lines learned meanwhile. Not saved, with no
    // problem, when there is nothing such a save would keep (no journal).
    Saved SaveInBackground(Cbrain& brain, std::mutex& brainLock);
    // The save at the end of a run: background saves stopped, then Save.
    Saved SaveAtEnd(Cbrain& brain, std::mutex& brainLock);

    // Background saves: once `delay` has passed after the last NoteChanged,
    // the brain is copied under `brainLock` (the only pause), written
    // without it, and the journal restarted with the lines learned
    // meanwhile. A failure is given to `onFailure` once per run; the lines
    // stay in the journal.
    void StartBackgroundSaves(Cbrain& brain, std::mutex& brainLock,
                              std::function<void(const std::string&)> onFailure = {});
    void StopBackgroundSaves();
    void NoteChanged();
    void SetBackgroundSaveDelay(std::chrono::milliseconds delay);
    unsigned BackgroundSaves() const;  // completed since the start

    // The brain file's own check, as a load reads it, for `varn-brain check`:
    // true when sound, else `problem`; the journal beside it as the next
    // load would judge it (one that cannot be read fails the check).
    bool Check(std::string& problem, BrainJournal::Contents& journal) const;

private:
    BrainStore(BrainLocation where, Access access);
    Saved saveLocked(Cbrain& brain);
    void tellJournal(const std::string& problem);
    // Opens the journal at the first line after a load; whether it is open.
    bool journalReady();
    // Keeps a copy of the journal as "<damagedCopy>.journal" (or .2, ...);
    // its name, or "" without a journal.
    std::string keepJournalBeside(const std::string& damagedCopy);
    class BackgroundSaver;

    const BrainLocation where_;
    Access access_;
    std::optional<BrainWriterLock> writerLock_;
    bool savingForbidden_ = false;
    std::string forbidden_;  // why saving is not allowed
    BrainJournal journal_;
    bool journalDue_ = false;      // to be opened for the next line
    BrainJournal::Whose journalWhose_ = BrainJournal::Whose::ThisBrain;  // the load's rule
    BrainFileIdentity loadedAs_;  // the bytes the load read
    std::function<void(const std::string&)> journalListener_;
    std::mutex saveLock_;  // across every write of the brain file; before the brain's lock
    mutable std::mutex saverSlot_;  // over saver_, held alone (the saver's own lock inside it)
    std::unique_ptr<BackgroundSaver> saver_;
    std::chrono::milliseconds saveDelay_{3000};
    unsigned savesBefore_ = 0;  // by savers stopped before
};
