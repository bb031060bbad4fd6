/*
 * Path helpers on top of device::fs; FollowLinks resolves a chain of links one at a time, and
 * RealWritePath applies it to the path a write goes to.
 */
#include "engine/brain_paths.h"

#include "device/core/file_system.h"
#include "device/core/files.h"

namespace brain_paths {

std::string FollowLinks(const std::string& path) {
    std::string at = path;
    // As many links as the kernel itself follows before it gives up.
    for (int hops = 0; hops < 40; ++hops) {
        std::optional<std::string> link = device::fs::read_link(at);
        if (!link) return at;
        std::string next = std::move(*link);
        // A relative target counts from the link's own folder: /a/x pointing to ../b gives
        // /a/../b.
        if (next[0] != '/') {
            const std::string folder = FolderOf(at);
            next = folder == "." ? next : folder + "/" + next;
        }
        at = next;
    }
    return at;
}

std::string RealWritePath(const char16_t* devicePath) { return FollowLinks(device::host_write_path(devicePath)); }

std::string FolderOf(const std::string& path) { return device::fs::folder_of(path); }

std::string ErrorText(int error) { return device::fs::error_text(error); }

}  // namespace brain_paths
