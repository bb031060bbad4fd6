// The journal of learned lines: "brain.dat.journal" beside the brain's real
// file.
//
// Everything a chat program learns lives in memory until the brain is saved;
// the journal keeps it on disk in the meantime, so that a kill, a crash or a
// power cut loses nothing that was answered. Every learned line is appended
// (and synced before its answer is shown); every program that loads the
// brain replays the journal right after the load, which gives exactly the
// brain the lost run had, since learning involves no chance. A save starts a
// fresh journal.
//
// The journal names the brain file it applies to (the size and checksum of
// brain.dat when it was started). A journal that names other bytes is never
// replayed: after a crash between a save's rename and the journal's restart,
// the lines it holds are already in the new brain. A background save, which
// answers lines while it writes, first writes the next journal for the new
// brain (PrepareNext), which the next load takes over when the crash came
// after the brain's move. A journal that is a link is written through it, as
// the brain is; the journal is always 0600.
//
// File: a 32-byte header ("VARNJRNL", version 2, whether the brain file
// existed, its size and checksum; little-endian), then records: a 32-bit
// length in UTF-16 units (or kClearRecord) and the CRC-32C of those four
// bytes, the line in UTF-16LE, and the CRC-32C of the line's bytes. Each of
// the two checks covers a fixed stretch, so every error of one bit, and every
// burst of up to 32 bits, in a record is found, the length included. A
// record cut short by a crash, or whose check does not match, ends the
// journal.
//
// Version 1, which earlier releases wrote, had one 32-bit check per record
// (a 64-bit hash of the line cut to 32 bits) after its length. Such a journal
// is still replayed; a writer that opens it writes its whole records anew in
// the present form before it adds any.
//
// Threads: one object per brain, its calls serialised by its own lock (taken
// after BrainLock, never before it).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device/core/file_system.h"
#include "engine/brain.h"

// CRC-32C (the Castagnoli polynomial, as iSCSI and ext4 use it) of `size`
// bytes; `crc` continues an earlier result over the bytes before them.
std::uint32_t Crc32c(const unsigned char* data, std::size_t size, std::uint32_t crc = 0);

class BrainJournal {
public:
    // What a journal on disk holds, for replay and for varn-brain check.
    struct Contents {
        bool exists = false;    // there is a journal file
        bool readable = true;   // it could be read
        bool applies = false;   // its header names the given brain's bytes
        std::size_t lines = 0;  // whole records (clears included)
        bool cutShort = false;  // a record at its end was cut off or damaged
        std::string problem;    // why it could not be read or does not apply
    };

    BrainJournal() = default;
    ~BrainJournal();
    BrainJournal(const BrainJournal&) = delete;
    BrainJournal& operator=(const BrainJournal&) = delete;

    // The journal of the brain file `brainFile` (a host path): beside the
    // file a save of it replaces (a link followed).
    static std::string PathFor(const std::string& brainFile);

    // Which journals apply: the one that names the brain's bytes, or any
    // journal of this program's (for a damaged brain, whose bytes cannot be
    // matched: its journal named them before the damage).
    enum class Whose { ThisBrain, AnyBrain };

    // Reads the journal without changing anything. When it applies to
    // `brain` (as FileIdentity() gives it), calls `learn` with each line (a
    // null line for a !delebrain) in order.
    static Contents Read(const std::string& brainFile, const BrainFileIdentity& brain,
                         const std::function<void(const char16_t* line)>& learn = {},
                         Whose whose = Whose::ThisBrain);

    // Replays the journal onto `brain`, which was just loaded from
    // `brainFile`: each line is learned with Assimilate, a clear clears.
    static Contents Replay(const std::string& brainFile, Cbrain& brain, Whose whose = Whose::ThisBrain);

    // Opens the journal for appending: when the one on disk applies to
    // `brain`, new lines follow its last whole record; otherwise a fresh
    // journal for `brain` replaces it (with AnyBrain, a journal of this
    // program's keeps its lines under a header for `brain`). Only the brain's
    // one writer calls this. False with `problem` set when the journal cannot
    // be written.
    bool Open(const std::string& brainFile, const BrainFileIdentity& brain, std::string& problem,
              Whose whose = Whose::ThisBrain);
    bool IsOpen() const;
    void Close();

    // Appends a learned line (or a !delebrain with a null line), not yet
    // synced. False with LastProblem() when it could not be written.
    bool Append(const char16_t* line);
    // Syncs what was appended to the disk (fdatasync). False on failure.
    bool Sync();

    // The next generation's journal of a background save ("<journal>.next"):
    // a load takes its lines when the journal does not name the brain on
    // disk but it does (a save killed right after moving the brain in).
    static std::string NextPathFor(const std::string& brainFile);

    // Bytes in the journal: a position to restart from after a save.
    std::uint64_t Position() const;

    // After the brain as it was at Position() `from` was saved as `saved`:
    // replaces the journal with a fresh one for `saved` that keeps the
    // records appended after `from`. Written beside, synced, renamed.
    bool Restart(const BrainFileIdentity& saved, std::uint64_t from, std::string& problem);

    // A background save in three steps, so that a line answered is kept at
    // every moment of it: before the brain as it was at Position() `from` is
    // moved in as `saved`, PrepareNext writes the next journal for `saved`
    // with the records after `from`, synced; lines appended meanwhile go to
    // both journals. Once the brain is in place, CommitNext moves the next
    // journal over this one; if it could not be written, AbandonNext.
    bool PrepareNext(const BrainFileIdentity& saved, std::uint64_t from, std::string& problem);
    bool CommitNext(std::string& problem);
    void AbandonNext();

    std::string LastProblem() const;

    static constexpr std::uint32_t kClearRecord = 0xFFFFFFFFu;

private:
    bool openLocked(const std::string& path, const BrainFileIdentity& brain, bool keep, std::uint64_t keepFrom,
                    std::string& problem);

    mutable std::mutex lock_;
    void dropNextLocked();

    device::fs::File file_;
    device::fs::File next_;       // the next generation's journal, while a save prepares it
    std::uint64_t nextSize_ = 0;
    std::string path_;
    std::uint64_t size_ = 0;
    std::string problem_;
};
