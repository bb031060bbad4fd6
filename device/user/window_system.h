// The device's window system: the one owner of the window table, the classes,
// the message queue, the timers, the focus and the screen bitmap. The calls of
// user.h work on the window system that exists at the moment (there is at
// most one); the device's main creates it, and so does every test.
//
//   device::user::WindowSystem system({240, 320});   // headless, no host
//   HWND w = CreateWindowExW(...);
//   system.post_key(VK_RETURN, true);
//   system.dispatch_ready();                         // runs what is ready
//
// Owner: the device's main (or a test) owns the one WindowSystem, and it owns
// everything kept per window system: the window tree, the queue, the
// timers, the screen, and the slots of the parts above it (slot() below).
//
// Threads: the object is made, used and destroyed on the UI thread, and so
// is resize_screen. Any thread may call the input calls (post_key,
// post_char, post_text, post_stylus_press, post_stylus_move, post_close), wake(),
// post_task() and find_top_level(). Window procedures always run on the UI
// thread, with no lock of the window system held. Debug and sanitizer
// builds stop the program when a UI-thread call (registering a class,
// creating, destroying, showing, moving windows, sending a message, setting
// a window long, the focus, painting, timers, taking messages, slot())
// comes from another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "device/core/types.h"
#include "device/user/screen_scale.h"
#include "device/user/user.h"

namespace device::user {

class WindowSystem;
namespace detail {
class WindowSystemImpl;
}

// Where the screen goes and where host events come from: the backend. The
// window system calls these on the UI thread only, except wake().
class Host {
public:
    virtual ~Host() = default;
    // Blocks until a host event or a wake() arrives, or until `timeout` has
    // passed (no timeout: without limit); delivers the host's events to
    // `system` through its input calls. May return early.
    virtual void wait(WindowSystem& system, std::optional<std::chrono::milliseconds> timeout) = 0;
    // Makes a wait return, now or at its next start. Any thread.
    virtual void wake() = 0;
    // The screen is complete: show it. `damage` holds the parts of the
    // screen (screen pixels, within it, a few rectangles at most) painted
    // since the last present; a host may send only those. The whole screen
    // after a change of its size.
    virtual void present(const WindowSystem& system, std::span<const RECT> damage) = 0;
    // The desktop window's title changed: the text of the top-level window
    // that owns the foreground window (the program's main window while one
    // of its dialogs is in front), or the default title when it has none.
    virtual void title_changed(std::u16string_view title) = 0;
    // The first frame that holds a visible top-level window is about to be
    // presented: a host that made its desktop window hidden shows it now, so
    // that a program that ends before it shows anything never shows a window.
    virtual void first_window_shown() {}
    // The program's icon, the class icon of the first top-level window shown
    // (LoadIconW's handle; device/user/icon_pixels.h reads its images): a host
    // with a desktop window shows it there. Called on the UI thread just
    // before first_window_shown.
    virtual void icon_changed(HICON /*icon*/) {}
    // The desktop's clipboard as text. A host without one answers false and
    // the window system keeps the text itself. UI thread.
    virtual bool read_clipboard(std::u16string& /*text*/) { return false; }
    virtual bool write_clipboard(std::u16string_view /*text*/) { return false; }
    // Another start of the program asked this one to come to the front
    // (device/user/instances.h): a host with a desktop window raises it.
    virtual void raise() {}
    // Opens a web address in the host's own browser when the host is one (a
    // page opens it in a new tab): true when it did. A desktop host answers
    // false and the device starts the user's browser. UI thread.
    virtual bool open_address(std::string_view /*address*/) { return false; }
    // Whether anyone can still see the screen and answer it: false once the
    // host's display has gone (the desktop session ended). Any thread.
    virtual bool screen_seen() const { return true; }
};

struct ScreenSize {
    int width = 480;
    int height = 640;
};

class WindowSystem {
public:
    // Makes the screen (white) and becomes the current window system.
    // `host` may be null (nothing is shown, waits sleep) and must outlive
    // the object.
    explicit WindowSystem(ScreenSize screen, Host* host = nullptr);
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    // The one that exists, or null.
    static WindowSystem* current();

    // The screen bitmap (a device bitmap) and its size.
    HBITMAP screen() const;
    ScreenSize screen_size() const;
    // The screen's scale (device/user/screen_scale.h): found from the first
    // screen size and kept across changes once both axes are decided.
    ScreenScale screen_scale() const;
    // Height of the navigation bar across the top: 26 pixels times the
    // vertical factor in use.
    int navigation_bar_height() const;
    // The foreground window's title, or the default title when it has none.
    std::u16string title() const;
    // The title the navigation bar and the desktop window show while no
    // window has one: the program's caption ("" until set). UI thread.
    void set_default_title(std::u16string title);

