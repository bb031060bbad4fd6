// The writer's lock: one writer per brain file.
//
// Every program that writes a brain (the chat program, varn-chat, varn-brain
// learn) holds this advisory lock, through its brain store (brain_store.h),
// for as long as it runs, so that two of them
// never save over each other's learning. The lock is taken on a small file
// beside the brain's real file (symbolic links resolved, so two names for one
// brain are one brain): "<real path>.lock". It is not taken on the brain
// itself, because a save replaces the brain file with a new one. The lock
// file names its holder; the lock itself goes with the process, so a crash
// leaves no stale lock behind.
//
//   auto claim = BrainWriterLock::Acquire("/home/me/brain.dat", "varn-chat");
//   if (claim.status == BrainWriterLock::Status::InUse) { report claim.message; end without writing }
//   if (claim.status == BrainWriterLock::Status::Unguarded) { warn with claim.message; go on }
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/core/file_system.h"

class BrainWriterLock {
public:
    enum class Status {
        Held,       // this process is the brain's one writer
        Unguarded,  // no lock file could be made or opened; nothing guards the brain
        InUse,      // another process holds the lock
    };
    struct Claim;

    // Takes the lock for the brain file `brainFile` (a host path; a link is
    // followed) in the name of `program`; `shownAs` names the brain in the
    // message (`brainFile` when empty). A lock file left by another user that this one may only
    // read is locked all the same (the name of the holder is then not
    // written). When the lock is taken by another process and its holder has
    // not yet written its name, the name is read again for a moment.
    [[nodiscard]] static Claim Acquire(const std::string& brainFile, std::string_view program,
                                       const std::string& shownAs = {});

    // The lock file for a brain file: beside the brain's real file.
    static std::string LockFilePath(const std::string& brainFile);

private:
    // Closing the file drops the lock.
    explicit BrainWriterLock(device::fs::File file) : file_(std::move(file)) {}
    device::fs::File file_;
};

struct BrainWriterLock::Claim {
    Status status = Status::Unguarded;
    std::optional<BrainWriterLock> lock;  // set when Held
    // One line for the user: for InUse, the brain and the holder's name
    // ("... is in use by varn-chat, process 1234"); for Unguarded, which
    // file could not be made and why.
    std::string message;
};
