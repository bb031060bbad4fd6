// Reads an X window dump (xwd) of the chat window at a zoom, writes it as a
// PNG and checks what the end-to-end test asks of it:
//
//   window_shot_check CHECK SHOT.xwd OUT.png ZOOM [WxH]
//       With WxH, the window shows a screen of W x H at the zoom, centred
//       (the odd pixel right and below), and every pixel around it is the
//       plain black border; every check below is made on that screen. Without
//       it the screen fills the window.
//
//   window_shot_check layout SHOT.xwd OUT.png ZOOM
//       every device pixel is ZOOM x ZOOM desktop pixels of one colour (the
//       zoom is pixel-sharp); the navigation bar across the top and the
//       soft-key bar across the bottom are equally high; the input box lies
//       wholly between them, its borders whole across the screen, its text
//       clear of the border rows; nothing dark between the box and the bar.
//   window_shot_check keys SHOT.xwd OUT.png ZOOM
//       exit 0 when the soft keys' texts are drawn white (usable), 1 when not.
//   window_shot_check ok SHOT.xwd OUT.png ZOOM
//       exit 0 when the navigation bar shows the "ok" button at its right end.
//   window_shot_check about SHOT.xwd OUT.png ZOOM
//       exit 0 when the about box is open and full screen: the "ok" button in
//       the navigation bar, and white wherever the box draws neither its
//       picture (the top of it, centred) nor its text (a band near the top)
//       down to the soft-key bar, which shows no keys.
//
// Prints one line of what it found. Exit 2 for a bad command line or dump.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/demo/xwd.h"

