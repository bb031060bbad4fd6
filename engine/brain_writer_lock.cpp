#include "engine/brain_writer_lock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/brain_paths.h"

namespace fs = device::fs;

namespace {

// A holder writes its name right after it takes the lock; a program that
// comes at that moment reads again for this long before it gives up on it.
constexpr int kNameReads = 20;
constexpr auto kNameWait = std::chrono::milliseconds(25);

std::string ReadHolder(const fs::File& file) {
    for (int attempt = 0; attempt < kNameReads; ++attempt) {
        char text[256] = {};
        const std::size_t size = std::min<std::uint64_t>(file.Stat().size, sizeof text - 1);
        fs::Error error = 0;
        std::string name = size > 0 && file.ReadAt(text, size, 0, error) ? std::string(text, size) : std::string();
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
        if (!name.empty()) return name;
        std::this_thread::sleep_for(kNameWait);
    }
    return "another program, which has not written its name into the lock file";
}

}  // namespace

std::string BrainWriterLock::LockFilePath(const std::string& brainFile) {
    return brain_paths::FollowLinks(brainFile) + ".lock";
}

BrainWriterLock::Claim BrainWriterLock::Acquire(const std::string& brainFile, std::string_view program,
                                                const std::string& shownAs) {
    Claim claim;
    const std::string lockPath = LockFilePath(brainFile);
    bool writable = true;
    fs::Error openError = 0;
    fs::File file = fs::File::Open(lockPath, fs::File::Access::ReadWriteCreate, openError, fs::File::Links::Refuse);
    if (!file) {
        // Another user's lock file, or one in a folder we may only read: a
        // lock taken on it still keeps two writers apart.
        fs::Error ignored = 0;
        file = fs::File::Open(lockPath, fs::File::Access::Read, ignored, fs::File::Links::Refuse);
        writable = false;
        if (!file) {
            claim.status = Status::Unguarded;
            claim.message = "cannot make the lock file " + lockPath + ": " + brain_paths::ErrorText(openError) +
                            "; nothing keeps a second program from writing the brain";
            return claim;
        }
    }
    fs::Error lockError = 0;
    switch (file.LockExclusive(lockError)) {
        case fs::File::Lock::Held: break;
        case fs::File::Lock::InUse:
            claim.status = Status::InUse;
            claim.message = (shownAs.empty() ? brainFile : shownAs) + " is in use by " + ReadHolder(file);
            return claim;
        case fs::File::Lock::Failed:
            claim.status = Status::Unguarded;
            claim.message = "cannot lock " + lockPath + ": " + brain_paths::ErrorText(lockError) +
                            "; nothing keeps a second program from writing the brain";
            return claim;
    }
    if (writable) {
        // The name first, then the length: a reader never sees an empty file
        // between a former holder's name and this one.
        const std::string me = std::string(program) + ", process " + std::to_string(fs::process_id()) + "\n";
        fs::Error error = 0;
        if (file.WriteAt(me.data(), me.size(), 0, error)) file.SetSize(me.size(), error);
    }
    claim.status = Status::Held;
    claim.lock = BrainWriterLock(std::move(file));
    return claim;
}

