#include "device/core/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device/core/environment.h"

// The program's name for its folders, and where an install puts the shared
// files as seen from the folder of the programs ("../share/varn-engine").
#ifndef VARN_DATA_NAME
#define VARN_DATA_NAME "varn-engine"
#endif
#ifndef VARN_DATA_FROM_BIN
#define VARN_DATA_FROM_BIN "../share/varn-engine"
#endif

namespace device::program_folder {

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The part of `path` below `folder` ("strings/strings.en.xml"), or nullopt
// when `path` is not strictly inside it. Both are slash-separated with single
// separators.
std::optional<std::string> inside(const std::string& folder, const std::string& path) {
    if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0) {
        return std::nullopt;
    }
    if (folder == "/") return path.substr(1);
    if (path[folder.size()] != '/') return std::nullopt;
    return path.substr(folder.size() + 1);
}

// The folder of an absolute or relative path ("." for a bare name).
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& relative) {
    return folder == "/" ? "/" + relative : folder + "/" + relative;
}

// mkdir -p with mode 0700 for every folder it makes. On failure errno says
// why and `problem` names the folder.
bool make_private_folders(const std::string& path, std::string& problem) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "cannot make " + path + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    if (!is_folder(path)) {
        errno = ENOTDIR;
        problem = "cannot make " + path + ": " + std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

// The folder of the running program file, resolved through symlinks.
const std::string& own_folder() {
    static const std::string folder = [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return std::string("/");
        std::string parent = program.parent_path().string();
        return parent.empty() ? std::string("/") : parent;
    }();
    return folder;
}

// The path that `linux_path` keeps whichever layer is asked: itself outside
// the program's own folder or in a portable one.
// None when the layers decide; `relative` is then its path inside the
// program's own folder.
std::optional<std::string> settled_path(const Layers& layers, const std::string& linux_path, std::string& relative) {
    const std::optional<std::string> inside_own = inside(layers.own, linux_path);
    if (!inside_own) return linux_path;
    if (layers.portable) return linux_path;
    relative = *inside_own;
    return std::nullopt;
}

}  // namespace

std::string data_folder_from(std::string_view xdg_data_home, std::string_view home) {
    std::string base;
    if (!xdg_data_home.empty() && xdg_data_home.front() == '/') {
        base = std::string(xdg_data_home);
    } else {
        base = std::string(home.empty() ? "/" : home);
        if (base.back() != '/') base += '/';
        base += ".local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return join(base, VARN_DATA_NAME);
}

Layers layers_for(const std::string& own, std::string_view xdg_data_home, std::string_view home) {
    Layers layers;
    layers.own = own;
    layers.data = data_folder_from(xdg_data_home, home);
    const std::filesystem::path shared = (std::filesystem::path(own) / VARN_DATA_FROM_BIN).lexically_normal();
    layers.installed = is_folder(shared.string()) ? shared.string() : own;
    while (layers.installed.size() > 1 && layers.installed.back() == '/') layers.installed.pop_back();
    layers.portable = exists(join(own, "portable"));
    return layers;
}

Layers current() {
    // The program file does not move while it runs; the environment may.
    static const Layers fixed = layers_for(own_folder(), "", "/");
    Layers layers = fixed;
    layers.data = data_folder_from(environment::variable("XDG_DATA_HOME"), environment::home_folder());
    return layers;
}

std::string read_path(const Layers& layers, const std::string& linux_path) {
    std::string relative;
    if (std::optional<std::string> path = settled_path(layers, linux_path, relative)) return *path;
    const std::string mine = join(layers.data, relative);
    if (exists(mine)) return mine;
    const std::string shipped = join(layers.installed, relative);
    return exists(shipped) ? shipped : mine;
}

std::string write_path(const Layers& layers, const std::string& linux_path) {
    std::string relative;
    if (std::optional<std::string> path = settled_path(layers, linux_path, relative)) return *path;
    const std::string target = join(layers.data, relative);
    const std::string folder = folder_of(target);
    std::string ignored;
    const int saved = errno;
    if (make_private_folders(folder, ignored)) errno = saved;
    return target;
}

std::string write_problem(const Layers& layers) {
    const std::string folder = layers.portable ? layers.own : layers.data;
    std::string problem;
    if (!make_private_folders(folder, problem)) return problem;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + " is not writable: " + std::strerror(errno);
    return {};
}

std::string write_problem() { return write_problem(current()); }

std::string write_problem(const Layers& layers, const std::string& linux_path) {
    std::string relative;
    std::string target;
    if (std::optional<std::string> path = settled_path(layers, linux_path, relative)) {
        target = *path;
    } else {
        target = join(layers.data, relative);
        std::string problem;
        if (!make_private_folders(folder_of(target), problem)) return problem;
    }
    const std::string folder = folder_of(target);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + " is not writable: " + std::strerror(errno);
    return {};
}

}  // namespace device::program_folder
