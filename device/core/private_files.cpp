#include "device/core/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/core/files.h"

namespace device {

namespace {

std::string failure(const std::string& what, const std::string& host, int error) {
    return what + host + ": " + std::strerror(error);
}

// A file or folder just made gets `mode` exactly (the umask took its part
// at the making); one that was there already, if it is this user's, keeps
// its owner's access and loses the group's and others'.
bool keep_to_owner(int fd, bool made, mode_t mode) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    const mode_t now = info.st_mode & 07777;
    const mode_t wanted = made ? mode : now & 0700;
    if (info.st_uid != ::geteuid() || now == wanted) return true;
    return ::fchmod(fd, wanted) == 0;
}

}  // namespace

std::string make_private_folder(const char16_t* path) {
    if (path == nullptr || *path == u'\0') return "no folder named";
    const std::string host = host_write_path(path);
    // mkdir's mode passes through the umask: the exact mode is set below.
    const bool made = ::mkdir(host.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return failure("cannot make ", host, errno);
    const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOTDIR ? host + " is not a folder" : failure("cannot open ", host, errno);
    }
    const bool kept = keep_to_owner(fd, made, 0700);
    const int error = errno;
    ::close(fd);
    return kept ? std::string() : failure("cannot make private ", host, error);
}

PrivateAppendFile::~PrivateAppendFile() { close(); }

void PrivateAppendFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    host_.clear();
}

std::string PrivateAppendFile::open(const char16_t* path) {
    close();
    const std::string host = host_write_path(path);
    // Non-blocking, so that a FIFO without a reader fails at once instead of
    // waiting for one; a regular file ignores the flag. Made new, or else
    // the one there opened, so that a new file's mode can be set exactly.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(host.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = ::open(host.c_str(), kFlags);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        if (error == ELOOP && ::lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return host + " is a symbolic link";
        }
        return failure("cannot open ", host, error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return host + " is not a regular file";
    }
    if (!keep_to_owner(fd, made, 0600)) {
        const int error = errno;
        ::close(fd);
        return failure("cannot make private ", host, error);
    }
    fd_ = fd;
    path_ = path;
    host_ = host;
    return {};
}

std::string PrivateAppendFile::append(const char16_t* path, std::string_view bytes) {
    if (path == nullptr || *path == u'\0') {
        close();
        return "no file named";
    }
    // A file removed since the last line (no name left) is made again.
    struct stat info {};
    if (fd_ < 0 || path_ != path || ::fstat(fd_, &info) != 0 || info.st_nlink == 0) {
        if (std::string problem = open(path); !problem.empty()) return problem;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failure("cannot write ", host_, n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace device
