// The single-instance sockets: the listener of this process's window system
// and the lookups of FindWindowW in the other processes.
//
// The wire (SOCK_SEQPACKET, so one request and one answer are one packet
// each; numbers little-endian, text UTF-16LE):
//   request:  "VRNW" 1 kind                      (6 bytes)
//     kind 1 (find):  flags(1: class given, 2: title given) class-units(2)
//                     title-units(2) class title  (at most 256 units each)
//     kind 2 (front): window(8)
//   answer:   "VRNW" 1 kind status(1) window(8)  (15 bytes)
//     status 1: found / brought to the front; 0: no such window.
#include "device/user/instances.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/time.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/user/window_system.h"

namespace device::user {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'V', 'R', 'N', 'W'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kFind = 1;
constexpr std::uint8_t kFront = 2;
constexpr std::uint8_t kClassGiven = 1;
constexpr std::uint8_t kTitleGiven = 2;
constexpr std::size_t kMaxUnits = 256;
constexpr std::size_t kHeader = 6;
constexpr std::size_t kAnswerSize = 15;
// The longest find: 6 header bytes, 5 for flags and counts, and two names of 256 two-byte units,
// 1035 bytes in all.
constexpr std::size_t kMaxPacket = kHeader + 5 + 2 * 2 * kMaxUnits;
constexpr int kPeerTimeoutMs = 1000;
// How long the listener waits for the UI thread to carry out a "come to the
// front" before it answers that it did not.
constexpr std::chrono::milliseconds kFrontWait{2000};

// Raised on the UI thread once a front request has named an existing top-level window, whatever
// SetForegroundWindow then returned. Atomic, so that any thread may read it.
std::atomic<int> front_requests{0};

// ---- Bytes ------------------------------------------------------------------

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Starts from the highest byte, p[7], so that each shift makes room for the next lower one. The
// caller makes sure that 8 bytes are there.
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The kind lands at index 5, where ask reads it back from the request to compare it with the
// answer.
std::vector<std::uint8_t> header(std::uint8_t kind) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    out.push_back(kVersion);
    out.push_back(kind);
    return out;
}

// The size is tested first, which keeps p[4] and p[5] in bounds; kind is written only on success.
bool has_header(const std::uint8_t* p, std::size_t size, std::uint8_t& kind) {
    if (size < kHeader || !std::equal(kMagic.begin(), kMagic.end(), p) || p[4] != kVersion) return false;
    kind = p[5];
    return true;
}

// The status ends up at index 6 and the window at 7 to 14; the asking side reads them by these
// offsets.
std::vector<std::uint8_t> answer(std::uint8_t kind, bool ok, std::uint64_t window) {
    std::vector<std::uint8_t> out = header(kind);
    out.push_back(ok ? 1 : 0);
    put64(out, window);
    return out;
}

