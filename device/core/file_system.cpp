/*
 * Wraps the system's file calls so that failures come back as Error values, errno numbers or the
 * negative ones defined here, instead of through errno. A File owns one descriptor and closes it
 * when destroyed; -1 means it holds none. Calls that change something first announce the step and
 * path to the watcher, if one is set, and then act. Sync(), SyncData() and rename() also call
 * made_durable() after success, before they return.
 */
#include "device/core/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/core/durable.h"

namespace device::fs {

const Error kNotFound = ENOENT;
const Error kIoError = EIO;
const Error kOutOfMemory = ENOMEM;
const Error kIsFolder = EISDIR;
const Error kExists = EEXIST;
// Below every error number of the C library's.
const Error kNamedPipe = -1001;
const Error kDevice = -1002;
const Error kSpecialFile = -1003;

std::string error_text(Error error) {
    if (error == kNamedPipe) return "it is a named pipe, not a regular file";
    if (error == kDevice) return "it is a device, not a regular file";
    if (error == kSpecialFile) return "it is not a regular file";
    return std::strerror(error);
}

// ENOTDIR means that a part of the path before the last is not a folder, so nothing can exist
// under it.
bool is_missing(Error error) { return error == ENOENT || error == ENOTDIR; }

bool is_in_use(Error error) { return error == EWOULDBLOCK; }

namespace {

std::atomic<ChangeWatcher> changeWatcher{nullptr};

// Runs on the thread making the change, before the system call, so a step is announced even if it
// then fails. The pointer is loaded once, so that it cannot turn null between the test and the
// call.
void changing(const char* step, const std::string& path) {
    if (ChangeWatcher watcher = changeWatcher.load(std::memory_order_relaxed)) watcher(step, path);
}

Info from_stat(const struct stat& s) {
    Info info;
    info.exists = true;
    info.regular = S_ISREG(s.st_mode);
    info.folder = S_ISDIR(s.st_mode);
    info.link = S_ISLNK(s.st_mode);
    info.size = s.st_size > 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
    // type, which the flags above carry.
    info.mode = static_cast<std::uint32_t>(s.st_mode & 07777);
    return info;
}

}  // namespace

// Follows links, so a link to a missing file counts as missing; link_info() describes the link
// itself. On success *error is left as it was.
Info info(const std::string& path, Error* error) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) {
        if (error) *error = errno;
        return {};
    }
    return from_stat(s);
}

Info link_info(const std::string& path, Error* error) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) {
        if (error) *error = errno;
        return {};
    }
    return from_stat(s);
}

File File::Open(const std::string& path, Access access, Error& error, Links links) {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
        // Without O_NONBLOCK, opening a named pipe would wait until someone opens its other end.
        // For reading, the kind of file is then checked and the flag taken off again.
        case Access::Read: flags |= O_RDONLY | O_NONBLOCK; break;
        case Access::Write: flags |= O_WRONLY | O_NONBLOCK; break;
        case Access::ReadWrite: flags |= O_RDWR; break;
        case Access::ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
    }
    // Applies to the last part of the path; links in the folders before it are still followed.
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    if (access == Access::ReadWriteCreate) changing("open", path);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        error = errno;
        return File();
    }
    File file(fd, path);
    if (access == Access::Read) {
        // Looked at before a byte is read; a regular file's reads then go
        // on as usual.
        struct stat s {};
        if (::fstat(fd, &s) != 0) error = errno;
        else if (S_ISDIR(s.st_mode)) error = kIsFolder;
        else if (S_ISFIFO(s.st_mode)) error = kNamedPipe;
        else if (S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode)) error = kDevice;
        else if (!S_ISREG(s.st_mode)) error = kSpecialFile;
        else if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
        else return file;
        // Every refusal above ends here with error set, and the destructor of file closes the
        // descriptor.
        return File();
    }
    return file;
}

// The name is made next to base, so a later rename onto base stays within one file system.
// mkostemp() writes the chosen letters over the X's in name itself; the watcher is told base
// because the final name isn't known yet.
File File::MakeTemporary(const std::string& base, std::string& name, Error& error) {
    name = base + ".new-XXXXXX";
    changing("make", base);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // 0600, narrowed by the umask
    if (fd < 0) {
        error = errno;
        return File();
    }
    return File(fd, name);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

Info File::Stat(Error* error) const {
    struct stat s {};
    if (::fstat(fd_, &s) != 0) {
        if (error) *error = errno;
        return {};
    }
    return from_stat(s);
}

// One read, repeated only if a signal broke it off. It may give fewer bytes than asked for, and 0
// at the end of the file; ReadAt() is the one that insists on the full size.
std::ptrdiff_t File::Read(void* into, std::size_t size, Error& error) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = errno;
        return -1;
    }
}

