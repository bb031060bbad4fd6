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
#include <mutex>
#include <optional>
#include <set>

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

class SdlHost : public Backend {
public:
    explicit SdlHost(user::ScreenSize size) : view_(size, 1) {}

    ~SdlHost() override {
        if (wake_fd_ >= 0) ::close(wake_fd_);
        // Closing a lost connection would only fail (SDL's second connection
        // ends the process when it finds the server gone): the process is
        // ending and takes them.
        if (lost_.load()) return;
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    bool open(user::ScreenSize size, int zoom, const std::string& caption, std::string& error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Zoomed pixels are copied, never blurred.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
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
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            error = std::string("cannot draw into the window: ") + SDL_GetError();
            return false;
        }
        wake_event_ = SDL_RegisterEvents(1);
        watch_display();
        // The zoom, once the window's connection can tell the desktop's scale.
        view_ = DesktopView(size, zoom > 0 ? zoom : desktop_zoom(size));
        start_zoom_ = view_.zoom();
        if (view_.zoom() > 1) {
            const user::ScreenSize window = view_.window_size();
            SDL_SetWindowSize(window_, window.width, window.height);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        return true;
    }

    // From the window's connection's exit handler (UI thread).
    void display_gone() { lost_.store(true); }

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
            apply_resize(system);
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

    void present(const user::WindowSystem& system) override {
        if (lost_.load()) return;
        const gdi::PixelView view = gdi::pixels_of(system.screen());
        if (!view) return;
        if (!texture_ || texture_width_ != view.width || texture_height_ != view.height) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, view.width,
                                         view.height);
            texture_width_ = view.width;
            texture_height_ = view.height;
        }
        if (!texture_) return;
        // The screen is a top-down device bitmap, so its stride is positive.
        SDL_UpdateTexture(texture_, nullptr, view.pixels, static_cast<int>(view.stride * 4));
        show();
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
        if (!lost_.load()) SDL_ShowWindow(window_);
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

    void raise() override {
        if (lost_.load()) return;
        SDL_RaiseWindow(window_);
        // Without a window manager raising moves no keyboard focus.
        SDL_SetWindowInputFocus(window_);
    }

private:
    // On X11: takes over the connection's end (on_display_gone) and the
    // waits (wait()). Elsewhere SDL's own waits stay.
    void watch_display() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return;
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) return;
        Display* display = info.info.x11.display;
        XSetIOErrorHandler(on_display_io_error);
        XSetIOErrorExitHandler(display, on_display_gone, this);
        x_fd_ = ConnectionNumber(display);
    }

    // Handles every event that is there; true when there was one. Tells the
    // window system once when the display has gone meanwhile.
    bool drain(user::WindowSystem& system) {
        bool any = false;
        SDL_Event e;
        while (!lost_.load() && SDL_PollEvent(&e)) {
            handle(system, e);
            any = true;
        }
        if (!lost_.load()) apply_resize(system);
        if (lost_.load()) {
            if (!quit_asked_) {
                quit_asked_ = true;
                system.request_quit();
            }
            return true;
        }
        return any;
    }

    // After the display's loss: the message loop goes on (the program is
    // ending), woken by wake() alone.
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

    // The zoom the desktop's scale asks for (its dots per inch over 96,
    // rounded down: on X11 the Xft.dpi its settings give programs, else the
    // display's own), no larger than lets the window fit the desktop.
    int desktop_zoom(user::ScreenSize size) const {
        float dpi = 0;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
            if (const char* resources = XResourceManagerString(info.info.x11.display))
                dpi = xft_dots_per_inch(resources);
        if (dpi <= 0 && SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0) dpi = 0;
        int zoom = zoom_for_dots_per_inch(dpi);
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
            zoom = std::min(zoom, largest_zoom_within(size, usable.w, usable.h));
        return zoom;
    }

    // A drag of the window's edge comes as many sizes at once: the screen
    // changes once, to the last.
    void apply_resize(user::WindowSystem& system) {
        if (!resized_) return;
        resized_ = false;
        if (view_.window_resized(resized_width_, resized_height_)) system.resize_screen(view_.screen());
        show();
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
        if (fills_desktop) {
            // The window keeps its size; the screen is what it holds now.
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            if (view_.window_resized(w, h)) system.resize_screen(view_.screen());
        } else {
            const user::ScreenSize window = view_.window_size();
            SDL_SetWindowSize(window_, window.width, window.height);
        }
        show();
    }

    void show() {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) {
            const SDL_Rect target{0, 0, texture_width_ * view_.zoom(), texture_height_ * view_.zoom()};
            SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        }
        SDL_RenderPresent(renderer_);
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
                    case SDL_WINDOWEVENT_EXPOSED: show(); break;
                    // The desktop window's close button ends the program as a
                    // signal does, whatever box is open on the device's screen.
                    case SDL_WINDOWEVENT_CLOSE: system.request_quit(); break;
                    default: break;
                }
                break;
            // It follows the close button, which already asked; a second
            // request finds the windows closing and does nothing more.
            case SDL_QUIT: system.request_quit(); break;
            default: break;
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    Uint32 wake_event_ = 0;
    DesktopView view_;
    int start_zoom_ = 1;
    std::set<SDL_Keycode> zoom_keys_down_;
    bool zoom_key_text_ = false;  // the next text input is a zoom key's
    bool resized_ = false;  // a size change waits for the end of its batch
    int resized_width_ = 0;
    int resized_height_ = 0;
    int x_fd_ = -1;     // the window's X connection, when SDL runs on X11
    int wake_fd_ = -1;  // an eventfd that wake() counts up, with x_fd_
    std::atomic<bool> lost_{false};
    bool quit_asked_ = false;  // UI thread
};

void on_display_gone(Display*, void* host) { static_cast<SdlHost*>(host)->display_gone(); }

}  // namespace

std::unique_ptr<Backend> make_sdl(user::ScreenSize size, int zoom, std::string& error, const std::string& caption) {
    auto host = std::make_unique<SdlHost>(size);
    if (!host->open(size, zoom, caption, error)) return nullptr;
    return host;
}

}  // namespace device::backend