// ---- Sockets ----------------------------------------------------------------

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left with -1, so its destructor closes nothing and each descriptor has one
    // owner.
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this test a self-assignment would close the descriptor it is meant to keep.
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminator has to fit too. A path cut short would name a different file, so a long one
    // is refused instead.
    if (text.size() + 1 > sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Bounds each blocking send and receive, and on Linux connect as well, so that a stuck peer cannot
// hold the thread for good. The 1000 ms split into 1 second and 0 microseconds.
void set_timeouts(int fd) {
    timeval tv{kPeerTimeoutMs / 1000, (kPeerTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The credentials come from the kernel, not from the packet, so the other side cannot state them
// itself.
std::optional<ucred> peer_of(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return std::nullopt;
    return cred;
}

// One packet; nullopt when it failed, timed out or did not fit `limit`.
std::optional<std::vector<std::uint8_t>> receive(int fd, std::size_t limit) {
    // With MSG_TRUNC, recv returns the packet's real length even when the buffer is smaller, so a
    // packet over the limit shows up in the test below instead of passing as a shortened one.
    std::vector<std::uint8_t> buffer(limit + 1);
    ssize_t got = 0;
    do {
        got = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    // Zero is refused as well: it is what recv returns once the peer has closed.
    if (got <= 0 || static_cast<std::size_t>(got) > limit) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
}

bool send_packet(int fd, const std::vector<std::uint8_t>& bytes) {
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a peer that has already closed into an error return; otherwise
        // SIGPIPE could end the whole process.
        sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

// Uses lstat, so a symbolic link fails even when it points to a good directory. The directory must
// be this user's and closed to group and others: mode 0700 passes, 0750 leaves 050 after the mask
// and fails.
bool is_safe_directory(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// "1234" -> 1234; nullopt for any other name (our own temporary names too).
std::optional<pid_t> pid_from_name(const std::string& name) {
    // Nine digits at most, so the largest value, 999999999, fits a 32-bit pid_t and the sum below
    // cannot overflow.
    if (name.empty() || name.size() > 9) return std::nullopt;
    pid_t pid = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Signal 0 delivers nothing and only tests for the process. Any error but ESRCH, such as EPERM for
// another user's process, does not count as gone.
bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// ---- The listener -----------------------------------------------------------

// What a "come to the front" task reports back to the listener thread; shared
// because the task may outlive the listener in the window system's queue.
struct FrontResult {
    // Guards done and ok, which the UI thread writes while the listener thread waits.
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
    // Means something only once done is true.
    bool ok = false;
};

// One thread that serves one connection at a time, from construction to destruction. It waits on
// the socket and on a pipe; a byte in the pipe ends it. The WindowSystem is only referred to and
// must outlive this object.
class SocketListener final : public InstanceListener {
public:
    SocketListener(WindowSystem& system, Fd socket, Fd stop_read, Fd stop_write, std::filesystem::path path,
                   dev_t device, ino_t inode)
        : system_(system),
          socket_(std::move(socket)),
          stop_read_(std::move(stop_read)),
          stop_write_(std::move(stop_write)),
          path_(std::move(path)),
          device_(device),
          inode_(inode) {
        // Started in the body, when every member that run() uses has been initialised.
        thread_ = std::thread([this] { run(); });
    }

    ~SocketListener() override {
        // Gone from the folder first, so that no new lookup finds a socket
        // that will not answer.
        struct stat st{};
        // The name is removed only if it still leads to the socket this listener made; a file put
        // there since then has another inode and stays.
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
        // Set before the pipe is written: the flag ends a wait inside bring_to_front, the byte
        // ends the poll in run(), and the thread may be in either place.
        stopping_ = true;
        const char byte = 1;
        while (::write(stop_write_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        // The thread still uses the descriptors and the window system, so it has to end before the
        // members are destroyed.
        thread_.join();
    }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the socket, so that connections still queued do not delay the end.
            if (fds[1].revents != 0) return;
            if (fds[0].revents & POLLIN) serve_one();
        }
    }

    void serve_one() {
        // The listening socket is non-blocking, so a connection that vanished after poll gives an
        // error here instead of a wait. On Linux the accepted socket does not inherit that mode,
        // and the timeouts set below take effect on it.
        Fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) return;
        const auto cred = peer_of(peer.get());
        // A process of another user is dropped without an answer.
        if (!cred || cred->uid != ::getuid()) return;
        set_timeouts(peer.get());
        const auto request = receive(peer.get(), kMaxPacket);
        if (!request) return;
        const auto reply = handle(*request);
        if (reply) send_packet(peer.get(), *reply);
    }

    // Returns nullopt for a malformed request, which closes the connection unanswered; a
    // well-formed request that finds no window is answered with status 0.
    std::optional<std::vector<std::uint8_t>> handle(const std::vector<std::uint8_t>& r) {
        std::uint8_t kind = 0;
        if (!has_header(r.data(), r.size(), kind)) return std::nullopt;
        if (kind == kFind) {
            // The five fixed bytes must be present before the counts in them can be read.
            if (r.size() < kHeader + 5) return std::nullopt;
            const std::uint8_t flags = r[kHeader];
            const std::size_t class_units = get16(&r[kHeader + 1]);
            const std::size_t title_units = get16(&r[kHeader + 3]);
            // The size must match the counts exactly, which keeps the copy loops below in bounds:
            // a class of 4 units and no title make 6 + 5 + 8 = 19 bytes.
            if ((flags & ~(kClassGiven | kTitleGiven)) != 0 || class_units > kMaxUnits || title_units > kMaxUnits ||
                r.size() != kHeader + 5 + 2 * (class_units + title_units)) {
                return std::nullopt;
            }
            std::u16string class_name;
            std::u16string title;
            const std::uint8_t* p = &r[kHeader + 5];
            for (std::size_t i = 0; i < class_units; ++i, p += 2) class_name.push_back(static_cast<char16_t>(get16(p)));
            for (std::size_t i = 0; i < title_units; ++i, p += 2) title.push_back(static_cast<char16_t>(get16(p)));
            // A name with a terminator inside would match less than was asked.
            if (class_name.find(u'\0') != std::u16string::npos || title.find(u'\0') != std::u16string::npos)
                return std::nullopt;
            // The flags, not the lengths, decide what is passed on, so an empty title that was
            // given stays distinct from no title.
            const HWND found = system_.find_top_level((flags & kClassGiven) ? class_name.c_str() : nullptr,
                                                      (flags & kTitleGiven) ? title.c_str() : nullptr);
            return answer(kFind, found != nullptr, reinterpret_cast<std::uintptr_t>(found));
        }
        if (kind == kFront) {
            if (r.size() != kHeader + 8) return std::nullopt;
            const std::uint64_t id = get64(&r[kHeader]);
            return answer(kFront, bring_to_front(id), id);
        }
        return std::nullopt;
    }

    // Carried out on the UI thread; the answer waits for it.
    bool bring_to_front(std::uint64_t id) {
        // Refuses odd ids because bit 0 is used as a mark further down, and refuses them before
        // anything is queued.
        if (id == 0 || (id & 1) != 0) return false;
        auto result = std::make_shared<FrontResult>();
        WindowSystem* system = &system_;
        // Captures the shared result and the window system, not this: the task may still run after
        // the listener thread has stopped waiting, or after the listener is gone.
        system_.post_task([result, system, id] {
            const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
            bool ok = IsWindow(window) && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0;
            if (ok) {
                // Setting bit 0 loses nothing, since odd ids were turned away above: 0x10 goes in
                // as 0x11.
                ok = SetForegroundWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id) | 1)) != FALSE;
                system->raise_desktop();
                ++front_requests;
            }
            {
                // Both fields change under the lock, so the waiting thread cannot test done, miss
                // the change and then sleep through the notification.
                std::lock_guard<std::mutex> guard(result->lock);
                result->done = true;
                result->ok = ok;
            }
            result->done_cv.notify_all();
        });
        std::unique_lock<std::mutex> l(result->lock);
        // The stop flag is checked between short waits, so that ending the
        // window system never waits for a UI thread that is busy ending it.
        const auto until = std::chrono::steady_clock::now() + kFrontWait;
        // Tests done again after every wake, because wait_for also returns on its timeout and
        // spuriously; the lock is free while it waits.
        while (!result->done && std::chrono::steady_clock::now() < until) {
            result->done_cv.wait_for(l, std::chrono::milliseconds(20));
            if (stopping_) break;
        }
        // Giving up does not cancel the task: it stays queued and may still raise the window after
        // false has been answered.
        return result->done && result->ok;
    }

    WindowSystem& system_;
    Fd socket_;
    Fd stop_read_;
    Fd stop_write_;
    std::filesystem::path path_;
    // Device and inode of the socket file as created, compared in the destructor before the name
    // is removed.
    dev_t device_;
    ino_t inode_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// ---- Asking the others ------------------------------------------------------

struct RemoteWindow {
    // Also the name of the socket file through which that process is asked.
    pid_t pid = 0;
    // The handle value as the other process gave it; it has a meaning only there.
    std::uint64_t id = 0;
};

// Handles for windows of other processes: far above any handle the window
// system gives out, even, so that bit 0 stays free.
constexpr std::uintptr_t kRemoteBase = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 2);

// Held for every access to remote_windows.
std::mutex remote_lock;
// Entries are added and not removed, so a handle once given out keeps its index.
std::vector<RemoteWindow> remote_windows;  // handle = kRemoteBase + 2 * index

// A window found again gets the handle it had before. A third distinct window sits at index 2 and
// becomes kRemoteBase + 4.
HWND remote_handle(pid_t pid, std::uint64_t id) {
    std::lock_guard<std::mutex> guard(remote_lock);
    std::size_t index = 0;
    for (; index < remote_windows.size(); ++index)
        if (remote_windows[index].pid == pid && remote_windows[index].id == id) break;
    if (index == remote_windows.size()) remote_windows.push_back({pid, id});
    return reinterpret_cast<HWND>(kRemoteBase + 2 * index);
}

std::optional<RemoteWindow> remote_of(HWND window) {
    // Bit 0 is dropped first, so a marked handle leads to the same entry: kRemoteBase + 5 becomes
    // kRemoteBase + 4, index 2.
    const auto value = reinterpret_cast<std::uintptr_t>(window) & ~std::uintptr_t{1};
    if (value < kRemoteBase) return std::nullopt;
    std::lock_guard<std::mutex> guard(remote_lock);
    const std::size_t index = (value - kRemoteBase) / 2;
    if ((value - kRemoteBase) % 2 != 0 || index >= remote_windows.size()) return std::nullopt;
    return remote_windows[index];
}

// Only answered comes with a filled reply. gone means that the process has ended and its leftover
// socket file was up for removal; silent covers every other failure.
enum class Reach { answered, gone, silent };

// One request to process `pid`; its answer in `reply`.
Reach ask(const std::filesystem::path& folder, pid_t pid, const std::vector<std::uint8_t>& request,
          std::vector<std::uint8_t>& reply) {
    const std::filesystem::path path = folder / std::to_string(pid);
    sockaddr_un address{};
    if (!fill_address(path, address)) return Reach::silent;
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return Reach::silent;
    set_timeouts(fd.get());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Refused: nobody listens there any more. Only a process that is
        // gone loses its socket; a live one may be about to announce itself.
        if (errno == ECONNREFUSED && process_is_gone(pid)) {
            // Checks the file type so that only a socket is removed under this name.
            struct stat st{};
            if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
            return Reach::gone;
        }
        return Reach::silent;
    }
    const auto cred = peer_of(fd.get());
    // On a connected client these are the credentials of the process that called listen, so the
    // process answering must be the one the file is named after.
    if (!cred || cred->uid != ::getuid() || cred->pid != pid) return Reach::silent;
    if (!send_packet(fd.get(), request)) return Reach::silent;
    auto got = receive(fd.get(), kAnswerSize);
    if (!got || got->size() != kAnswerSize) return Reach::silent;
    std::uint8_t kind = 0;
    // The answer has to repeat the kind that was asked.
    if (!has_header(got->data(), got->size(), kind) || kind != request[5]) return Reach::silent;
    reply = std::move(*got);
    return Reach::answered;
}

// Null and an empty name both count 0; the flags in the request keep them apart.
std::size_t units_of(LPCWSTR name) { return name ? std::char_traits<char16_t>::length(name) : 0; }

}  // namespace

// Listener and lookups both take the folder from here, so they meet in the same place. With create
// false a folder that does not exist gives nullopt, which a lookup takes as no other instance.
std::optional<std::filesystem::path> instance_directory(bool create) {
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        folder = std::filesystem::path(runtime) / "varn-device";
    } else {
        // The user id keeps the folders of different users apart in the shared /tmp.
        folder = std::filesystem::path("/tmp") / ("varn-device-" + std::to_string(::getuid()));
    }
    // An existing folder is no failure here; the check below decides whether it will do.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!is_safe_directory(folder)) return std::nullopt;
    return folder;
}

// Returns nullptr at the first step that fails, and the steps after bind remove the name they
// leave behind.
std::unique_ptr<InstanceListener> start_instance_listener(WindowSystem& system) {
    const auto folder = instance_directory(true);
    if (!folder) return nullptr;
    const std::string pid = std::to_string(::getpid());
    // Bound and listening under a name no lookup reads, then renamed: a
    // socket under a process's id always answers while the process lives.
    const std::filesystem::path temporary = *folder / (pid + ".new");
    const std::filesystem::path path = *folder / pid;
    sockaddr_un address{};
    // The order counts: both paths are tested for length, and the second call leaves the temporary
    // one in address, which is what bind uses.
    if (!fill_address(path, address) || !fill_address(temporary, address)) return nullptr;
    Fd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return nullptr;
    ::unlink(temporary.c_str());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
    // Listening comes before the rename, which swaps the name in one step and replaces a file left
    // by an earlier process with the same id. The bound socket goes on working under its new name.
    if (::listen(socket.get(), 16) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return nullptr;
    }
    struct stat st{};
    int pipe_fds[2] = {-1, -1};
    // The file's identity is taken under the final name, for the destructor's comparison.
    if (::lstat(path.c_str(), &st) != 0 || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::make_unique<SocketListener>(system, std::move(socket), Fd(pipe_fds[0]), Fd(pipe_fds[1]), path,
                                            st.st_dev, st.st_ino);
}

bool is_remote_window(HWND window) { return remote_of(window).has_value(); }

// Blocks the caller while the other process answers, within the socket timeouts. A local handle, a
// missing folder or no valid answer gives FALSE.
BOOL bring_remote_to_front(HWND window) {
    const auto remote = remote_of(window);
    if (!remote) return FALSE;
    const auto folder = instance_directory(false);
    if (!folder) return FALSE;
    std::vector<std::uint8_t> request = header(kFront);
    put64(request, remote->id);
    std::vector<std::uint8_t> reply;
    if (ask(*folder, remote->pid, request, reply) != Reach::answered) return FALSE;
    // The answer must also repeat the id that was sent, not just report success.
    return reply[6] == 1 && get64(&reply[7]) == remote->id ? TRUE : FALSE;
}

int front_requests_carried_out() { return front_requests.load(); }

}  // namespace device::user

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    // An atom names no class here.
    if (className && (reinterpret_cast<std::uintptr_t>(className) >> 16) == 0) return nullptr;
    if (auto* system = device::user::WindowSystem::current())
        if (HWND local = system->find_top_level(className, windowName)) return local;

    using namespace device::user;
    const auto folder = instance_directory(false);
    if (!folder) return nullptr;
    const std::size_t class_units = units_of(className);
    const std::size_t title_units = units_of(windowName);
    // Longer than any window text the lookup would compare with a peer's.
    if (class_units > kMaxUnits || title_units > kMaxUnits) return nullptr;
    std::vector<std::uint8_t> request = header(kFind);
    // A null name leaves its flag clear and its count 0, so the peer ignores it in the search.
    request.push_back(static_cast<std::uint8_t>((className ? kClassGiven : 0) | (windowName ? kTitleGiven : 0)));
    put16(request, static_cast<std::uint16_t>(class_units));
    put16(request, static_cast<std::uint16_t>(title_units));
    for (std::size_t i = 0; i < class_units; ++i) put16(request, className[i]);
    for (std::size_t i = 0; i < title_units; ++i) put16(request, windowName[i]);

    // The ids are gathered before any peer is asked, because ask may remove files from the folder
    // being read.
    std::vector<pid_t> peers;
    if (DIR* dir = ::opendir(folder->c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (const auto pid = pid_from_name(entry->d_name); pid && *pid != ::getpid()) peers.push_back(*pid);
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes the lowest process id win when several have a
    // match.
    std::sort(peers.begin(), peers.end());
    for (pid_t pid : peers) {
        std::vector<std::uint8_t> reply;
        // A peer that fails or times out is passed over and does not end the search.
        if (ask(*folder, pid, request, reply) != Reach::answered) continue;
        const std::uint64_t id = get64(&reply[7]);
        // Takes only a non-zero even id, the same rule that bring_to_front applies when the id is
        // sent back.
        if (reply[6] == 1 && id != 0 && (id & 1) == 0) return remote_handle(pid, id);
    }
    return nullptr;
}
