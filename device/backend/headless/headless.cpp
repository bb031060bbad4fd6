/*
 * Stands in for a display by keeping a copy of the last presented frame and of what the window
 * system announced, and drives a window system by injected input. Input is posted first and takes
 * effect when run() dispatches it; dispatching can present, which fills the host's copy that
 * pixel() and write_png() then read. One mutex guards that copy and the wake flag, so the host's
 * getters return values rather than references.
 */
#include "device/backend/headless/headless.h"

#include "device/core/ticks.h"
#include "device/gdi/gdi.h"
#include "device/gdi/png.h"
#include "device/gdi/surface.h"

namespace device::backend {

// The flag, not the notification, ends the wait: a wake() that came earlier makes it return at
// once, and a spurious wake-up goes back to sleep. Several wakes before one wait count as one.
void HeadlessHost::wait(user::WindowSystem&, std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock<std::mutex> l(lock_);
    if (timeout)
        cv_.wait_for(l, *timeout, [&] { return woken_; });
    else
        cv_.wait(l, [&] { return woken_; });
    woken_ = false;
}

void HeadlessHost::wake() {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = true;
    cv_.notify_all();
}

// Damage is only recorded; the whole screen is copied each time. Rows are packed without the
// source's stride, so in a frame 240 wide pixel (10, 40) is at 40 × 240 + 10 = 9610.
void HeadlessHost::present(const user::WindowSystem& system, std::span<const RECT> damage) {
    const gdi::PixelView view = gdi::pixels_of(system.screen());
    std::lock_guard<std::mutex> guard(lock_);
    ++presents_;
    damage_.assign(damage.begin(), damage.end());
    width_ = view.width;
    height_ = view.height;
    frame_.assign(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height), 0);
    for (int y = 0; y < view.height; ++y) {
        const std::uint32_t* row = view.row(y);
        std::copy(row, row + view.width, frame_.begin() + static_cast<std::ptrdiff_t>(y) * view.width);
    }
}

void HeadlessHost::title_changed(std::u16string_view title) {
    std::lock_guard<std::mutex> guard(lock_);
    title_ = title;
}

void HeadlessHost::icon_changed(HICON icon) {
    std::lock_guard<std::mutex> guard(lock_);
    icon_ = icon;
}

HICON HeadlessHost::icon() const {
    std::lock_guard<std::mutex> guard(lock_);
    return icon_;
}

void HeadlessHost::first_window_shown() {
    std::lock_guard<std::mutex> guard(lock_);
    // Tests whether a count is held, not its value: a stored 0 stays, and later calls change
    // nothing.
    if (!presents_before_window_shown_) presents_before_window_shown_ = presents_;
}

std::optional<int> HeadlessHost::presents_before_window_shown() const {
    std::lock_guard<std::mutex> guard(lock_);
    return presents_before_window_shown_;
}

std::vector<std::uint32_t> HeadlessHost::frame() const {
    std::lock_guard<std::mutex> guard(lock_);
    return frame_;
}

int HeadlessHost::frame_width() const {
    std::lock_guard<std::mutex> guard(lock_);
    return width_;
}

int HeadlessHost::frame_height() const {
    std::lock_guard<std::mutex> guard(lock_);
    return height_;
}

std::vector<RECT> HeadlessHost::damage() const {
    std::lock_guard<std::mutex> guard(lock_);
    return damage_;
}

int HeadlessHost::presents() const {
    std::lock_guard<std::mutex> guard(lock_);
    return presents_;
}

std::u16string HeadlessHost::title() const {
    std::lock_guard<std::mutex> guard(lock_);
    return title_;
}

std::unique_ptr<Backend> make_headless() { return std::make_unique<HeadlessHost>(); }

HeadlessDevice::HeadlessDevice(user::ScreenSize size, bool manual_clock) : manual_clock_(manual_clock) {
    // Set before the window system is built, so that its constructor already runs on the manual
    // clock.
    if (manual_clock_) clock::set_manual(0);
    system_ = std::make_unique<user::WindowSystem>(size, &host_);
}

HeadlessDevice::~HeadlessDevice() {
    // The window system goes first, while the host it points to and the manual clock are still in
    // place.
    system_.reset();
    if (manual_clock_) clock::use_real();
}

int HeadlessDevice::run() {
    int count = system_->dispatch_ready();
    // dispatch_ready presents on the way when the screen is complete; one
    // more round catches a frame finished by the last message.
    count += system_->dispatch_ready();
    return count;
}

void HeadlessDevice::key(int virtual_key) {
    system_->post_key(virtual_key, true);
    system_->post_key(virtual_key, false);
}

void HeadlessDevice::type(std::u16string_view text) {
    for (char16_t unit : text) {
        int vk = 0;
        // Both cases give the same key, 'q' and 'Q' alike 81, and no Shift is posted; the
        // character message keeps the case.
        if (unit >= u'a' && unit <= u'z') vk = unit - u'a' + 'A';
        if ((unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u' ') vk = unit;
        if (vk) system_->post_key(vk, true);
        system_->post_char(unit);
        if (vk) system_->post_key(vk, false);
    }
}

void HeadlessDevice::tap(int x, int y) {
    system_->post_stylus_press(x, y, true);
    system_->post_stylus_press(x, y, false);
}

void HeadlessDevice::advance(DWORD milliseconds) { clock::advance(milliseconds); }

// A point outside the screen gives 0, the same as a black pixel. Each call copies the whole frame,
// so a test reading many pixels does better with one frame().
std::uint32_t HeadlessDevice::pixel(int x, int y) const {
    if (host_.presents() > 0) {
        const int w = host_.frame_width();
        const int h = host_.frame_height();
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return host_.frame()[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    }
    const gdi::PixelView view = gdi::pixels_of(system_->screen());
    if (x < 0 || y < 0 || x >= view.width || y >= view.height) return 0;
    return view.row(y)[x];
}

bool HeadlessDevice::write_png(const std::string& path) const {
    if (host_.presents() == 0) return gdi::write_png(system_->screen(), path);
    const int w = host_.frame_width();
    const int h = host_.frame_height();
    // The PNG writer takes a bitmap, so the packed frame goes into a temporary one, which must be
    // destroyed whether or not the write succeeds.
    HBITMAP copy = gdi::create_device_bitmap(w, h);
    const gdi::PixelView view = gdi::pixels_of(copy);
    const auto frame = host_.frame();
    for (int y = 0; y < h; ++y)
        std::copy(frame.begin() + static_cast<std::ptrdiff_t>(y) * w, frame.begin() + static_cast<std::ptrdiff_t>(y + 1) * w,
                  view.row(y));
    const bool ok = gdi::write_png(copy, path);
    gdi::destroy_device_bitmap(copy);
    return ok;
}

}  // namespace device::backend
