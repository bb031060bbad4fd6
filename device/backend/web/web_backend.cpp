#include "device/backend/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "device/backend/desktop_view.h"
#include "device/core/utf.h"
#include "device/gdi/surface.h"
#include "device/user/edit_control.h"
#include "device/user/user.h"

namespace device::backend {
namespace {

// What the page queued, in the order it happened.
struct PageEvent {
    enum class Kind { key, unit, press, move, area, close } kind;
    int a = 0;
    int b = 0;
    int c = 0;
};

class WebHost;

// The backend the page talks to; set while it exists. No lock: the page's
// thread must never wait on a lock while it holds another, since waiting
// there runs the calls the workers queued for it (a frame's drawing among
// them, which takes the frame's lock). The backend lives as long as the page's
// program runs, and the page's calls only reach it then.
std::atomic<WebHost*> the_host{nullptr};

class WebHost : public Backend {
public:
    WebHost(user::ScreenSize size, int zoom, bool fixed) : view_(size, zoom), fixed_(fixed) { the_host.store(this); }
    ~WebHost() override {
        the_host.store(nullptr);
        // QUIT: the program has ended and the page stays; it says so.
        MAIN_THREAD_ASYNC_EM_ASM({ Module.varnEnded(); });
    }

    const char* name() const override { return "web"; }

    void wait(user::WindowSystem& system, std::optional<std::chrono::milliseconds> timeout) override {
        std::deque<PageEvent> events;
        {
            std::unique_lock l(lock_);
            const auto ready = [&] { return woken_ || !events_.empty(); };
            if (timeout)
                cv_.wait_for(l, *timeout, ready);
            else
                cv_.wait(l, ready);
            woken_ = false;
            events.swap(events_);
        }
        // A resize comes as many sizes while the page's area changes: the
        // screen changes once, to the last.
        std::optional<std::pair<int, int>> area;
        for (const PageEvent& e : events) {
            switch (e.kind) {
                case PageEvent::Kind::key: system.post_key(e.a, e.b != 0); break;
                case PageEvent::Kind::unit: system.post_char(static_cast<char16_t>(e.a)); break;
                // The page gives points on the canvas, which is the screen
                // alone (the page centres it): only the zoom to undo.
                case PageEvent::Kind::press:
                    system.post_stylus_press(e.a / view_.zoom(), e.b / view_.zoom(), e.c != 0);
                    break;
                case PageEvent::Kind::move: system.post_stylus_move(e.a / view_.zoom(), e.b / view_.zoom()); break;
                case PageEvent::Kind::area: area = std::make_pair(e.a, e.b); break;
                case PageEvent::Kind::close: system.request_quit(); break;
            }
        }
        if (area && !fixed_ && view_.window_resized(area->first, area->second)) system.resize_screen(view_.screen());
    }

    void wake() override {
        std::lock_guard guard(lock_);
        woken_ = true;
        cv_.notify_all();
    }

    void queue(PageEvent event) {
        std::lock_guard guard(lock_);
        events_.push_back(event);
        cv_.notify_all();
    }

    void present(const user::WindowSystem& system, std::span<const RECT> damage) override {
        const gdi::PixelView view = gdi::pixels_of(system.screen());
        if (!view) return;
        RECT edit{0, 0, 0, 0};
        if (HWND focus = GetFocus(); user::is_edit_control(focus)) GetWindowRect(focus, &edit);
        bool ask;
        {
            std::lock_guard guard(frame_lock_);
            const std::size_t size = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height);
            if (view.width != pending_width_ || view.height != pending_height_) {
                pending_.assign(size, 0);
                pending_width_ = view.width;
                pending_height_ = view.height;
                dirty_top_ = 0;
                dirty_bottom_ = view.height;
            }
            // Only the rows painted go to the page, and of those the ones
            // that changed: a typed letter redraws a line or two of the
            // screen, not all of it.
            int first = view.height;
            int end = 0;
            for (const RECT& r : damage) {
                first = std::min(first, std::max(0, static_cast<int>(r.top)));
                end = std::max(end, std::min(view.height, static_cast<int>(r.bottom)));
            }
            for (int y = first; y < end; ++y) {
                const std::uint32_t* row = view.row(y);
                std::uint32_t* out = pending_.data() + static_cast<std::ptrdiff_t>(y) * view.width;
                bool changed = false;
                // 0x00RRGGBB to the canvas's bytes R, G, B, A (little-endian).
                for (int x = 0; x < view.width; ++x) {
                    const std::uint32_t p = row[x];
                    const std::uint32_t rgba = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
                    changed |= out[x] != rgba;
                    out[x] = rgba;
                }
                if (changed) {
                    dirty_top_ = std::min(dirty_top_, y);
                    dirty_bottom_ = std::max(dirty_bottom_, y + 1);
                }
            }
            const bool moved = edit.left != pending_edit_.left || edit.top != pending_edit_.top ||
                               edit.right != pending_edit_.right || edit.bottom != pending_edit_.bottom;
            pending_edit_ = edit;
            if (dirty_top_ >= dirty_bottom_ && !moved) return;
            ask = !draw_asked_;
            draw_asked_ = true;
        }
        if (ask) MAIN_THREAD_ASYNC_EM_ASM({ Module.varnDraw(); });
    }