    // The screen changes size (UI thread): a new white screen, the scale
    // looked at again while it is undecided, windows placed
    // with CW_USEDEFAULT follow it, everything is invalidated and every
    // top-level window gets WM_SETTINGCHANGE.
    void resize_screen(ScreenSize size);

    // Input from the host. Keys go to the focus window (else the foreground
    // window). The stylus (screen pixels) first moves the pointer to the
    // point, then its press goes to the window under it, in that window's
    // client pixels, and its moves and release to the window that took the
    // press.
    void post_key(int virtual_key, bool down);
    void post_char(char16_t unit);
    void post_text(std::u16string_view text);  // one WM_CHAR per unit
    void post_stylus_press(int x, int y, bool down);
    void post_stylus_move(int x, int y);
    // The host's close button: WM_CLOSE to the foreground top-level window.
    void post_close();
    // The device asks the program to end (a signal, the desktop window
    // closed, the display gone), the way its QUIT does: WM_CLOSE to every
    // top-level window that has no owner, from the next GetMessageW,
    // PeekMessageW or dispatch_ready (a modal loop's included). Owned windows,
    // an open dialog's among them, go with their owner. Any thread.
    void request_quit();
    // Host::screen_seen() of the host (true without one). Any thread.
    bool screen_seen() const;
    // Wakes a waiting GetMessageW (any thread).
    void wake();

    // Takes and dispatches every message that is ready now (translating key
    // downs), without waiting; returns how many. Stops at WM_QUIT, which it
    // leaves for the next GetMessageW. For tests and modal loops.
    int dispatch_ready();
    // True once WM_QUIT has been taken; its exit code.
    std::optional<int> quit_code() const;

    // Lets a part of the device paint what lies under every window (the
    // shell's navigation bar across the top) into the screen context given,
    // whose clip is the area to paint. Without a painter it is white.
    using DesktopPainter = std::function<void(HDC, const RECT& area)>;
    void set_desktop_painter(DesktopPainter painter);
    // Lets a part of the device take keys before any window sees them (the
    // shell takes its soft keys): every key-down and key-up goes to `filter`
    // first, on the thread that posts it, and a key it answers true for
    // reaches no window. The filter decides which keys are its own; work
    // for the UI thread it hands on with post_task. An empty function gives
    // every key to the windows.
    using KeyFilter = std::function<bool(int virtual_key, bool down)>;
    void set_key_filter(KeyFilter filter);

    // ---- For the single-instance listener (device/user/instances.h) ----
    // The highest top-level window whose class (without regard to case) and
    // text (the same) match; a null name matches any. Null when none does.
    // Any thread.
    HWND find_top_level(LPCWSTR class_name, LPCWSTR title) const;
    // Runs `task` on the UI thread, from the next GetMessageW, PeekMessageW
    // or dispatch_ready (a modal loop's included), before it returns a
    // message. Tasks still queued when the window system ends do not run.
    // Any thread.
    void post_task(std::function<void()> task);
    // Asks the host to bring the device's desktop window to the front. UI
    // thread.
    void raise_desktop();
    // Host::open_address of the host (false without one). UI thread.
    bool open_address(std::string_view address);

    // ---- For the edit control ----
    // The clipboard's text: the host's (the desktop's clipboard) when it
    // has one, else the window system's own. UI thread.
    std::u16string clipboard_text();
    void set_clipboard_text(std::u16string_view text);

    // ---- State the device's parts keep per window system ----
    // One object of each type T (the edit controls' table, the open dialogs,
    // the shell's bars), made by T's default constructor on first use and
    // destroyed with the window system, newest first, before its windows
    // and screen go. So state kept by window handle never outlives the
    // window system whose handles it holds. UI thread only.
    //
    //   auto& controls = WindowSystem::current()->slot<EditControls>();
    template <class T>
    T& slot() {
        if (T* existing = find_slot<T>()) return *existing;
        auto made = std::make_shared<T>();
        T& object = *made;
        add_slot(typeid(T), std::move(made));
        return object;
    }
    // The object if slot<T>() made it, else null. UI thread only.
    template <class T>
    T* find_slot() const {
        return static_cast<T*>(find_slot(typeid(T)));
    }

private:
    void add_slot(std::type_index type, std::shared_ptr<void> object);
    void* find_slot(std::type_index type) const;

    std::unique_ptr<detail::WindowSystemImpl> impl_;
    std::u16string clipboard_;  // without a host clipboard; UI thread
    struct Slot {
        std::type_index type;
        std::shared_ptr<void> object;
    };
    std::vector<Slot> slots_;  // oldest first
};

}  // namespace device::user
