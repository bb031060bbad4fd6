// The web build's process seam: a page starts no other programs. Its C
// library has no posix_spawnp, so the device's program start (device/shell)
// gets the answer a system without the program would give. Web addresses
// never come here: the page's host opens them itself (Host::open_address).
#include <spawn.h>

#include <cerrno>

extern "C" int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                            char* const[], char* const[]) {
    return ENOENT;
}
