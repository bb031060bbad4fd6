// Finding a program's window by class and title, in this process and in the
// other processes of the same user: what a program needs to run as a single
// instance.
//
//   if (HWND running = FindWindowW(u"My.Class", u"My Title")) {
//       SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
//       return 0;  // the running instance is in front now
//   }
//
// How the processes meet: every window system (device/user/window_system.h)
// listens on a Unix socket of its own, named by its process id, in a folder
// that only the user can enter: "varn-device" under $XDG_RUNTIME_DIR, or,
// without that variable, "/tmp/varn-device-<uid>". The folder is made with
// mode 0700 and used only while it is a real folder (no link), owned by the
// user and closed to group and others; otherwise nothing is announced and
// nothing is looked up. Each connection is checked with SO_PEERCRED, on both
// sides, to come from the same user (and, on the asking side, from the
// process the socket is named after). A request is one small packet whose
// every length is checked; a peer that does not answer within a second is
// skipped. The socket of a process that has died is removed by the next
// lookup that finds it.
//
// A window of another process is represented here by a handle of its own: it
// is no window of this process (IsWindow is FALSE for it), but
// SetForegroundWindow takes it and asks the owning process to bring the
// window to the front. That process does it on its UI thread, as a
// SetForegroundWindow with bit 0 set (the window, then its owned windows such
// as an open dialog), and asks its host to raise the desktop window (SDL);
// the headless host has none, and only front_requests_carried_out() counts it.
//
// Owner: each window system owns its listener (it starts and stops it). The
// handles given out for the other processes' windows are the process's (one
// table under its own lock): a handle FindWindowW gave stays usable whatever
// window system asks with it.
//
// Threads: FindWindowW and SetForegroundWindow on the UI thread (they wait for
// the answers of the other processes); the listener runs on a thread of its
// own, started and stopped by the window system.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "device/core/types.h"
#include "device/user/user.h"

// The highest top-level window whose class name (a string; an atom finds
// nothing) and title both match without regard to case, a null name matching
// any: first among this process's windows, then among those of the other
// processes of the user, in the order of their process ids. Null when none
// matches.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

namespace device::user {

class WindowSystem;

// The folder of the sockets, made when `create` and missing; nullopt when it
// cannot be made or is not safe to use (see above).
std::optional<std::filesystem::path> instance_directory(bool create);

// The listening end of one window system. Destroying it removes the socket
// and stops the thread.
class InstanceListener {
public:
    virtual ~InstanceListener() = default;
};
// Called by the window system when it starts; null (and nothing announced)
// when the folder or the socket cannot be made.
std::unique_ptr<InstanceListener> start_instance_listener(WindowSystem& system);

// True for a handle that FindWindowW gave for a window of another process.
bool is_remote_window(HWND window);
// Asks the owning process to bring that window to the front and waits for
// its answer: TRUE when the window was brought to the front there. Bit 0 of
// the handle is ignored.
BOOL bring_remote_to_front(HWND window);

// How many "come to the front" requests of other processes this process has
// carried out. Any thread.
int front_requests_carried_out();

}  // namespace device::user
