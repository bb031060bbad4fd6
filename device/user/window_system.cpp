// The window system object: makes its state (window_system_impl.h) and
// answers the device's own questions through it.
#include "device/user/window_system.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "device/user/window_hooks.h"
#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"
#include "device/user/edit_control.h"
#include "device/user/instances.h"
#include "device/user/window_system_impl.h"

namespace device::user {
namespace detail {
namespace {

// The window system that exists now; set and cleared on the UI thread, read
// from any thread.
std::atomic<WindowSystemImpl*> current_impl{nullptr};

}  // namespace

// The thread that constructs the object becomes the UI thread that check_ui_thread compares
// against, so it must be the one that will run the message loop.
WindowSystemImpl::WindowSystemImpl(WindowSystem& owner, ScreenSize size, Host* host)
    : owner_(owner),
      host_(host),
      ui_thread_(std::this_thread::get_id()),
      size_(size),
      scale_(next_screen_scale({}, size.width, size.height)) {
    screen_ = gdi::create_device_bitmap(size.width, size.height, 0x00FFFFFF);
    gdi::set_screen(screen_);
    gdi::set_screen_scale(scale_.used_x(), scale_.used_y());
    // Nothing has been painted yet, so the whole desktop starts out invalid.
    desktop_invalid_ = screen_rect();
}

WindowSystemImpl::~WindowSystemImpl() {
    // gdi lets go of the bitmap before it is destroyed.
    gdi::set_screen(nullptr);
    gdi::destroy_device_bitmap(screen_);
}

WindowSystemImpl* WindowSystemImpl::current() { return current_impl.load(); }

#if !defined(NDEBUG) || defined(VARN_CHECK_UI_THREAD)
// Compiled in for debug builds or on request: a call from the wrong thread is reported and ends
// the process at once. In other builds the check is empty, so callers must not count on it to stop
// them.
void WindowSystemImpl::check_ui_thread(const char* call) const {
    if (std::this_thread::get_id() == ui_thread_) return;
    std::fprintf(stderr, "%s called on a thread other than the window system's UI thread\n", call);
    std::abort();
}
#else
void WindowSystemImpl::check_ui_thread(const char*) const {}
#endif

void WindowSystemImpl::start_instance_listener() { instance_listener_ = user::start_instance_listener(owner_); }

void WindowSystemImpl::stop_instance_listener() { instance_listener_.reset(); }

}  // namespace detail

namespace {

// A window that invalidates itself while painting would keep dispatch_ready
// busy for ever; it stops after this many messages.
constexpr int kDispatchLimit = 100000;

}  // namespace

WindowSystem::WindowSystem(ScreenSize screen, Host* host)
    : impl_(std::make_unique<detail::WindowSystemImpl>(*this, screen, host)) {
    // Published before the steps below, because the platform calls find the window system only
    // through this pointer, and before the listener starts its own thread.
    detail::current_impl.store(impl_.get());
    detail::WindowSystemImpl* impl = impl_.get();
    // The handler holds a plain pointer and does not keep the object alive. The destructor removes
    // it, and the DC provider below, while impl_ still exists.
    device::set_invalidate_handler(
        [impl](HWND h, const RECT* rect, BOOL erase) { return impl->invalidate(h, rect, erase); });
    gdi::set_window_dc_provider([impl](HWND h) { return impl->window_dc(h); });
    // The device's own control classes exist before any program runs.
    register_edit_class();
    impl_->start_instance_listener();
}

WindowSystem::~WindowSystem() {
    // The parts' state may hold handles and gdi objects: it goes first,
    // newest first, while the windows it names still exist.
    while (!slots_.empty()) slots_.pop_back();
    // The listener calls into the window system from its own thread.
    impl_->stop_instance_listener();
    device::set_invalidate_handler({});
    gdi::set_window_dc_provider({});
    // Cleared last, so that the parts destroyed above could still use the platform calls. impl_
    // itself is destroyed after this body, when current() already answers null.
    detail::current_impl.store(nullptr);
}

WindowSystem* WindowSystem::current() {
    detail::WindowSystemImpl* impl = detail::WindowSystemImpl::current();
    return impl ? &impl->owner() : nullptr;
}

HBITMAP WindowSystem::screen() const { return impl_->screen(); }

ScreenSize WindowSystem::screen_size() const { return impl_->screen_size(); }

ScreenScale WindowSystem::screen_scale() const { return impl_->screen_scale(); }

int WindowSystem::navigation_bar_height() const { return impl_->navigation_bar_height(); }

std::u16string WindowSystem::title() const { return impl_->title(); }

void WindowSystem::set_default_title(std::u16string title) { impl_->set_default_title(std::move(title)); }

void WindowSystem::resize_screen(ScreenSize size) { impl_->resize_screen(size); }

void WindowSystem::set_key_filter(KeyFilter filter) { impl_->set_key_filter(std::move(filter)); }

void WindowSystem::post_key(int virtual_key, bool down) { impl_->post_key(virtual_key, down); }

// Posts the character directly, without a key-down: it passes neither the key filter nor
// TranslateMessage. The lParam of 1 is the repeat count.
void WindowSystem::post_char(char16_t unit) { impl_->post_to_key_target(WM_CHAR, unit, 1); }

// One message for each UTF-16 unit, so a character outside the basic plane arrives as two WM_CHAR
// messages, a surrogate pair.
void WindowSystem::post_text(std::u16string_view text) {
    for (char16_t unit : text) post_char(unit);
}

void WindowSystem::post_stylus_press(int x, int y, bool down) {
    impl_->post_stylus(x, y, down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
}

void WindowSystem::post_stylus_move(int x, int y) { impl_->post_stylus(x, y, WM_MOUSEMOVE); }

void WindowSystem::post_close() { impl_->post_close(); }

void WindowSystem::request_quit() { impl_->request_quit(); }

bool WindowSystem::screen_seen() const { return impl_->screen_seen(); }

void WindowSystem::wake() { impl_->wake_all(); }

int WindowSystem::dispatch_ready() {
    int count = 0;
    MSG msg{};
    while (count < kDispatchLimit && impl_->next_message(&msg, detail::Fetch::dispatch_ready)) {
        // Translated before it is dispatched, as in a program's own loop. A character made here is
        // posted ahead of the queue and so counts as a message of its own in a later round.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    // A result equal to kDispatchLimit means that the loop stopped at the limit and messages may
    // still be waiting.
    return count;
}

std::optional<int> WindowSystem::quit_code() const { return impl_->quit_code(); }

HWND WindowSystem::find_top_level(LPCWSTR class_name, LPCWSTR title) const {
    return impl_->find_top_level(class_name, title);
}

void WindowSystem::post_task(std::function<void()> task) { impl_->post_task(std::move(task)); }

void WindowSystem::raise_desktop() { impl_->raise_desktop(); }

bool WindowSystem::open_address(std::string_view address) { return impl_->open_address(address); }

std::u16string WindowSystem::clipboard_text() {
    std::u16string text;
    // The host's clipboard comes first; the text kept here serves when there is no host or the
    // host's read reports failure.
    if (Host* host = impl_->host(); host && host->read_clipboard(text)) return text;
    return clipboard_;
}

void WindowSystem::set_clipboard_text(std::u16string_view text) {
    // Text that the host accepts is not copied into clipboard_, which changes only when there is
    // no host or it declines.
    if (Host* host = impl_->host(); host && host->write_clipboard(text)) return;
    clipboard_ = text;
}

void WindowSystem::set_desktop_painter(DesktopPainter painter) { impl_->set_desktop_painter(std::move(painter)); }

void WindowSystem::add_slot(std::type_index type, std::shared_ptr<void> object) {
    // slots_ has no lock of its own, so adding and finding are both held to the UI thread.
    impl_->check_ui_thread("WindowSystem::slot");
    // The order of adding matters: the destructor removes the newest first, so an object may use
    // those added before it until it is gone. The shared pointer remembers how to delete the real
    // type behind void.
    slots_.push_back(Slot{type, std::move(object)});
}

void* WindowSystem::find_slot(std::type_index type) const {
    impl_->check_ui_thread("WindowSystem::slot");
    // The first entry of the type wins, since adding does not look for duplicates. The returned
    // pointer stays owned by slots_, and null means that no such object was added.
    for (const Slot& s : slots_)
        if (s.type == type) return s.object.get();
    return nullptr;
}

}  // namespace device::user
