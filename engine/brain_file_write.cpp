#include "engine/brain_file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/brain.h"
#include "engine/brain_paths.h"

std::uint64_t BrainChecksum(const unsigned char* data, std::size_t size, std::uint64_t seed) {
    // FNV-1a's constants over 8-byte little-endian words, then the tail's
    // bytes; pieces other than the last must be multiples of 8 bytes.
    constexpr std::uint64_t kPrime = 0x100000001B3ull;
    std::uint64_t h = seed == 0 ? 0xCBF29CE484222325ull : seed;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, data + i, sizeof word);  // one load: the compiler does not see it in the loop below
        } else {
            for (int b = 7; b >= 0; --b) word = (word << 8) | data[i + static_cast<std::size_t>(b)];
        }
        h = (h ^ word) * kPrime;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ data[i]) * kPrime;
    return h;
}

namespace brain_files {

namespace {

using brain_paths::ErrorText;

// The process's umask, read without changing it (umask() would change it
// for every thread for a moment).
mode_t CurrentUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    mode_t mask = 077;
    if (!status) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace

Writer::Writer(int fd) : fd_(fd) { buffer_.reserve(kChunk); }

void Writer::put(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0 && error_ == 0) {
        const std::size_t room = kChunk - buffer_.size();
        const std::size_t n = size < room ? size : room;
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        if (buffer_.size() == kChunk) flush();
    }
}

void Writer::put_u32(DWORD v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    put(b, 4);
}

bool Writer::finish() {
    flush();
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    return error_ == 0;
}

void Writer::flush() {
    if (error_ == 0 && !buffer_.empty()) {
        checksum_ = BrainChecksum(buffer_.data(), buffer_.size(), checksum_);
        size_ += buffer_.size();
    }
    std::size_t done = 0;
    while (error_ == 0 && done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        else if (n == 0) error_ = EIO;
        else done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void SyncFolderOf(const std::string& path) {
    const int fd = ::open(brain_paths::FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot sync a folder; the rename stands all the same.
    ::fsync(fd);
    ::close(fd);
}

bool ReplaceFile(const std::string& target, const std::function<bool(Writer&)>& write, std::string& problem,
                 Writer* written) {
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            problem = "cannot write " + target + ": " + ErrorText(EISDIR);
            return false;
        }
        // A file the user may not write is not replaced: the same answer as
        // opening it for writing, without touching it.
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) {
            problem = "cannot write " + target + ": " + ErrorText(errno);
            return false;
        }
        ::close(probe);
    }
    std::string temp = target + ".new-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600, narrowed by the umask
    if (fd < 0) {
        problem = "cannot make a new file beside " + target + ": " + ErrorText(errno);
        return false;
    }
    if (exists) ::fchmod(fd, old.st_mode & 07777);
    Writer out(fd);
    const bool wrote = write(out) && out.finish();
    int error = out.error();
    if (::close(fd) != 0 && error == 0 && wrote) error = errno;
    if (!wrote || error != 0) {
        ::unlink(temp.c_str());
        problem = "cannot write " + target + ": " + ErrorText(error ? error : EIO);
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        problem = "cannot replace " + target + ": " + ErrorText(error);
        return false;
    }
    SyncFolderOf(target);
    if (written) *written = out;
    return true;
}

std::optional<std::string> KeepCopy(const std::string& base, const unsigned char* data, std::size_t size,
                                    mode_t mode, std::string& problem) {
    std::string temp = base + ".new-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot make a copy beside " + base + ": " + ErrorText(errno);
        return std::nullopt;
    }
    // The copy gets the original's mode, narrowed by the umask as a new file is.
    ::fchmod(fd, mode & 07777 & ~CurrentUmask());
    Writer out(fd);
    out.put(data, size);
    const bool wrote = out.finish();
    const int error = out.error();
    ::close(fd);
    if (!wrote) {
        ::unlink(temp.c_str());
        problem = "cannot write a copy beside " + base + ": " + ErrorText(error ? error : EIO);
        return std::nullopt;
    }
    // link() never replaces an existing name, unlike rename().
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        if (::link(temp.c_str(), name.c_str()) == 0) {
            ::unlink(temp.c_str());
            SyncFolderOf(name);
            return name;
        }
        if (errno != EEXIST) {
            problem = "cannot make " + name + ": " + ErrorText(errno);
            ::unlink(temp.c_str());
            return std::nullopt;
        }
    }
    ::unlink(temp.c_str());
    problem = "too many copies beside " + base;
    return std::nullopt;
}

int RemoveLeftovers(const std::string& target) {
    const std::string folder = brain_paths::FolderOf(target);
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The brain's own, the journal's and a damaged copy's temporary files.
    const std::string prefixes[] = {name + ".new-", name + ".journal.new-", name + ".damaged.new-"};
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        bool leftover = false;
        for (const std::string& prefix : prefixes)
            leftover = leftover || (file.size() == prefix.size() + 6 && file.compare(0, prefix.size(), prefix) == 0);
        if (!leftover) continue;
        const std::string path = folder + "/" + file;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace brain_files