namespace {

constexpr std::uint32_t kNavigationBlue = 0x1C3F94;
constexpr std::uint32_t kBarColour = 0x212121;
constexpr std::uint32_t kBarEdge = 0x5A5A5A;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

bool dark(std::uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x70; }

// The device's screen in a zoomed dump: one pixel per zoom × zoom block,
// from the window's (left, top).
struct Screen {
    const device::xwd::Image& image;
    int zoom;
    int width;
    int height;
    int left = 0;
    int top = 0;
    std::uint32_t at(int x, int y) const { return image.at(left + x * zoom, top + y * zoom); }
};

// Every block of zoom × zoom desktop pixels holds one colour.
bool pixel_sharp(const Screen& s) {
    for (int y = 0; y < s.height * s.zoom; ++y)
        for (int x = 0; x < s.width * s.zoom; ++x)
            if (s.image.at(s.left + x, s.top + y) != s.image.at(s.left + x - x % s.zoom, s.top + y - y % s.zoom)) {
                std::printf("not pixel-sharp at (%d, %d); ", x, y);
                return false;
            }
    return true;
}

// Everything of the window outside the screen is the black border.
bool plain_border(const Screen& s) {
    const int right = s.left + s.width * s.zoom;
    const int bottom = s.top + s.height * s.zoom;
    for (int y = 0; y < s.image.height; ++y)
        for (int x = 0; x < s.image.width; ++x) {
            if (x >= s.left && x < right && y >= s.top && y < bottom) continue;
            if (s.image.at(x, y) != kBlack) {
                std::printf("the border is not plain at (%d, %d): %06X\n", x, y, s.image.at(x, y));
                return false;
            }
        }
    return true;
}

int navigation_bar_height(const Screen& s) {
    int y = 0;
    // The right end: the title's text lies at the left.
    while (y < s.height && s.at(s.width - 1, y) == kNavigationBlue) ++y;
    return y;
}

int soft_key_bar_top(const Screen& s) {
    int y = s.height;
    while (y > 0 && (s.at(1, y - 1) == kBarColour || s.at(1, y - 1) == kBarEdge)) --y;
    return y;
}

int check_layout(const Screen& s) {
    bool ok = pixel_sharp(s);
    const int nav = navigation_bar_height(s);
    const int bar_top = soft_key_bar_top(s);
    const int bar = s.height - bar_top;
    const int factor = nav / 26;
    std::printf("screen %dx%d zoom %d: navigation bar %d, soft-key bar %d", s.width, s.height, s.zoom, nav, bar);
    if (nav == 0 || nav % 26 != 0 || bar != nav) {
        std::printf("; the bars are not 26 pixels times one scale\n");
        return 1;
    }
    // The box's left border runs down the column one scale in from the left.
    const int column = factor;
    int y = bar_top - 1;
    while (y >= nav && s.at(column, y) != kBlack) --y;
    const int box_bottom = y + 1;
    while (y >= nav && s.at(column, y) == kBlack) --y;
    const int box_top = y + 1;
    std::printf(", input box rows %d to %d", box_top, box_bottom);
    if (box_bottom <= box_top || box_top <= nav || box_bottom > bar_top) {
        std::printf("; no input box between the bars\n");
        return 1;
    }
    if (box_bottom - box_top != 20 * factor) {
        std::printf("; the box is %d high, not %d", box_bottom - box_top, 20 * factor);
        ok = false;
    }
    for (int x = column; x < s.width - column; ++x) {
        if (s.at(x, box_top) != kBlack || s.at(x, box_bottom - 1) != kBlack) {
            std::printf("; the box's border is broken at x %d", x);
            ok = false;
            break;
        }
    }
    // The text inside: clear of the rows next to the border.
    for (int x = column + 1; x < s.width - column - 1; ++x) {
        if (dark(s.at(x, box_top + 1)) || dark(s.at(x, box_bottom - 2))) {
            std::printf("; the box's text reaches its border at x %d", x);
            ok = false;
            break;
        }
    }
    for (int row = box_bottom; row < bar_top; ++row)
        for (int x = 0; x < s.width; ++x)
            if (dark(s.at(x, row))) {
                std::printf("; something dark between the box and the soft keys at (%d, %d)", x, row);
                ok = false;
                row = bar_top;
                break;
            }
    std::printf(ok ? "; sound\n" : "\n");
    return ok ? 0 : 1;
}

int count_white(const Screen& s, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += s.at(x, y) == kWhite;
    return n;
}

bool ok_button_shown(const Screen& s, int nav) {
    const int white = count_white(s, s.width - 36 * std::max(1, nav / 26), 0, s.width, std::max(nav, 1));
    std::printf("navigation bar's right end: %d white pixels", white);
    return white > 0;
}

int check_about(const Screen& s) {
    const int nav = navigation_bar_height(s);
    bool ok = ok_button_shown(s, nav);
    const int factor = std::max(1, nav / 26);
    const int bar_top = soft_key_bar_top(s);
    const int picture_left = (s.width - 240 * factor) / 2;
    const int picture_right = picture_left + 240 * factor;
    const int picture_bottom = nav + 240 * factor;
    const int text_top = nav + 10 * factor;
    const int text_bottom = nav + 100 * factor;
    for (int y = nav; y < bar_top && ok; ++y) {
        const bool text_band = y >= text_top && y < text_bottom;
        for (int x = 0; x < s.width; ++x) {
            const bool picture = y < picture_bottom && x >= picture_left && x < picture_right;
            if (picture || text_band) continue;
            if (s.at(x, y) != kWhite) {
                std::printf("; not white at (%d, %d) but %06X", x, y, s.at(x, y));
                ok = false;
                break;
            }
        }
    }
    const int keys = count_white(s, 0, bar_top, s.width, s.height);
    if (keys > 0) {
        std::printf("; the soft-key bar shows %d white pixels", keys);
        ok = false;
    }
    std::printf(ok ? "; the about box fills the screen\n" : "\n");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: window_shot_check layout|keys|ok|about SHOT.xwd OUT.png ZOOM [WxH]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const auto image = device::xwd::read(argv[2]);
    const int zoom = std::atoi(argv[4]);
    if (!image || zoom < 1) {
        std::fprintf(stderr, "window_shot_check: cannot read %s (32-bit ZPixmap expected)\n", argv[2]);
        return 2;
    }
    if (!device::xwd::write_png(*image, argv[3])) {
        std::fprintf(stderr, "window_shot_check: cannot write %s\n", argv[3]);
        return 2;
    }
    Screen s{*image, zoom, image->width / zoom, image->height / zoom};
    if (argc == 6) {
        int w = 0, h = 0;
        char tail = 0;
        if (std::sscanf(argv[5], "%dx%d%c", &w, &h, &tail) != 2 || w * zoom > image->width || h * zoom > image->height) {
            std::printf("the window (%dx%d) cannot hold a %s screen at zoom %d\n", image->width, image->height, argv[5],
                        zoom);
            return 1;
        }
        s.width = w;
        s.height = h;
        s.left = (image->width - w * zoom) / 2;
        s.top = (image->height - h * zoom) / 2;
        std::printf("border %d left, %d above; ", s.left, s.top);
        if (!plain_border(s)) return 1;
    }
    if (s.width < 8 || s.height < 8) {
        std::fprintf(stderr, "window_shot_check: the dump is too small\n");
        return 2;
    }
    if (mode == "layout") return check_layout(s);
    const int nav = navigation_bar_height(s);
    if (mode == "keys") {
        const int white = count_white(s, 0, soft_key_bar_top(s), s.width, s.height);
        std::printf("soft keys: %d white pixels\n", white);
        return white > 0 ? 0 : 1;
    }
    if (mode == "ok") {
        // The button's outline, white, in the bar's right end.
        const bool shown = ok_button_shown(s, nav);
        std::printf("\n");
        return shown ? 0 : 1;
    }
    if (mode == "about") return check_about(s);
    std::fprintf(stderr, "window_shot_check: unknown check %s\n", mode.c_str());
    return 2;
}