namespace {

// Calls `step(done)` (one read or write of what is left at `done`) until
// `size` bytes are through, again after a signal; false with `error` when a
// step fails, or moves nothing (the file ended).
template <typename Step>
bool all_of_it(std::size_t size, Error& error, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A step that moves 0 bytes leaves errno alone, so EIO is given in its place. A size
            // of 0 never gets here and succeeds without a call.
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Reads at a given offset without moving the file's position, so it does not disturb Read() or
// Write(). On failure the first part of the buffer may already be filled.
bool File::ReadAt(void* into, std::size_t size, std::uint64_t at, Error& error) const {
    auto* bytes = static_cast<unsigned char*>(into);
    return all_of_it(size, error, [&](std::size_t done) {
        return ::pread(fd_, bytes + done, size - done, static_cast<off_t>(at + done));
    });
}

// Continues from the file's current position. When it fails, part of the data may already be in
// the file.
bool File::Write(const void* data, std::size_t size, Error& error) {
    changing("write", path_);
    const auto* bytes = static_cast<const unsigned char*>(data);
    return all_of_it(size, error, [&](std::size_t done) { return ::write(fd_, bytes + done, size - done); });
}

bool File::WriteAt(const void* data, std::size_t size, std::uint64_t at, Error& error) {
    changing("write", path_);
    const auto* bytes = static_cast<const unsigned char*>(data);
    return all_of_it(size, error, [&](std::size_t done) {
        return ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(at + done));
    });
}

bool File::Sync(Error& error) {
    changing("sync", path_);
    if (::fsync(fd_) == 0) {
        detail::made_durable(fd_);
        return true;
    }
    error = errno;
    return false;
}

// Unlike Sync(), this may leave out details such as the modification time, which aren't needed to
// read the data back.
bool File::SyncData(Error& error) {
    changing("sync", path_);
    if (::fdatasync(fd_) == 0) {
        detail::made_durable(fd_);
        return true;
    }
    error = errno;
    return false;
}

// Cuts the file or extends it; the added part reads as zeros. The position stays where it was.
bool File::SetSize(std::uint64_t size, Error& error) {
    changing("cut", path_);
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    error = errno;
    return false;
}

bool File::SetMode(std::uint32_t mode, Error& error) {
    changing("mode", path_);
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0) return true;
    error = errno;
    return false;
}

// Does not wait: a lock held through another opening of the file gives InUse at once. The lock is
// advisory, so it holds back just those who ask for it too, and it belongs to this opening of the
// file.
File::Lock File::LockExclusive(Error& error) {
    int locked;
    do {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return Lock::Held;
    error = errno;
    return error == EWOULDBLOCK ? Lock::InUse : Lock::Failed;
}

bool File::Close(Error& error) {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    // Forgotten even if close() failed: Linux has released the number by then, and closing it
    // again could hit a file another thread has just opened. A second Close() does nothing and
    // succeeds.
    fd_ = -1;
    if (result == 0) return true;
    error = errno;
    return false;
}

bool rename(const std::string& from, const std::string& to, Error& error) {
    changing("rename", to);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        // A rename has no open file to name, hence -1.
        detail::made_durable(-1);
        return true;
    }
    error = errno;
    return false;
}

bool add_name(const std::string& existing, const std::string& name, Error& error) {
    // link() never replaces an existing name, unlike rename().
    changing("name", name);
    if (::link(existing.c_str(), name.c_str()) == 0) return true;
    error = errno;
    return false;
}

bool remove(const std::string& path, Error& error) {
    changing("remove", path);
    if (::unlink(path.c_str()) == 0) return true;
    error = errno;
    return false;
}

std::optional<std::string> read_link(const std::string& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return std::nullopt;
    // One byte more than the link's size, so a completely filled buffer shows that the target grew
    // after lstat() and may be cut. A 10-byte target gets 11 bytes. Some links report size 0; they
    // get 256.
    std::vector<char> target(static_cast<std::size_t>(s.st_size > 0 ? s.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(n));
}

bool folder_writable(const std::string& folder, Error& error) {
    // Adding or removing names in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
    error = errno;
    return false;
}

// Makes a new, renamed or removed name last, since names are stored in the folder and not in the
// file. It is a best effort: failures aren't reported.
void sync_folder_of(const std::string& path) {
    changing("sync folder", path);
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Names come without the folder and in no particular order. A folder that can't be opened looks
// the same as an empty one.
std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::uint32_t current_umask() {
    // umask() would change it for every thread for a moment.
    FILE* status = std::fopen("/proc/self/status", "re");
    // The fallback if the line can't be read: it keeps group and others out. The line holds octal
    // digits, so "0022" becomes 022.
    std::uint32_t mask = 077;
    if (!status) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = value;
            break;
        }
    }
    std::fclose(status);
    return mask;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

// Null turns the watching off. There is one watcher for the whole process, and a new one replaces
// the last.
void watch_changes(ChangeWatcher watcher) { changeWatcher.store(watcher); }

// Works on the text alone: "a/b" gives "a", "b" gives "." and "/b" gives "/", so the result is
// never empty unless the path starts oddly.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace device::fs
