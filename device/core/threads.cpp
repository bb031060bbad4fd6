#include "device/core/threads.h"

#include "device/core/word_wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

using device::detail::SleepWhile;
using device::detail::Wake;

// A waitable object: an event, or a thread's end. One word, slept on and
// woken directly (a futex): setting an event nobody waits for costs no
// system call, and a wake-up costs one on each side, where a mutex and a
// condition variable take a third to hand the mutex back.
struct Waitable {
    std::atomic<int> signalled{0};
    std::atomic<int> sleepers{0};
    bool manualReset = true;

    void set() {
        if (signalled.exchange(1) != 0) return;  // set already: nobody sleeps on it
        // Either a sleeper is counted here, or it finds the signal before it sleeps.
        if (sleepers.load() > 0) Wake(signalled, manualReset ? INT_MAX : 1);
    }
    void reset() { signalled.store(0); }
    // Takes the signal (an auto-reset event's) or sees it (a manual one's).
    bool take() {
        if (manualReset) return signalled.load() != 0;
        int set = 1;
        return signalled.compare_exchange_strong(set, 0);
    }
    bool wait(DWORD milliseconds) {
        if (milliseconds == INFINITE) {
            while (!take()) {
                sleepers.fetch_add(1);
                const bool taken = take();  // set before the count was seen
                if (!taken) SleepWhile(signalled, 0);
                sleepers.fetch_sub(1);
                if (taken) return true;
            }
            return true;
        }
        // Timed waits (none on the conversation's paths) look again each
        // millisecond.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!take()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                     std::chrono::milliseconds(1)));
        }
        return true;
    }
};

class HandleTable {
public:
    HANDLE add(std::shared_ptr<Waitable> object, bool isEvent) {
        std::lock_guard<std::mutex> guard(lock_);
        next_ += 4;
        const auto handle = reinterpret_cast<HANDLE>(next_);
        objects_[handle] = Entry{std::move(object), isEvent};
        return handle;
    }
    std::shared_ptr<Waitable> find(HANDLE handle, bool eventsOnly = false) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = objects_.find(handle);
        if (it == objects_.end() || (eventsOnly && !it->second.isEvent)) return nullptr;
        return it->second.object;
    }
    bool remove(HANDLE handle) {
        std::lock_guard<std::mutex> guard(lock_);
        return objects_.erase(handle) == 1;
    }

private:
    struct Entry {
        std::shared_ptr<Waitable> object;
        bool isEvent;
    };
    std::mutex lock_;
    std::uintptr_t next_ = 0x1000;
    std::unordered_map<HANDLE, Entry> objects_;
};

HandleTable& Handles() {
    // Never destroyed: detached threads may still close handles while the
    // process exits.
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

HANDLE CreateThread(void*, DWORD, LPTHREAD_START_ROUTINE start, void* parameter, DWORD, DWORD* threadId) {
    if (!start) return nullptr;
    auto finished = std::make_shared<Waitable>();
    const HANDLE handle = Handles().add(finished, false);
    try {
        std::thread([start, parameter, finished] {
            start(parameter);
            finished->set();
        }).detach();
    } catch (const std::system_error&) {
        Handles().remove(handle);
        return nullptr;
    }
    if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(handle));
    return handle;
}

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const char16_t* name) {
    if (name && *name) return nullptr;  // named events are not offered
    auto event = std::make_shared<Waitable>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return Handles().add(std::move(event), true);
}

BOOL EventModify(HANDLE event, DWORD action) {
    const auto object = Handles().find(event, true);
    if (!object) return FALSE;
    switch (action) {
        case EVENT_SET: object->set(); return TRUE;
        case EVENT_RESET: object->reset(); return TRUE;
        default: return FALSE;
    }
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    const auto waitable = Handles().find(object);
    if (!waitable) return WAIT_FAILED;
    return waitable->wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE object) { return Handles().remove(object) ? TRUE : FALSE; }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
