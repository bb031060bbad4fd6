// Starting another program: ShellExecuteEx over posix_spawnp.
//
// The program is started with an argument vector, never through a shell, so
// that a web address full of spaces, quotes and semicolons arrives as one
// argument, unchanged. The browser gets "--" before the address, so that a
// value such as "--new-instance --profile /x" in a string file stays an
// address and never becomes the browser's options. The program gets no
// terminal: its standard input, output and error are /dev/null, so that what
// a browser says on start-up never lands in the terminal this program was
// started from (nor does it read that terminal's keys). The start does not
// wait for the program: a thread of its own waits for that one child, so no
// zombie is left and no other child of the process is touched.
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/core/crt.h"
#include "device/core/files.h"
#include "device/core/utf.h"
#include "device/shell/shell.h"
#include "device/user/window_system.h"

extern char** environ;

namespace {

// The platform's result codes in hInstApp: above 32 is success.
constexpr std::uintptr_t kStarted = 42;
constexpr std::uintptr_t kFileNotFound = 2;
constexpr std::uintptr_t kNoAssociation = 31;

HINSTANCE result_code(std::uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

constexpr const char* kOpener = "xdg-open";

bool is_browser(LPCWSTR file) { return _wcsicmp(file, u"iexplore.exe") == 0; }

// The Linux program for the handheld's program name. The handheld's
// browser is the user's: $BROWSER (its first entry, when it lists several
// separated by colons), else xdg-open.
std::string program_for(LPCWSTR file) {
    if (is_browser(file)) {
        if (const char* browser = std::getenv("BROWSER"); browser && *browser) {
            std::string first(browser);
            first = first.substr(0, first.find(':'));
            if (!first.empty()) return first;
        }
        return kOpener;
    }
    const std::u16string name(file);
    // A device path names the file itself; a bare name is looked up on PATH.
    if (name.find(u'\\') != std::u16string::npos) return device::host_path(file);
    return device::utf16_to_utf8(name);
}

// The argument vector: the program, then its parameters as one argument. A
// browser reads "--" as the end of its options. xdg-open takes no "--" (it
// refuses it, as every argument that starts with "-"), and opens one address:
// an address that starts with "-" would be read as its option, so none is
// handed to it.
std::optional<std::vector<std::string>> arguments_for(LPCWSTR file, LPCWSTR parameters) {
    std::vector<std::string> arguments{program_for(file)};
    if (!parameters || !parameters[0]) return arguments;
    std::string value = device::utf16_to_utf8(parameters);
    if (is_browser(file)) {
        if (arguments[0] == kOpener) {
            if (value[0] == '-') return std::nullopt;
        } else {
            arguments.emplace_back("--");
        }
    }
    arguments.push_back(std::move(value));
    return arguments;
}

void reap_in_background(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
    if (!info) return FALSE;
    info->hProcess = nullptr;
    if (!info->lpFile || !info->lpFile[0]) {
        info->hInstApp = result_code(kFileNotFound);
        return FALSE;
    }
    // A host that is a browser itself (the web page) opens the address there.
    if (is_browser(info->lpFile) && info->lpParameters && info->lpParameters[0]) {
        device::user::WindowSystem* system = device::user::WindowSystem::current();
        if (system && system->open_address(device::utf16_to_utf8(info->lpParameters))) {
            info->hInstApp = result_code(kStarted);
            return TRUE;
        }
    }
    std::optional<std::vector<std::string>> arguments = arguments_for(info->lpFile, info->lpParameters);
    if (!arguments) {
        info->hInstApp = result_code(kNoAssociation);
        return FALSE;
    }
    std::vector<char*> argv;
    for (std::string& a : *arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string directory;
    if (info->lpDirectory && info->lpDirectory[0]) {
        directory = device::host_path(info->lpDirectory);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The program starts with no signal blocked, the default handling of the
    // signals this process may have changed, and a process group of its own,
    // so that the terminal's Ctrl+C for the program that started it leaves it
    // running.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        info->hInstApp = result_code(error == ENOENT ? kFileNotFound : kNoAssociation);
        return FALSE;
    }
    reap_in_background(child);
    info->hInstApp = result_code(kStarted);
    return TRUE;
}
