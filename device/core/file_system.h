// The file system under the brain's files: open, read, write, sync, rename,
// lock, look at and remove files by their host paths.
//
// The engine keeps a brain on disk through these calls only, so a port (the
// web build's in-memory folders, say) replaces this file's implementation and
// nothing above it. Paths are the host's own (UTF-8, slash-separated), as
// device::host_path and device::host_write_path (files.h) give them. Errors
// are the C library's error numbers (0 for none); error_text() says one in
// words.
//
//   fs::Error error = 0;
//   fs::File file = fs::File::Open(path, fs::File::Access::Read, error);
//   if (!file) return "cannot be read: " + fs::error_text(error);
//   std::ptrdiff_t n = file.Read(buffer, size, error);   // 0 at the end
//
// Threads: every call may be made from any thread; one File is used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace device::fs {

using Error = int;

// The error number's text ("No such file or directory").
std::string error_text(Error error);
// Whether `error` says the file is not there: no such file, or a path that
// runs through a file where a folder should be.
bool is_missing(Error error);
// Whether `error` says another process holds a lock.
bool is_in_use(Error error);
// The error numbers the brain's code gives itself.
extern const Error kNotFound;     // no such file
extern const Error kIoError;      // an input/output error
extern const Error kOutOfMemory;  // no memory to read into
extern const Error kIsFolder;     // a folder where a file was wanted
extern const Error kExists;       // the name is taken
// What opening a file to read it gives for a file that is not a regular one
// (no error number of the C library's): a named pipe, a device, a socket.
extern const Error kNamedPipe;
extern const Error kDevice;
extern const Error kSpecialFile;

// What a path names.
struct Info {
    bool exists = false;
    bool regular = false;  // a regular file
    bool folder = false;
    bool link = false;     // a symbolic link (link_info only)
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // permission bits (07777)
};
// The file a path names, links followed; exists is false when there is none
// (`error` says why, when given).
Info info(const std::string& path, Error* error = nullptr);
// The same without following a link at the end.
Info link_info(const std::string& path, Error* error = nullptr);

class File {
public:
    enum class Access {
        Read,             // reading an existing regular file (see Open)
        Write,            // writing an existing file (its content stays)
        ReadWrite,        // reading and writing an existing file
        ReadWriteCreate,  // the same, made (0600, narrowed by the umask) when missing
    };
    // Whether a symbolic link at the end of the path is followed.
    enum class Links { Follow, Refuse };
    // Opens `path`; an empty File with `error` set when it cannot be opened.
    // Opening for writing never waits for a reader of a named pipe. Opening
    // to read never waits for a writer either, and takes regular files only:
    // a folder gives kIsFolder, a named pipe, a device (/dev/zero, which
    // never ends) or a socket their own error, before a byte is read.
    [[nodiscard]] static File Open(const std::string& path, Access access, Error& error,
                                   Links links = Links::Follow);
    // Makes a new file "<base>.new-" and six characters beside `base`, 0600
    // narrowed by the umask, its name in `name`.
    [[nodiscard]] static File MakeTemporary(const std::string& base, std::string& name, Error& error);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    explicit operator bool() const { return fd_ >= 0; }

    Info Stat(Error* error = nullptr) const;
    // Up to `size` bytes at the current position: how many were read, 0 at
    // the end, -1 with `error` on failure.
    std::ptrdiff_t Read(void* into, std::size_t size, Error& error);
    // Exactly `size` bytes at `at`; false on failure or when the file ends
    // before them (`error` then kIoError).
    bool ReadAt(void* into, std::size_t size, std::uint64_t at, Error& error) const;
    // All `size` bytes at the current position, or at `at`.
    bool Write(const void* data, std::size_t size, Error& error);
    bool WriteAt(const void* data, std::size_t size, std::uint64_t at, Error& error);
    // Everything written, to the disk: with the file's other facts (Sync), or
    // only what is needed to read the data back (SyncData).
    bool Sync(Error& error);
    bool SyncData(Error& error);
    bool SetSize(std::uint64_t size, Error& error);
    bool SetMode(std::uint32_t mode, Error& error);

    enum class Lock { Held, InUse, Failed };
    // An exclusive lock on the whole file, without waiting; it goes with the
    // file's closing, or with the process.
    Lock LockExclusive(Error& error);

    // Closes the file; false when the last writes failed.
    bool Close(Error& error);

private:
    File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;  // as opened, for the change watcher
};

// Moves `from` over `to` (replacing it) in one step.
bool rename(const std::string& from, const std::string& to, Error& error);
// Gives the file `existing` the further name `name`; never replaces a file
// that has that name already (kExists).
bool add_name(const std::string& existing, const std::string& name, Error& error);
bool remove(const std::string& path, Error& error);
// Where the symbolic link `path` points, as written in it; none when `path`
// is no link.
std::optional<std::string> read_link(const std::string& path);
// Whether this process may make and remove files in `folder`.
bool folder_writable(const std::string& folder, Error& error);
// Syncs the folder that holds `path`, so that a rename in it is durable.
// Some file systems cannot sync a folder; the rename stands all the same.
void sync_folder_of(const std::string& path);
// The names in `folder`, without "." and "..".
std::vector<std::string> folder_entries(const std::string& folder);
// The process's umask, read without changing it.
std::uint32_t current_umask();
// This process's number, as other programs see it.
unsigned long process_id();

// The folder of a path ("." for a bare name, "/" for a file at the root).
std::string folder_of(const std::string& path);

// For tests: a function called just before each call that changes what the
// disk holds (a file made, written, synced, cut or given a mode; a rename, a
// new name, a removal, a folder synced), on the thread that makes it, with
// the call's name ("write", "sync", "rename", ...) and the file's path (for a
// rename, the name it moves to). A test ends the process there to see what a
// kill at that very step leaves, or slows a step down. None by default.
using ChangeWatcher = void (*)(const char* step, const std::string& path);
void watch_changes(ChangeWatcher watcher);

}  // namespace device::fs
