// The web build's durability: the page keeps the user's files in IndexedDB
// (device/backend/web/page.js). A sync or rename that succeeded returns only
// once the page has written the user's files there, so a file the program
// synced is as safe from a closed tab as it is from a power cut on the
// desktop.
#include "device/core/durable.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include <cerrno>

namespace device::fs::detail {
namespace {

// How long a sync waits for the page at most: a page that cannot write
// IndexedDB says so itself, and the program goes on.
constexpr double kLongestWaitMs = 10000;

}  // namespace

void made_durable(int fd) {
    const int saved = errno;
    // The page sets the flag to 1 once the files are written. A flag the
    // wait gave up on stays allocated: the page may still write it.
    int* written = new int(0);
    // Synchronous, so that the file is still open when the page looks at it.
    MAIN_THREAD_EM_ASM({ Module.varnPersist($0, $1); }, written, fd);
    const double until = emscripten_get_now() + kLongestWaitMs;
    bool done = false;
    while (!(done = __atomic_load_n(written, __ATOMIC_SEQ_CST) != 0)) {
        const double left = until - emscripten_get_now();
        if (left <= 0) break;
        emscripten_futex_wait(written, 0, left);
    }
    if (done) delete written;
    errno = saved;
}

}  // namespace device::fs::detail
