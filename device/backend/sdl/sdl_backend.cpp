#include "device/backend/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>

#include "device/core/utf.h"
#include "device/gdi/surface.h"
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

class SdlHost : public Backend {
public:
    ~SdlHost() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    bool open(user::ScreenSize size, std::string& error) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video: ") + SDL_GetError();
            return false;
        }
        window_ = SDL_CreateWindow("VARN Engine", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, SDL_WINDOW_RESIZABLE);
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
        size_ = size;
        return true;
    }

    const char* name() const override { return "sdl"; }

    void wait(user::WindowSystem& system, std::optional<std::chrono::milliseconds> timeout) override {
        SDL_Event e;
        const int got = timeout ? SDL_WaitEventTimeout(&e, static_cast<int>(std::max<std::int64_t>(0, timeout->count())))
                                : SDL_WaitEvent(&e);
        if (!got) return;
        handle(system, e);
        while (SDL_PollEvent(&e)) handle(system, e);
    }

    void wake() override {
        SDL_Event e{};
        e.type = wake_event_;
        SDL_PushEvent(&e);  // SDL's queue is thread-safe
    }

    void present(const user::WindowSystem& system) override {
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
        SDL_SetWindowTitle(window_, utf16_to_utf8(title).c_str());
    }

    void raise() override { SDL_RaiseWindow(window_); }

private:
    void show() {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) {
            const SDL_Rect target{0, 0, texture_width_, texture_height_};
            SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        }
        SDL_RenderPresent(renderer_);
    }

    void handle(user::WindowSystem& system, const SDL_Event& e) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (int vk = virtual_key(e.key.keysym.sym)) system.post_key(vk, e.type == SDL_KEYDOWN);
                break;
            case SDL_TEXTINPUT: system.post_text(utf8_to_utf16(e.text.text)); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT)
                    system.post_tap(e.button.x, e.button.y, e.type == SDL_MOUSEBUTTONDOWN);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.state & SDL_BUTTON_LMASK) system.post_stylus_move(e.motion.x, e.motion.y);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        if (e.window.data1 != size_.width || e.window.data2 != size_.height) {
                            size_ = user::ScreenSize{e.window.data1, e.window.data2};
                            system.resize_screen(size_);
                        }
                        break;
                    case SDL_WINDOWEVENT_EXPOSED: show(); break;
                    case SDL_WINDOWEVENT_CLOSE: system.post_close(); break;
                    default: break;
                }
                break;
            default: break;  // SDL_QUIT follows the close button; WM_CLOSE already went
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    Uint32 wake_event_ = 0;
    user::ScreenSize size_;
};

}  // namespace

std::unique_ptr<Backend> make_sdl(user::ScreenSize size, std::string& error) {
    auto host = std::make_unique<SdlHost>();
    if (!host->open(size, error)) return nullptr;
    return host;
}

}  // namespace device::backend
