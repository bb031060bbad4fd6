#include "device/backend/sdl/sdl_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "device/backend/desktop_view.h"
#include "device/core/utf.h"
#include "device/gdi/surface.h"
#include "device/user/icon_pixels.h"
#include "device/user/user.h"

namespace device::backend {
namespace {

int virtual_key(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_UP: return VK_UP;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_HOME: return VK_HOME;
        case SDLK_END: return VK_END;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_INSERT: return VK_INSERT;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        default: return 0;
    }
}

// What a zoom key asks for: +1, -1, 0 (back to the start zoom); nothing for
// any other key.
enum class ZoomKey { none, in, out, reset };

ZoomKey zoom_key(const SDL_Keysym& key) {
    if (!(key.mod & KMOD_CTRL)) return ZoomKey::none;
    switch (key.sym) {
        case SDLK_PLUS:
        case SDLK_EQUALS:  // the plus key without Shift on many layouts
        case SDLK_KP_PLUS: return ZoomKey::in;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return ZoomKey::out;
        case SDLK_0:
        case SDLK_KP_0: return ZoomKey::reset;
        default: return ZoomKey::none;
    }
}

// The display connection's end. Xlib's own handlers end the process at
// once (exit 1) when the X server goes away; these let the call that found
// it return instead, so that the program's own shutdown (and its save) still
// runs. The IO handler is process-wide and prints what Xlib would; the exit
// handler is the window's connection's and marks the host. Both run on the
// thread in the failing Xlib call, which is the UI thread: the host's own
// waits keep every other thread away from the connection.
int on_display_io_error(Display* display) {
    std::fprintf(stderr, "%s: the connection to the display %s is lost; ending the program\n",
                 program_invocation_short_name, display ? DisplayString(display) : "");
    return 0;
}

class SdlHost;
void on_display_gone(Display*, void* host);
void on_window_gone(SdlHost* host);

// The desktop window's end: another program may destroy it (XDestroyWindow
// from another client, as a desktop's "kill window" does). The X server
// then answers the next request on it with an error, which Xlib's own
// handler turns into the end of the process; this one takes an error about
// the window as its loss, which ends the program like the display's loss,
// and leaves every other error to the handler before it. UI thread (the
// connection's only user), so plain variables do.
XErrorHandler previous_error_handler = nullptr;
XID watched_window = 0;
SdlHost* watching_host = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    if (watched_window != 0 && error->resourceid == watched_window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)) {
        if (watching_host) on_window_gone(watching_host);
        return 0;
    }
    return previous_error_handler ? previous_error_handler(display, error) : 0;
}

class SdlHost : public Backend {
public:
    explicit SdlHost(user::ScreenSize size) : view_(size, 1) {}

    ~SdlHost() override {
        if (watching_host == this) watching_host = nullptr;
        if (wake_fd_ >= 0) ::close(wake_fd_);
        // Closing a lost connection would only fail (SDL's second connection
        // ends the process when it finds the server gone), and a window that
        // another program destroyed is gone already: the process is ending
        // and takes them.
        if (lost_.load()) return;
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    bool open(user::ScreenSize& size, int zoom, const std::string& caption, std::string& error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The frame goes into the window's own surface, zoomed here: no
        // renderer, so SDL loads no 3-D driver (its "accelerated" window
        // surface would be one) and the window needs a fraction of the memory.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video: ") + SDL_GetError();
            return false;
        }
        // Hidden until the program shows its first window (first_window_shown):
        // a start that ends before (another instance runs) is never seen and
        // takes no focus.
        window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (!window_) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        wake_event_ = SDL_RegisterEvents(1);
        watch_display();
        // The zoom, once the window's connection can tell the desktop's
        // scale; then the first window made to fit the desktop.
        const user::ScreenSize asked = size;
        const int asked_zoom = std::clamp(zoom > 0 ? zoom : desktop_zoom(), 1, DesktopView::kMaxZoom);
        FirstWindow first{asked, asked_zoom};
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            first = first_window_within(asked, asked_zoom, usable.w, usable.h);
            if (first.screen.width != asked.width || first.screen.height != asked.height || first.zoom != asked_zoom)
                std::fprintf(stderr,
                             "%s: a %dx%d screen at zoom %d does not fit the desktop (%dx%d); showing %dx%d at zoom %d\n",
                             program_invocation_short_name, asked.width, asked.height, asked_zoom, usable.w, usable.h,
                             first.screen.width, first.screen.height, first.zoom);
        }
        size = first.screen;
        view_ = DesktopView(first.screen, first.zoom);
        start_zoom_ = view_.zoom();
        set_minimum_size();
        const user::ScreenSize window = view_.window_size();
        if (window.width != asked.width || window.height != asked.height) {
            SDL_SetWindowSize(window_, window.width, window.height);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        // The surface is made now, while the program starts, rather than at
        // its first frame.
        SDL_GetWindowSurface(window_);
        return true;
    }

