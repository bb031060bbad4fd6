// Inside the window system: its state and the operations on it. Internal to
// device/user; the rest of the device and the program see window_system.h
// and user.h only.
//
// The parts live in one file each:
//   window_tree.cpp     classes, the window tree (create, destroy, show, move,
//                       activate, focus, window longs) and the default
//                       window procedure
//   window_paint.cpp    invalid areas, paint contexts, the desktop, the title,
//                       the screen's size
//   message_queue.cpp   posting, the queue's priorities, timers, tasks, quit
//   window_input.cpp    keys and taps from the host
//   window_calls.cpp    the platform calls of user.h, through the methods here
//
// Owner: WindowSystem (window_system.h) owns its one WindowSystemImpl, and
// the Impl every field here; WindowSystemImpl::current() is the one that
// exists, if any.
//
// Locking: one mutex guards every field (window table, classes, queue,
// timers, focus, invalid areas). It is never held while a window procedure,
// a timer callback, the desktop painter or the host runs, because all of
// those may call back into the window system. Methods marked "lock held"
// expect the caller to hold it; the others take it themselves.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/core/types.h"
#include "device/user/instances.h"
#include "device/user/window_system.h"

namespace device::user::detail {

struct ClassRecord {
    WNDCLASSW wc{};
    std::u16string name;
    ATOM atom = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const ClassRecord> window_class;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND parent = nullptr;  // WS_CHILD windows only
    HWND owner = nullptr;   // a top-level window made with a parent
    std::vector<HWND> children;  // lowest first
    RECT rect{};  // in the parent's client pixels, or screen pixels
    bool default_position = false;
    bool default_size = false;
    std::u16string text;
    LONG_PTR id = 0;
    LONG_PTR user_data = 0;
    std::vector<std::uint8_t> extra;
    bool visible = false;
    bool destroying = false;
    RECT invalid{};  // client pixels; empty when valid
    bool erase = false;
};

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC callback;
    DWORD due;
};

// Who takes a message from the queue, and so how: whether the message is
// removed, whether an empty queue waits, and whether WM_QUIT is handed out.
enum class Fetch {
    get_message,     // GetMessageW: removes, waits, takes WM_QUIT
    peek_remove,     // PeekMessageW with PM_REMOVE
    peek_keep,       // PeekMessageW with PM_NOREMOVE: the message stays
    dispatch_ready,  // WindowSystem::dispatch_ready: removes, leaves WM_QUIT
};

class WindowSystemImpl {
public:
    WindowSystemImpl(WindowSystem& owner, ScreenSize size, Host* host);
    ~WindowSystemImpl();
    WindowSystemImpl(const WindowSystemImpl&) = delete;
    WindowSystemImpl& operator=(const WindowSystemImpl&) = delete;

    // The window system that exists now, or null. Any thread.
    static WindowSystemImpl* current();
    WindowSystem& owner() const { return owner_; }
    Host* host() const { return host_; }

    // Stops the program with a message naming `call` when it runs on another
    // thread than the one that made the window system. Checked in debug and
    // sanitizer builds (VARN_CHECK_UI_THREAD); nothing in a release build.
    // The calls that are for the UI thread only begin with it.
    void check_ui_thread(const char* call) const;

    // ---- The screen and the desktop (window_paint.cpp) -----------------------
    HBITMAP screen() const;
    ScreenSize screen_size() const;
    ScreenScale screen_scale() const;
    int navigation_bar_height() const;
    std::u16string title() const;
    void set_default_title(std::u16string title);
    void resize_screen(ScreenSize size);
    void set_desktop_painter(WindowSystem::DesktopPainter painter);

    // ---- Painting (window_paint.cpp) -----------------------------------------
    BOOL invalidate(HWND h, const RECT* rect, BOOL erase);  // any thread
    HDC begin_paint(HWND h, PAINTSTRUCT* ps);
    HDC window_dc(HWND h);
    BOOL update(HWND h);
    BOOL validate(HWND h, const RECT* rect);

