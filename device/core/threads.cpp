#include "device/core/threads.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

// A waitable object: an event, or a thread's end.
struct Waitable {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
    bool manualReset = true;

    void set() {
        {
            std::lock_guard<std::mutex> guard(lock);
            signalled = true;
        }
        if (manualReset) changed.notify_all();
        else changed.notify_one();
    }
    void reset() {
        std::lock_guard<std::mutex> guard(lock);
        signalled = false;
    }
    bool wait(DWORD milliseconds) {
        std::unique_lock<std::mutex> guard(lock);
        auto ready = [&] { return signalled; };
        if (milliseconds == INFINITE) {
            changed.wait(guard, ready);
        } else if (!changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready)) {
            return false;
        }
        if (!manualReset) signalled = false;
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