    // From the window's connection's exit handler (UI thread).
    void display_gone() { lost_.store(true); }

    // From the X error handler: another program destroyed the window (UI
    // thread). From now on nothing touches it; the program ends as when the
    // display goes.
    void window_gone() {
        if (lost_.exchange(true)) return;
        std::fprintf(stderr, "%s: the window was destroyed by another program; ending the program\n",
                     program_invocation_short_name);
    }

    const char* name() const override { return "sdl"; }

    void wait(user::WindowSystem& system, std::optional<std::chrono::milliseconds> timeout) override {
        if (lost_.load()) return wait_without_display(system, timeout);
        if (x_fd_ < 0) {
            SDL_Event e;
            const int got = timeout ? SDL_WaitEventTimeout(&e, static_cast<int>(std::max<std::int64_t>(0, timeout->count())))
                                    : SDL_WaitEvent(&e);
            if (!got) return;
            handle(system, e);
            while (SDL_PollEvent(&e)) handle(system, e);
            end_of_batch(system);
            return;
        }
        // X11: this thread waits on the connection and the wake-up descriptor
        // itself. (SDL's own wait is woken by a message on a second X
        // connection, sent from the thread that pushes the wake-up, and that
        // connection's loss would end the process from any thread.)
        if (drain(system)) return;
        pollfd fds[2] = {{x_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int ms = timeout ? static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, INT32_MAX)) : -1;
        if (::poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
        }
        drain(system);
    }

    void wake() override {
        if (wake_fd_ >= 0) {
            const std::uint64_t one = 1;
            while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
            }
            return;
        }
        SDL_Event e{};
        e.type = wake_event_;
        SDL_PushEvent(&e);  // SDL's queue is thread-safe
    }

    bool screen_seen() const override { return !lost_.load(); }

    // Only the damaged parts go to the X server, unless the window's surface
    // is new (its size changed) or the window was uncovered.
    void present(const user::WindowSystem& system, std::span<const RECT> damage) override {
        if (lost_.load()) return;
        const gdi::PixelView screen = gdi::pixels_of(system.screen());
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (lost_.load() || !screen || !surface) return;
        if (whole_ || screen.width != view_.screen().width || screen.height != view_.screen().height) {
            show_whole(screen, surface);
            return;
        }
        std::vector<SDL_Rect> sent;
        sent.reserve(damage.size());
        for (const RECT& part : damage)
            if (const std::optional<SDL_Rect> rect = copy_zoomed(screen, part, surface)) sent.push_back(*rect);
        if (!sent.empty()) SDL_UpdateWindowSurfaceRects(window_, sent.data(), static_cast<int>(sent.size()));
    }

    void title_changed(std::u16string_view title) override {
        if (lost_.load()) return;
        SDL_SetWindowTitle(window_, utf16_to_utf8(title).c_str());
    }

    bool read_clipboard(std::u16string& text) override {
        if (lost_.load()) return false;
        char* utf8 = SDL_GetClipboardText();  // "" when there is none
        if (!utf8) return false;
        text = utf8_to_utf16(utf8);
        SDL_free(utf8);
        return true;
    }

    bool write_clipboard(std::u16string_view text) override {
        return !lost_.load() && SDL_SetClipboardText(utf16_to_utf8(text).c_str()) == 0;
    }

    void first_window_shown() override {
        if (lost_.load()) return;
        SDL_ShowWindow(window_);
        shown_ = true;
        whole_ = true;
    }

    // The desktop window's icon: the largest image of the program's icon.
    void icon_changed(HICON icon) override {
        if (lost_.load()) return;
        std::optional<user::IconPixels> pixels = user::largest_icon_image(icon);
        if (!pixels) return;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            pixels->argb.data(), pixels->width, pixels->height, 32, pixels->width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        SDL_SetWindowIcon(window_, surface);  // SDL keeps its own copy
        SDL_FreeSurface(surface);
    }

    // Another start asked for this window: back from the task bar when it
    // was minimised, then in front with the keyboard.
    void raise() override {
        if (lost_.load()) return;
        if (shown_ && (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))) {
            SDL_RestoreWindow(window_);
            SDL_ShowWindow(window_);
        }
        SDL_RaiseWindow(window_);
        // Without a window manager raising moves no keyboard focus.
        SDL_SetWindowInputFocus(window_);
    }

