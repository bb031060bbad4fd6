#include "engine/brain_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "device/core/files.h"

namespace brain_paths {

std::string FollowLinks(const std::string& path) {
    std::string at = path;
    // As many links as the kernel itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return at;
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next[0] != '/') {
            const std::string folder = FolderOf(at);
            next = folder == "." ? next : folder + "/" + next;
        }
        at = next;
    }
    return at;
}

std::string RealWritePath(const char16_t* devicePath) { return FollowLinks(device::host_write_path(devicePath)); }

std::string WriteProblem(const char16_t* devicePath) {
    std::string problem = device::host_write_problem(devicePath);
    if (!problem.empty()) return problem;
    // A link may lead the save into another folder.
    const std::string written = device::host_write_path(devicePath);
    const std::string real = FollowLinks(written);
    if (real == written) return {};
    const std::string folder = FolderOf(real);
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
    const int error = errno;
    return std::filesystem::path(folder).lexically_normal().string() + " is not writable: " + ErrorText(error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace brain_paths