    // ---- Classes and the window tree (window_tree.cpp) -----------------------
    ATOM register_class(const WNDCLASSW* wc);
    BOOL unregister_class(LPCWSTR name);
    HWND create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR name, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
    BOOL destroy(HWND h);
    bool is_window(HWND h) const;
    LRESULT send(HWND h, UINT message, WPARAM wp, LPARAM lp);
    void activate(HWND h);
    // Activates `h`'s visible owned windows after it, in their stacking order.
    void activate_owned(HWND h);
    BOOL show(HWND h, int command);
    BOOL move(HWND h, int x, int y, int width, int height, BOOL repaint);
    HWND set_focus(HWND h);
    LONG_PTR window_long(HWND h, int index, std::optional<LONG_PTR> value);
    LRESULT default_proc(HWND h, UINT message, WPARAM wp, LPARAM lp);

    // Questions about one window; null, false or nullopt when there is none.
    HWND parent_or_owner(HWND h) const;
    HWND child_with_id(HWND parent, int id) const;
    bool is_shown(HWND h) const;
    std::optional<RECT> client_rect_of(HWND h) const;
    std::optional<POINT> client_origin_of(HWND h) const;
    std::optional<RECT> window_rect_of(HWND h) const;
    HWND foreground() const;
    HWND focus() const;
    HWND find_top_level(LPCWSTR class_name, LPCWSTR title) const;  // any thread

    // ---- The queue (message_queue.cpp) -----------------------------------------
    // Any thread: post, post_task, quit, wake_all.
    BOOL post(HWND h, UINT message, WPARAM wp, LPARAM lp, bool front = false);
    void post_task(std::function<void()> task);
    void quit(int exit_code);
    std::optional<int> quit_code() const;
    void wake_all();
    void raise_desktop();
    bool open_address(std::string_view address);
    // The next message by the queue's priorities; false when nothing is
    // ready and `mode` does not wait, or WM_QUIT is next and `mode` leaves it.
    bool next_message(MSG* out, Fetch mode);
    UINT_PTR set_timer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC callback);
    BOOL kill_timer(HWND h, UINT_PTR id);

    // ---- Input (window_input.cpp; any thread) --------------------------------
    void post_key(int virtual_key, bool down);
    void post_to_key_target(UINT message, WPARAM wp, LPARAM lp);
    // A stylus press, release or move at (x, y) screen pixels; the pointer
    // moves there first.
    void post_stylus(int x, int y, UINT message);
    void post_close();
    void request_quit();
    bool screen_seen() const;
    bool key_down(int virtual_key) const;
    void set_key_filter(WindowSystem::KeyFilter filter);

    void start_instance_listener();
    void stop_instance_listener();