private:
    // On X11: takes over the connection's end (on_display_gone), the
    // window's destruction by another program (on_x_error) and the waits
    // (wait()). Elsewhere SDL's own waits stay.
    void watch_display() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) return;
        Display* display = info.info.x11.display;
        XSetIOErrorHandler(on_display_io_error);
        XSetIOErrorExitHandler(display, on_display_gone, this);
        watched_window = info.info.x11.window;
        watching_host = this;
        XErrorHandler before = XSetErrorHandler(on_x_error);
        if (before != on_x_error) previous_error_handler = before;
        // The window's destruction comes as an X event that SDL passes on
        // only as a window-manager event.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        x_fd_ = ConnectionNumber(display);
    }

    // Handles every event that is there; true when there was one. Tells the
    // window system once when the display or the window has gone meanwhile.
    bool drain(user::WindowSystem& system) {
        bool any = false;
        SDL_Event e;
        while (!lost_.load() && SDL_PollEvent(&e)) {
            handle(system, e);
            any = true;
        }
        if (!lost_.load()) end_of_batch(system);
        if (lost_.load()) {
            if (!quit_asked_) {
                quit_asked_ = true;
                system.request_quit();
            }
            return true;
        }
        return any;
    }

    // After the display's or the window's loss: the message loop goes on
    // (the program is ending), woken by wake() alone.
    void wait_without_display(user::WindowSystem& system, std::optional<std::chrono::milliseconds> timeout) {
        if (!quit_asked_) {
            quit_asked_ = true;
            system.request_quit();
            return;
        }
        pollfd fd{wake_fd_, POLLIN, 0};
        const int ms = timeout ? static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, INT32_MAX)) : -1;
        if (::poll(&fd, 1, ms) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
        }
    }

    // The zoom the desktop's scale asks for: its dots per inch over 96,
    // rounded down (on X11 the Xft.dpi its settings give programs, else the
    // display's own).
    int desktop_zoom() const {
        float dpi = 0;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
            if (const char* resources = XResourceManagerString(info.info.x11.display))
                dpi = xft_dots_per_inch(resources);
        if (dpi <= 0 && SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0) dpi = 0;
        return zoom_for_dots_per_inch(dpi);
    }

    void set_minimum_size() {
        const user::ScreenSize least = view_.minimum_window_size();
        SDL_SetWindowMinimumSize(window_, least.width, least.height);
    }

    // What a batch of events left: a drag of the window's edge comes as many
    // sizes at once, and the screen changes once, to the last; an uncovered
    // window is shown again once.
    void end_of_batch(user::WindowSystem& system) {
        if (resized_) {
            resized_ = false;
            const user::ScreenSize least = view_.minimum_window_size();
            if (resized_width_ < least.width || resized_height_ < least.height) {
                // A window manager keeps to the minimum; without one the
                // window is put back to it.
                SDL_SetWindowSize(window_, std::max(resized_width_, least.width),
                                  std::max(resized_height_, least.height));
            }
            whole_ = true;
            if (view_.window_resized(resized_width_, resized_height_)) {
                // The window system paints the new screen and presents it.
                system.resize_screen(view_.screen());
                exposed_ = false;
                return;
            }
            exposed_ = true;
        }
        if (exposed_) {
            exposed_ = false;
            whole_ = true;
            const gdi::PixelView screen = gdi::pixels_of(system.screen());
            SDL_Surface* surface = SDL_GetWindowSurface(window_);
            if (!lost_.load() && screen && surface && screen.width == view_.screen().width &&
                screen.height == view_.screen().height)
                show_whole(screen, surface);
        }
    }

    void change_zoom(user::WindowSystem& system, ZoomKey key) {
        int zoom = view_.zoom();
        if (key == ZoomKey::in) zoom += 1;
        if (key == ZoomKey::out) zoom -= 1;
        if (key == ZoomKey::reset) zoom = start_zoom_;
        const bool fills_desktop = (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) != 0;
        if (key == ZoomKey::in && !fills_desktop) {
            // Never larger than the desktop: a window manager would cut the
            // window down, and the screen with it.
            SDL_Rect usable{};
            if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &usable) == 0 &&
                zoom > largest_zoom_within(view_.screen(), usable.w, usable.h))
                return;
        }
        if (!view_.set_zoom(zoom)) return;
        set_minimum_size();
        if (fills_desktop) {
            // The window keeps its size; the screen is what it holds now.
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            resized_ = true;
            resized_width_ = w;
            resized_height_ = h;
        } else {
            const user::ScreenSize window = view_.window_size();
            SDL_SetWindowSize(window_, window.width, window.height);
            // Its size change comes as an event; until then the screen
            // shows at the new zoom in the window as it is.
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            view_.window_resized(w, h);
            exposed_ = true;
        }
        end_of_batch(system);
    }

    // The whole window: the border around the screen, then the screen.
    void show_whole(const gdi::PixelView& screen, SDL_Surface* surface) {
        whole_ = false;
        const POINT o = view_.origin();
        const int right = o.x + screen.width * view_.zoom();
        const int bottom = o.y + screen.height * view_.zoom();
        const Uint32 border = SDL_MapRGB(surface->format, 0, 0, 0);
        const SDL_Rect edges[] = {{0, 0, surface->w, o.y},
                                  {0, bottom, surface->w, surface->h - bottom},
                                  {0, o.y, o.x, bottom - o.y},
                                  {right, o.y, surface->w - right, bottom - o.y}};
        for (const SDL_Rect& edge : edges)
            if (edge.w > 0 && edge.h > 0) SDL_FillRect(surface, &edge, border);
        copy_zoomed(screen, RECT{0, 0, screen.width, screen.height}, surface);
        SDL_UpdateWindowSurface(window_);
    }

    // Copies part of the screen (screen pixels) into the window's surface,
    // each pixel zoom × zoom times, and gives the window's rectangle it
    // covers; none when it lies outside the window.
    std::optional<SDL_Rect> copy_zoomed(const gdi::PixelView& screen, const RECT& part, SDL_Surface* surface) {
        const int zoom = view_.zoom();
        const POINT o = view_.origin();
        // The part of `part` that is on the screen and whose pixels land in
        // the window.
        const int left = std::max<int>(part.left, 0);
        const int top = std::max<int>(part.top, 0);
        const int right = std::min<int>({part.right, screen.width, (surface->w - o.x + zoom - 1) / zoom});
        const int bottom = std::min<int>({part.bottom, screen.height, (surface->h - o.y + zoom - 1) / zoom});
        if (right <= left || bottom <= top) return std::nullopt;
        SDL_Rect target{o.x + left * zoom, o.y + top * zoom, (right - left) * zoom, (bottom - top) * zoom};
        target.w = std::min(target.w, surface->w - target.x);
        target.h = std::min(target.h, surface->h - target.y);
        const Uint32 format = surface->format->format;
        if (format != SDL_PIXELFORMAT_XRGB8888 && format != SDL_PIXELFORMAT_ARGB8888) {
            // Another layout of the window's pixels: SDL converts (and zooms,
            // nearest neighbour).
            SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
                screen.row(top) + left, right - left, bottom - top, 32, static_cast<int>(screen.stride * 4),
                SDL_PIXELFORMAT_XRGB8888);
            if (!from) return std::nullopt;
            SDL_Rect to{o.x + left * zoom, o.y + top * zoom, (right - left) * zoom, (bottom - top) * zoom};
            SDL_BlitScaled(from, nullptr, surface, &to);
            SDL_FreeSurface(from);
            return target;
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return std::nullopt;
        auto* base = static_cast<std::uint8_t*>(surface->pixels);
        const int columns = target.w;  // window pixels of one row
        for (int y = top; y < bottom; ++y) {
            const std::uint32_t* from = screen.row(y) + left;
            const int first_row = o.y + y * zoom;
            auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(first_row) * surface->pitch) +
                        target.x;
            if (zoom == 1) {
                std::memcpy(row, from, static_cast<std::size_t>(columns) * 4);
                continue;
            }
            for (int x = 0; x < columns; ++x) row[x] = from[x / zoom];
            const int rows = std::min(zoom, surface->h - first_row);
            for (int k = 1; k < rows; ++k)
                std::memcpy(reinterpret_cast<std::uint8_t*>(row) + static_cast<std::ptrdiff_t>(k) * surface->pitch, row,
                            static_cast<std::size_t>(columns) * 4);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return target;
    }

    void handle(user::WindowSystem& system, const SDL_Event& e) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // The zoom keys belong to the desktop window: the device never
                // sees them, their releases included.
                if (e.type == SDL_KEYDOWN) {
                    // The text a key makes comes right after its key-down: a
                    // zoom key's ("-", "+") is the desktop window's too.
                    zoom_key_text_ = false;
                    if (const ZoomKey zoom = zoom_key(e.key.keysym); zoom != ZoomKey::none) {
                        zoom_keys_down_.insert(e.key.keysym.sym);
                        zoom_key_text_ = true;
                        change_zoom(system, zoom);
                        break;
                    }
                } else if (zoom_keys_down_.erase(e.key.keysym.sym) > 0) {
                    break;
                }
                if (int vk = virtual_key(e.key.keysym.sym)) system.post_key(vk, e.type == SDL_KEYDOWN);
                break;
            }
            case SDL_TEXTINPUT:
                if (zoom_key_text_) {
                    zoom_key_text_ = false;
                    break;
                }
                system.post_text(utf8_to_utf16(e.text.text));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    const POINT p = view_.to_screen(e.button.x, e.button.y);
                    const user::ScreenSize s = view_.screen();
                    const bool on_screen = p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height;
                    // A press on the border is no tap; a release there ends
                    // the tap that began on the screen.
                    if (e.type == SDL_MOUSEBUTTONDOWN && !on_screen) break;
                    system.post_stylus_press(p.x, p.y, e.type == SDL_MOUSEBUTTONDOWN);
                }
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.state & SDL_BUTTON_LMASK) {
                    const POINT p = view_.to_screen(e.motion.x, e.motion.y);
                    system.post_stylus_move(p.x, p.y);
                }
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        resized_ = true;
                        resized_width_ = e.window.data1;
                        resized_height_ = e.window.data2;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED: exposed_ = true; break;
                    // The desktop window's close button ends the program as a
                    // signal does, whatever box is open on the device's screen.
                    case SDL_WINDOWEVENT_CLOSE: system.request_quit(); break;
                    default: break;
                }
                break;
            case SDL_SYSWMEVENT:
                if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                    e.syswm.msg->msg.x11.event.type == DestroyNotify &&
                    e.syswm.msg->msg.x11.event.xdestroywindow.window == watched_window)
                    window_gone();
                break;
            // It follows the close button, which already asked; a second
            // request finds the windows closing and does nothing more.
            case SDL_QUIT: system.request_quit(); break;
            default: break;
        }
    }

    SDL_Window* window_ = nullptr;
    Uint32 wake_event_ = 0;
    DesktopView view_;
    int start_zoom_ = 1;
    std::set<SDL_Keycode> zoom_keys_down_;
    bool zoom_key_text_ = false;  // the next text input is a zoom key's
    bool resized_ = false;  // a size change waits for the end of its batch
    int resized_width_ = 0;
    int resized_height_ = 0;
    bool exposed_ = false;  // the window wants showing again, at the end of the batch
    bool whole_ = true;     // the next present shows the whole window
    bool shown_ = false;    // first_window_shown has shown the window
    int x_fd_ = -1;     // the window's X connection, when SDL runs on X11
    int wake_fd_ = -1;  // an eventfd that wake() counts up, with x_fd_
    std::atomic<bool> lost_{false};  // the display or the window has gone
    bool quit_asked_ = false;  // UI thread
};

void on_display_gone(Display*, void* host) { static_cast<SdlHost*>(host)->display_gone(); }
void on_window_gone(SdlHost* host) { host->window_gone(); }

}  // namespace

std::unique_ptr<Backend> make_sdl(user::ScreenSize& size, int zoom, std::string& error, const std::string& caption) {
    auto host = std::make_unique<SdlHost>(size);
    if (!host->open(size, zoom, caption, error)) return nullptr;
    return host;
}

std::unique_ptr<Backend> make_display(user::ScreenSize& size, int zoom, const std::string& caption, std::string& error,
                                      DisplayFailure& failure) {
    failure = DisplayFailure::none;
    bool display = false;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) display = true;
    }
    if (!display) {
        error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run with --headless";
        failure = DisplayFailure::no_display;
        return nullptr;
    }
    auto backend = make_sdl(size, zoom, error, caption);
    if (!backend) failure = DisplayFailure::failed;
    return backend;
}

}  // namespace device::backend
