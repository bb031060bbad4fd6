// One writer per brain file.
//
// Every program that writes a brain (the chat program, varn-chat, varn-brain
// learn) holds this advisory lock for as long as it runs, so that two of them
// never save over each other's learning. The lock is taken on a small file
// beside the brain ("brain.dat.lock"), not on the brain itself, because a
// save replaces the brain file with a new one. The lock file names its
// holder; the lock itself goes with the process, so a crash leaves no stale
// lock behind.
//
//   std::string holder;
//   auto lock = BrainFileLock::Acquire(path, "varn-chat", holder);
//   if (!lock) { report holder; end without writing }
#pragma once

#include <optional>
#include <string>
#include <string_view>

class BrainFileLock {
public:
    // Takes the lock for the brain at `brainPath` (device form) in the name
    // of `program`. When another process holds it, returns nothing and puts
    // one line naming that holder ("... is in use by varn-chat, process
    // 1234") into `holder`; when the lock file cannot be made, returns
    // nothing with `holder` saying why.
    [[nodiscard]] static std::optional<BrainFileLock> Acquire(const char16_t* brainPath, std::string_view program,
                                                              std::string& holder);

    BrainFileLock(BrainFileLock&& other) noexcept;
    BrainFileLock& operator=(BrainFileLock&& other) noexcept;
    BrainFileLock(const BrainFileLock&) = delete;
    BrainFileLock& operator=(const BrainFileLock&) = delete;
    ~BrainFileLock();

private:
    explicit BrainFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};
