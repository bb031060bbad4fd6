// Files only this user may read, such as the conversation's transcripts:
// a folder made 0700 and files made 0600 whatever the umask, and a file
// kept open for appending that is never reached through a symbolic link.
//
//   std::string problem = device::make_private_folder(u"\\home\\me\\Documents\\aichat");
//   device::PrivateAppendFile file;
//   problem = file.append(u"\\home\\me\\Documents\\aichat\\2009-3-14_5-9.txt", "user: hi\n");
//
// Paths are device paths (files.h). Neither call blocks on a FIFO or a
// device put where the file belongs.
#pragma once

#include <string>
#include <string_view>

namespace device {

// Makes the folder at a device path (its parent must exist) so that only
// this user may enter it: 0700 whatever the umask. A folder that is there
// already, or that a symbolic link there names, is taken as it is, except
// that one of this user's own loses the group's and others' access (its
// owner's stays as it was).
// Returns "" when the folder is there, else why not, in words ("cannot make
// /home/me/Documents/aichat: Permission denied"). Any thread.
[[nodiscard]] std::string make_private_folder(const char16_t* path);

// One file kept open for appending from the first line written to it until
// close() or the object's end, each line written through at once.
// Owner: whoever holds the object, from one thread at a time.
class PrivateAppendFile {
public:
    PrivateAppendFile() = default;
    ~PrivateAppendFile();
    PrivateAppendFile(const PrivateAppendFile&) = delete;
    PrivateAppendFile& operator=(const PrivateAppendFile&) = delete;

    // Appends `bytes` to the file at the device path `path` with one write.
    // The file is opened on the first call, and again when the open one has
    // been removed since or `path` is another. A new file is made 0600
    // whatever the umask; one of this user's that is there already loses the
    // group's and others' access (its owner's stays as it was); a symbolic
    // link at the last component, and anything but a regular file, is
    // refused. Returns "" when the bytes are in the file, else why not
    // ("/home/me/Documents/aichat/x.txt is a symbolic link", "cannot write
    // ...: No space left on device").
    [[nodiscard]] std::string append(const char16_t* path, std::string_view bytes);

    // Closes the file; the next append opens it again.
    void close();

private:
    [[nodiscard]] std::string open(const char16_t* path);

    int fd_ = -1;
    std::u16string path_;
    std::string host_;
};

}  // namespace device