    // The page's thread: the screen as of the newest frame, in a copy that
    // only this thread reads and that stays until the next call, with the
    // rows [info[7], info[8]) that changed since the last call (none: an
    // empty band); null when the screen has nothing new.
    const std::uint32_t* take_frame(int* info) {
        std::lock_guard guard(frame_lock_);
        draw_asked_ = false;
        if (pending_.empty()) return nullptr;
        if (shown_.size() != pending_.size()) {
            shown_.assign(pending_.size(), 0);
            dirty_top_ = 0;
            dirty_bottom_ = pending_height_;
        }
        const int top = std::min(dirty_top_, dirty_bottom_);
        const int bottom = dirty_bottom_;
        const auto row = static_cast<std::ptrdiff_t>(pending_width_);
        std::copy(pending_.begin() + top * row, pending_.begin() + bottom * row, shown_.begin() + top * row);
        dirty_top_ = pending_height_;
        dirty_bottom_ = 0;
        info[0] = pending_width_;
        info[1] = pending_height_;
        info[2] = view_zoom_.load();
        info[3] = pending_edit_.left;
        info[4] = pending_edit_.top;
        info[5] = pending_edit_.right;
        info[6] = pending_edit_.bottom;
        info[7] = top;
        info[8] = bottom;
        return shown_.data();
    }

    void title_changed(std::u16string_view title) override {
        // The page's thread frees the copy.
        char* text = strdup(utf16_to_utf8(title).c_str());
        if (text) MAIN_THREAD_ASYNC_EM_ASM({ Module.varnTitle($0); }, text);
    }

    void first_window_shown() override { MAIN_THREAD_ASYNC_EM_ASM({ Module.varnShown(); }); }

    bool open_address(std::string_view address) override {
        char* text = strdup(std::string(address).c_str());
        if (text) MAIN_THREAD_ASYNC_EM_ASM({ Module.varnOpen($0); }, text);
        return text != nullptr;
    }

private:
    DesktopView view_;
    std::atomic<int> view_zoom_{view_.zoom()};
    bool fixed_;
    // The page's thread takes these locks one at a time, never one inside
    // the other; the UI thread too.
    std::mutex lock_;  // the queue
    std::condition_variable cv_;
    bool woken_ = false;
    std::deque<PageEvent> events_;

    std::mutex frame_lock_;  // the frames
    std::vector<std::uint32_t> pending_;
    std::vector<std::uint32_t> shown_;
    int pending_width_ = 0;
    int pending_height_ = 0;
    RECT pending_edit_{0, 0, 0, 0};
    // The rows that changed since the page last took the screen (empty when
    // top >= bottom).
    int dirty_top_ = 0;
    int dirty_bottom_ = 0;
    bool draw_asked_ = false;
};

void queue(PageEvent event) {
    if (WebHost* host = the_host.load()) host->queue(event);
}

}  // namespace

std::unique_ptr<Backend> make_web(user::ScreenSize size, int zoom, bool fixed) {
    return std::make_unique<WebHost>(size, zoom, fixed);
}

std::unique_ptr<Backend> make_display(user::ScreenSize& size, int zoom, const std::string& caption, std::string&,
                                      DisplayFailure& failure) {
    failure = DisplayFailure::none;
    // What the page holds: its area in its own pixels, its device pixel
    // ratio, and whether the address fixed the screen (?screen=WxH).
    const int width = MAIN_THREAD_EM_ASM_INT({ return Module.varnArea().width; });
    const int height = MAIN_THREAD_EM_ASM_INT({ return Module.varnArea().height; });
    const int ratio_percent = MAIN_THREAD_EM_ASM_INT({ return Math.round((window.devicePixelRatio || 1) * 100); });
    const bool fixed = MAIN_THREAD_EM_ASM_INT({ return Module.varnFixedScreen ? 1 : 0; }) != 0;
    if (zoom <= 0) zoom = zoom_for_dots_per_inch(static_cast<float>(ratio_percent) * 96.0f / 100.0f);
    if (!fixed) {
        // The area in device pixels, over the zoom: the desktop window's rule.
        DesktopView view(size, zoom);
        view.window_resized(width * ratio_percent / 100, height * ratio_percent / 100);
        size = view.screen();
    }
    auto backend = make_web(size, zoom, fixed);
    if (!caption.empty()) backend->title_changed(utf8_to_utf16(caption));
    return backend;
}

}  // namespace device::backend

// The page's calls (page.js), from the page's thread. Points are in device
// pixels of the canvas.
extern "C" {

EMSCRIPTEN_KEEPALIVE void varn_web_key(int virtual_key, int down) {
    using device::backend::PageEvent;
    device::backend::queue({PageEvent::Kind::key, virtual_key, down});
}

EMSCRIPTEN_KEEPALIVE void varn_web_unit(int unit) {
    using device::backend::PageEvent;
    device::backend::queue({PageEvent::Kind::unit, unit});
}

EMSCRIPTEN_KEEPALIVE void varn_web_press(int x, int y, int down) {
    using device::backend::PageEvent;
    device::backend::queue({PageEvent::Kind::press, x, y, down});
}

EMSCRIPTEN_KEEPALIVE void varn_web_move(int x, int y) {
    using device::backend::PageEvent;
    device::backend::queue({PageEvent::Kind::move, x, y});
}

EMSCRIPTEN_KEEPALIVE void varn_web_area(int width, int height) {
    using device::backend::PageEvent;
    device::backend::queue({PageEvent::Kind::area, width, height});
}

EMSCRIPTEN_KEEPALIVE void varn_web_close() {
    using device::backend::PageEvent;
    device::backend::queue({PageEvent::Kind::close});
}

// The screen (R, G, B, A bytes, rows from the top), with its width, height,
// zoom, the focused edit control's rectangle (left, top, right, bottom; all
// 0 when none has the focus) and the rows that changed since the last call
// (first, end) in `info`, nine numbers; 0 when there is no screen yet.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* varn_web_take_frame(int* info) {
    device::backend::WebHost* host = device::backend::the_host.load();
    return host ? host->take_frame(info) : nullptr;
}
}