private:
    using Lock = std::unique_lock<std::mutex>;

    // ---- Geometry (lock held; window_tree.cpp) -------------------------------
    RECT screen_rect() const { return RECT{0, 0, size_.width, size_.height}; }
    int nav_height() const { return 26 * scale_.used_y(); }
    Window* find(HWND h) const;
    POINT client_origin(const Window& w) const;
    static RECT client_rect(const Window& w);
    bool shown(const Window& w) const;
    // The part of the screen where the window shows: its rectangle inside
    // every ancestor's and the screen's.
    RECT visible_rect(const Window& w) const;
    void append_subtree(HWND h, std::vector<Window*>& out) const;
    // Every window in the order it paints: lower top-level windows first, a
    // parent before its children, lower siblings before higher ones.
    std::vector<Window*> paint_order() const;
    bool within(HWND h, HWND ancestor) const;
    // The window that should be foreground after `leaving` goes: the
    // highest visible top-level window.
    HWND next_foreground(HWND leaving) const;
    // The foreground window `leaving` goes (lock held): no foreground window
    // now, and the one that should follow it (null when none does).
    std::optional<HWND> drop_foreground(HWND leaving);
    // After drop_foreground, with the lock released: the follower becomes
    // foreground, or the title (now the default one) is told. Nothing when
    // `next` is empty (the foreground window did not go).
    void foreground_left(std::optional<HWND> next);
    HWND window_at(POINT p) const;
    HWND key_target() const;

    // ---- Invalidation (lock held; window_paint.cpp) ----------------------------
    void add_invalid(Window& w, const RECT& client_part, bool erase);
    // Everything painted from paint-order position `from` on that overlaps
    // `area` (screen pixels) must paint again there.
    void invalidate_screen_from(const std::vector<Window*>& order, std::size_t from, const RECT& area, bool erase);
    // `w` painted (or will paint) over `area` of the screen: the windows
    // painted after it (its children, the windows above it) paint again
    // there, and so does `w` itself when `with_self`.
    void repaint_from(Window& w, const RECT& area, bool with_self, bool erase);
    // An area of the screen shows through: the desktop and every window
    // over it paint again.
    void expose(const RECT& area);
    std::u16string title_locked() const;
    // The title of the desktop window: the foreground window's top owner's.
    std::u16string desktop_title_locked() const;
    // The title may have changed: the navigation bar repaints and the host
    // hears of it. Lock not held.
    void title_changed();
    static void paint_desktop(HBITMAP target, const RECT& area, const WindowSystem::DesktopPainter& painter);

    // ---- The queue's priorities, highest first (message_queue.cpp) -----------
    // Each takes the lock held in `l`; those that run outside code release it
    // meanwhile.
    bool run_task(Lock& l);
    bool take_posted(MSG* out, DWORD now, Fetch mode);
    bool take_quit(MSG* out, DWORD now, Fetch mode);
    bool paint_desktop_part(Lock& l);
    bool take_paint(MSG* out, DWORD now);
    bool present_screen(Lock& l);
    // Marks part of the screen painted (lock held).
    void add_damage(const RECT& screen_part);
    bool take_timer(MSG* out, DWORD now, Fetch mode);
    void wait_for_input(Lock& l, DWORD now);
    // Wakes a wait without a host; the host is woken by callers after the
    // lock is released. Lock held.
    void signal();
    void wake_host() const;

    // ---- Fields --------------------------------------------------------------
    WindowSystem& owner_;
    Host* host_;
    const std::thread::id ui_thread_;
    mutable std::mutex lock_;
    std::u16string default_title_;  // under lock_: the title while no window has one
    std::condition_variable wait_cv_;
    bool woken_ = false;

    HBITMAP screen_ = nullptr;
    bool window_shown_ = false;  // a frame with a visible top-level window was presented
    ScreenSize size_;
    ScreenScale scale_;
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows_;
    std::vector<HWND> top_level_;  // lowest first
    std::vector<std::shared_ptr<ClassRecord>> classes_;
    std::deque<MSG> queue_;
    std::deque<std::function<void()>> tasks_;  // post_task
    std::unique_ptr<InstanceListener> instance_listener_;
    std::vector<Timer> timers_;
    bool quit_pending_ = false;
    int quit_code_ = 0;
    std::optional<int> quit_posted_;
    HWND focus_ = nullptr;
    HWND foreground_ = nullptr;
    HWND capture_ = nullptr;
    POINT stylus_{0, 0};
    std::array<bool, 256> keys_{};
    RECT desktop_invalid_{};
    bool screen_dirty_ = false;
    // What was painted since the last present, screen pixels: at most
    // kDamageRects rectangles, overlapping ones united, all of them united
    // into one when there would be more.
    static constexpr std::size_t kDamageRects = 8;
    std::vector<RECT> screen_damage_;
    WindowSystem::DesktopPainter desktop_painter_;
    WindowSystem::KeyFilter key_filter_;
    std::uintptr_t next_handle_ = 0x10000;
    ATOM next_atom_ = 0xC000;
    UINT_PTR next_thread_timer_ = 0x7F00;
};

}  // namespace device::user::detail
