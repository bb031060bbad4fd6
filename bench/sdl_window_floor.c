/* The floor the chat window is measured against: the least an SDL2 program
 * does to show a window of its own through the window's surface (no 3-D
 * renderer). It opens a W x H window, fills it with one colour and shows it;
 * at every size change it fills the new surface and shows it again; at every
 * key press it fills a small rectangle with another colour and sends only
 * that rectangle. It ends on SIGTERM or the close button.
 *
 *   sdl_window_floor W H
 */
#include <SDL.h>
#include <stdlib.h>

/* The colours the window probe waits for: the device's navigation-bar blue
 * everywhere, and a key's rectangle in the input box's place. */
enum { kFill = 0x1C3F94, kKey = 0x808080 };

static void fill_all(SDL_Window *window) {
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, kFill >> 16, (kFill >> 8) & 0xFF, kFill & 0xFF));
    SDL_UpdateWindowSurface(window);
}

static void fill_key(SDL_Window *window, int shade) {
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_Rect rect = {2, surface->h - 50, surface->w - 4, 20};
    SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, shade, shade, shade));
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

int main(int argc, char **argv) {
    const int width = argc > 2 ? atoi(argv[1]) : 480;
    const int height = argc > 2 ? atoi(argv[2]) : 640;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window *window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_RESIZABLE);
    if (!window) return 1;
    fill_all(window);
    int shade = kKey & 0xFF;
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) break;
        if (e.type == SDL_KEYDOWN) {
            shade ^= 0xFF;
            fill_key(window, shade);
        }
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED))
            fill_all(window);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
