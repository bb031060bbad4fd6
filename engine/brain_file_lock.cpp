#include "engine/brain_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/core/files.h"

std::optional<BrainFileLock> BrainFileLock::Acquire(const char16_t* brainPath, std::string_view program,
                                                    std::string& holder) {
    const std::string lockPath = device::host_path(brainPath) + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        holder = "cannot make " + lockPath + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[256] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        std::string name = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string("another program");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
        holder = device::host_path(brainPath) + " is in use by " + name;
        ::close(fd);
        return std::nullopt;
    }
    const std::string me = std::string(program) + ", process " + std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, me.data(), me.size(), 0);
    }
    return BrainFileLock(fd);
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
