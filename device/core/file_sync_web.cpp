// The web build's file seam: the page keeps the user's files in IndexedDB
// (device/backend/web/page.js), which the C library's file calls never
// reach. A sync (fsync, fdatasync) or a rename that succeeded returns only
// once the page has written the user's files to IndexedDB, so a file the
// program synced is as safe from a closed tab as it is from a power cut on
// the desktop.
//
// The build links these in place of the C library's calls (--wrap, see
// cmake/Web.cmake), so that every caller gets them without knowing the page.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <cerrno>
#include <cstdint>

extern "C" {
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char* from, const char* to);
}

namespace {

// How long a sync waits for the page at most: a page that cannot write
// IndexedDB says so itself, and the program goes on.
constexpr double kLongestWaitMs = 10000;

void persist(int fd) {
    // IndexedDB is written per file that changed since the last write, as its
    // time says; two writes within one millisecond would look like one.
    if (fd >= 0) {
        MAIN_THREAD_EM_ASM(
            {
                try {
                    var node = FS.getStream($0).node;
                    node.timestamp = Math.max(Date.now(), node.timestamp + 1);
                } catch (e) {
                }
            },
            fd);
    }
    alignas(4) static thread_local int written;
    written = 0;
    MAIN_THREAD_ASYNC_EM_ASM({ Module.varnPersist($0); }, &written);
    const double until = emscripten_get_now() + kLongestWaitMs;
    while (__atomic_load_n(&written, __ATOMIC_SEQ_CST) == 0) {
        const double left = until - emscripten_get_now();
        if (left <= 0) return;
        emscripten_futex_wait(&written, 0, left);
    }
}

}  // namespace

extern "C" {

int __wrap_fsync(int fd) {
    const int result = __real_fsync(fd);
    if (result == 0) {
        const int saved = errno;
        persist(fd);
        errno = saved;
    }
    return result;
}

int __wrap_fdatasync(int fd) {
    const int result = __real_fdatasync(fd);
    if (result == 0) {
        const int saved = errno;
        persist(fd);
        errno = saved;
    }
    return result;
}

int __wrap_rename(const char* from, const char* to) {
    const int result = __real_rename(from, to);
    if (result == 0) {
        const int saved = errno;
        persist(-1);
        errno = saved;
    }
    return result;
}
}
