#include "engine/brain_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "device/core/files.h"
#include "engine/brain_paths.h"

namespace {

// A holder writes its name right after it takes the lock; a program that
// comes at that moment reads again for this long before it gives up on it.
constexpr int kNameReads = 20;
constexpr auto kNameWait = std::chrono::milliseconds(25);

std::string ReadHolder(int fd) {
    for (int attempt = 0; attempt < kNameReads; ++attempt) {
        char text[256] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        std::string name = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
        if (!name.empty()) return name;
        std::this_thread::sleep_for(kNameWait);
    }
    return "another program, which has not written its name into the lock file";
}

}  // namespace

std::string BrainFileLock::LockFilePath(const char16_t* brainPath) {
    return brain_paths::RealWritePath(brainPath) + ".lock";
}

BrainFileLock::Claim BrainFileLock::Acquire(const char16_t* brainPath, std::string_view program) {
    Claim claim;
    const std::string lockPath = LockFilePath(brainPath);
    bool writable = true;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int openError = errno;
        // Another user's lock file, or one in a folder we may only read: a
        // lock taken on it still keeps two writers apart.
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        writable = false;
        if (fd < 0) {
            claim.status = Status::Unguarded;
            claim.message = "cannot make the lock file " + lockPath + ": " + brain_paths::ErrorText(openError) +
                            "; nothing keeps a second program from writing the brain";
            return claim;
        }
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int lockError = errno;
        if (lockError == EWOULDBLOCK) {
            claim.status = Status::InUse;
            claim.message = device::host_path(brainPath) + " is in use by " + ReadHolder(fd);
        } else {
            claim.status = Status::Unguarded;
            claim.message = "cannot lock " + lockPath + ": " + brain_paths::ErrorText(lockError) +
                            "; nothing keeps a second program from writing the brain";
        }
        ::close(fd);
        return claim;
    }
    if (writable) {
        // The name first, then the length: a reader never sees an empty file
        // between a former holder's name and this one.
        const std::string me = std::string(program) + ", process " + std::to_string(::getpid()) + "\n";
        if (::pwrite(fd, me.data(), me.size(), 0) == static_cast<ssize_t>(me.size())) {
            [[maybe_unused]] const int truncated = ::ftruncate(fd, static_cast<off_t>(me.size()));
        }
    }
    claim.status = Status::Held;
    claim.lock = BrainFileLock(fd);
    return claim;
}

BrainFileLock::BrainFileLock(BrainFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

BrainFileLock& BrainFileLock::operator=(BrainFileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

BrainFileLock::~BrainFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}
