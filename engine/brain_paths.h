// Where the files of a brain live on Linux.
//
// The brain is read from device::host_path and written at
// device::host_write_path. A brain that is a symbolic link is written
// through the link: the file it points to is replaced and the link stays. So
// every file written beside the brain (the save's temporary file, the lock,
// the journal, the damaged copies) lies beside the real file.
#pragma once

#include <string>

namespace brain_paths {

// The file a write of the brain at `devicePath` replaces: host_write_path
// with any chain of symbolic links at its end followed (a dangling link gives
// the path it points to). The folders on the way are left as they are.
std::string RealWritePath(const char16_t* devicePath);

// A host path with any chain of symbolic links at its end followed (a
// dangling link gives the path it points to).
std::string FollowLinks(const std::string& path);

// The folder of a Linux path ("." for a bare name).
std::string FolderOf(const std::string& path);

// errno's text.
std::string ErrorText(int error);

}  // namespace brain_paths
