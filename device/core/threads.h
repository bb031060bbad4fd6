// Threads and events, as the device's kernel offers them.
//
// Handles name kernel objects in one process-wide table. A thread handle can
// be waited on (it is signalled once the thread function has returned) and
// closed at once without stopping the thread. Events are auto-reset (one set
// wakes one wait and resets itself) or manual-reset. Every call may be made
// from any thread.
//
// Owner: the process. The handle table is one for every thread and every
// window system, under its own lock, and is never destroyed: a detached
// thread may still close its handle while the process exits.
//
//   HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
//   HANDLE t = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
//   EventModify(ready, EVENT_SET);
//   WaitForSingleObject(t, INFINITE);   // the worker has ended
//   CloseHandle(t);
#pragma once

#include "device/core/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD EVENT_RESET = 2;
constexpr DWORD EVENT_SET = 3;

// Starts `start(parameter)` on a new thread. Security attributes, stack size
// and flags are accepted and ignored. Null when no thread can be made.
HANDLE CreateThread(void* security, DWORD stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId);

// An event, not named (a name is refused with null). `manualReset` FALSE
// makes an auto-reset event.
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const char16_t* name);

// EVENT_SET or EVENT_RESET on an event. FALSE for anything else (pulsing is
// not offered).
BOOL EventModify(HANDLE event, DWORD action);
inline BOOL SetEvent(HANDLE event) { return EventModify(event, EVENT_SET); }
inline BOOL ResetEvent(HANDLE event) { return EventModify(event, EVENT_RESET); }

// Waits until the object is signalled or `milliseconds` pass (INFINITE: no
// limit). WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Drops the handle. The object lives on while a thread still runs or waits on it.
BOOL CloseHandle(HANDLE object);

void Sleep(DWORD milliseconds);
