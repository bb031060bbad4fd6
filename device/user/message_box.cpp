// The modal message box: a box window with a text child and an OK button
// child, and the modal loop that runs them.
#include "device/user/modal.h"
#include "device/user/message_box.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "device/core/utf.h"

#include "device/gdi/gdi.h"
#include "device/user/dialog.h"
#include "device/user/edit_control.h"
#include "device/user/window_system.h"

namespace {

constexpr char16_t kBoxClass[] = u"Device.MessageBox";
constexpr char16_t kTextClass[] = u"Device.MessageText";
constexpr char16_t kButtonClass[] = u"Device.MessageButton";
constexpr int kTextId = 0xFFFF;

// Lengths at 96 dpi.
constexpr int kPad = 6;
constexpr int kCaptionHeight = 22;
constexpr int kCaptionFont = 13;
constexpr int kIconSize = 32;
constexpr int kIconFont = 22;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 22;

constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRule = RGB(0x1C, 0x3F, 0x94);

struct Layout {
    int height = 0;
    int caption_height = 0;
    RECT icon{};
    RECT text{};
    RECT button{};
};

struct BoxState {
    UINT icon = 0;  // the MB_ICON* bits
    std::u16string text;
    Layout layout;
    HWND text_window = nullptr;
    HWND button = nullptr;
    WPARAM pressed_key = 0;  // Enter or Escape pressed while the box was open
    bool done = false;
    int result = 0;
};

void fill(HDC dc, const RECT& r, COLORREF colour) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void frame(HDC dc, const RECT& r, COLORREF colour) {
    fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, colour);
    fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
    fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
    fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

// A font selected into a context for as long as the object lives; the font
// is the object's.
class SelectedFont {
public:
    SelectedFont(HDC dc, HFONT font) : dc_(dc), font_(font), previous_(font ? SelectObject(dc, font) : nullptr) {}
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;
    ~SelectedFont() {
        if (previous_) SelectObject(dc_, previous_);
        if (font_) DeleteObject(font_);
    }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ previous_;
};

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

int width_of(HDC dc, std::u16string_view text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
}

// The edit control's breaking, for the box's text in the font selected into
// `dc`: a word wider than a line of `width` pixels (a path has no spaces) is
// cut where the line is full, after its last "/" or "-" that fits, else after
// its last character that fits, so that it wraps instead of running past the
// box's edge. Shorter words are left to the word breaking of DrawText.
std::u16string break_long_words(HDC dc, const std::u16string& text, int width) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !is_blank(text[end])) ++end;
        std::u16string_view word(text.data() + i, end - i);
        while (word.size() > 1 && width_of(dc, word) > width) {
            std::size_t fits = 1;  // a line holds one character at least
            while (fits < word.size() && width_of(dc, word.substr(0, fits + 1)) <= width) ++fits;
            std::size_t cut = fits;
            for (std::size_t k = fits; k > 1; --k)
                if (word[k - 1] == u'/' || word[k - 1] == u'-') {
                    cut = k;
                    break;
                }
            out += word.substr(0, cut);
            out += u'\n';
            word.remove_prefix(cut);
        }
        out += word;
        i = end;
    }
    return out;
}

// DrawTextW of the box's text into `area`, long words broken to its width.
void draw_box_text(HDC dc, const std::u16string& text, RECT& area, UINT format) {
    const std::u16string fitted = break_long_words(dc, text, static_cast<int>(area.right - area.left));
    DrawTextW(dc, fitted.c_str(), static_cast<int>(fitted.size()), &area, format);
}

int text_height(const std::u16string& text, int width) {
    if (text.empty() || width <= 0) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 0;
    int height = 0;
    {
        SelectedFont font(dc, device::user::create_system_font());
        RECT r{0, 0, width, 0};
        draw_box_text(dc, text, r, kTextFormat | DT_CALCRECT);
        height = static_cast<int>(r.bottom - r.top);
    }
    DeleteDC(dc);
    return height;
}

Layout lay_out(int width, int room, const std::u16string& text, bool icon) {
    const int s = device::user::screen_scale();
    const int pad = kPad * s;
    Layout l;
    l.caption_height = kCaptionHeight * s;
    const int top = l.caption_height + pad;
    int text_left = pad;
    int content = 0;
    if (icon) {
        l.icon = RECT{pad, top, pad + kIconSize * s, top + kIconSize * s};
        text_left = static_cast<int>(l.icon.right) + pad;
        content = kIconSize * s;
    }
    const int text_right = width - pad;
    content = std::max(content, text_height(text, text_right - text_left));
    const int button_h = kButtonHeight * s;
    const int button_w = kButtonWidth * s;
    // A text taller than the screen is cut; the button always shows.
    l.height = std::min(top + content + pad + button_h + pad, room);
    const int button_top = l.height - pad - button_h;
    l.text = RECT{text_left, top, text_right, std::max(top, button_top - pad)};
    l.button = RECT{(width - button_w) / 2, button_top, (width - button_w) / 2 + button_w, button_top + button_h};
    return l;
}

// Rows of a shape filled one span at a time: `half_width(row)` gives the
// span's half width around the centre column.
template <typename HalfWidth>
void fill_spans(HDC dc, const RECT& box, COLORREF colour, HalfWidth half_width) {
    const LONG centre2 = box.left + box.right;  // twice the centre column
    for (LONG y = box.top; y < box.bottom; ++y) {
        const double half = half_width(static_cast<double>(y - box.top) + 0.5);
        if (half <= 0) continue;
        const LONG left = static_cast<LONG>(std::lround(centre2 / 2.0 - half));
        const LONG right = static_cast<LONG>(std::lround(centre2 / 2.0 + half));
        fill(dc, RECT{left, y, right, y + 1}, colour);
    }
}

void paint_icon(HDC dc, UINT icon, const RECT& r) {
    const double size = static_cast<double>(r.bottom - r.top);
    const double radius = size / 2;
    auto circle = [radius](double y) {
        const double d = y - radius;
        return d * d < radius * radius ? std::sqrt(radius * radius - d * d) : 0.0;
    };
    const char16_t* glyph = u"i";
    COLORREF ink = kWhite;
    switch (icon) {
        case MB_ICONERROR:
            fill_spans(dc, r, RGB(0xC8, 0x10, 0x10), circle);
            glyph = u"X";
            break;
        case MB_ICONWARNING:
            // Apex at the top, as wide as the icon at the bottom.
            fill_spans(dc, r, RGB(0xF0, 0xC0, 0x00), [](double y) { return y / 2; });
            glyph = u"!";
            ink = kBlack;
            break;
        case MB_ICONQUESTION:
            fill_spans(dc, r, RGB(0x1C, 0x3F, 0x94), circle);
            glyph = u"?";
            break;
        default:
            fill_spans(dc, r, RGB(0x1C, 0x3F, 0x94), circle);
            break;
    }
    SelectedFont font(dc, device::user::create_system_font(kIconFont, FW_BOLD));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    RECT area = r;
    // The triangle's ink sits low, where it is wide.
    if (icon == MB_ICONWARNING) area.top += (r.bottom - r.top) / 6;
    DrawTextW(dc, glyph, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

BoxState* state_of(HWND box) { return reinterpret_cast<BoxState*>(GetWindowLongW(box, GWL_USERDATA)); }

void finish(HWND box, int result) {
    BoxState* state = state_of(box);
    if (!state || state->done) return;
    state->done = true;
    state->result = result;
}

void paint_box(HWND box, const BoxState& state) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(box, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(box, &client);
    fill(dc, client, kWhite);
    const int pad = kPad * device::user::screen_scale();
    {
        char16_t caption[256] = {};
        GetWindowTextW(box, caption, 256);
        SelectedFont font(dc, device::user::create_system_font(kCaptionFont, FW_BOLD));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kBlack);
        RECT area{pad, 0, client.right - pad, state.layout.caption_height - 1};
        DrawTextW(dc, caption, -1, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    fill(dc, RECT{pad, state.layout.caption_height - 1, client.right - pad, state.layout.caption_height}, kRule);
    if (state.icon) paint_icon(dc, state.icon, state.layout.icon);
    frame(dc, client, kBlack);
    EndPaint(box, &ps);
}

// The box across the screen below the navigation bar, as high as its text
// needs on a screen of that width.
Layout lay_out_on_screen(const BoxState& state) {
    auto* system = device::user::WindowSystem::current();
    const auto screen = system->screen_size();
    return lay_out(screen.width, screen.height - system->navigation_bar_height(), state.text, state.icon != 0);
}

void move_to(HWND window, const RECT& r) {
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// The screen changed size (turned, or the desktop window resized): the box
// takes the new width and lays its text and button out again.
void fit_to_screen(HWND box, BoxState& state) {
    state.layout = lay_out_on_screen(state);
    auto* system = device::user::WindowSystem::current();
    const int top = system->navigation_bar_height();
    move_to(box, RECT{0, top, system->screen_size().width, top + state.layout.height});
    if (state.text_window) move_to(state.text_window, state.layout.text);
    if (state.button) move_to(state.button, state.layout.button);
    InvalidateRect(box, nullptr, TRUE);
}

LRESULT BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongW(box, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            return 0;
        }
        case WM_KEYDOWN:
            if (BoxState* state = state_of(box); state && (wParam == VK_RETURN || wParam == VK_ESCAPE))
                state->pressed_key = wParam;
            return 0;
        case WM_KEYUP:
            if (BoxState* state = state_of(box); state && state->pressed_key && wParam == state->pressed_key)
                finish(box, IDOK);
            return 0;
        case WM_CHAR: return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) finish(box, IDOK);
            return 0;
        case WM_CLOSE: finish(box, IDOK); return 0;  // the loop destroys the box
        case WM_SETTINGCHANGE:
            if (BoxState* state = state_of(box)) fit_to_screen(box, *state);
            return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            if (BoxState* state = state_of(box)) {
                paint_box(box, *state);
                return 0;
            }
            break;
        default: break;
    }
    return DefWindowProcW(box, message, wParam, lParam);
}

LRESULT TextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return 0;
    RECT client{};
    GetClientRect(window, &client);
    fill(dc, client, kWhite);
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(window, text.data(), length + 1);
    {
        SelectedFont font(dc, device::user::create_system_font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kBlack);
        text.resize(static_cast<std::size_t>(length));
        if (length > 0) draw_box_text(dc, text, client, kTextFormat);
    }
    EndPaint(window, &ps);
    return 0;
}

// The button keeps "pressed" in its user data: it is the device's own class.
LRESULT ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
            SetWindowLongW(button, GWL_USERDATA, 1);
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            if (!GetWindowLongW(button, GWL_USERDATA)) return 0;
            SetWindowLongW(button, GWL_USERDATA, 0);
            InvalidateRect(button, nullptr, FALSE);
            RECT client{};
            GetClientRect(button, &client);
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Lifting the stylus off the button cancels the press.
            if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom)
                SendMessageW(GetParent(button), WM_COMMAND, static_cast<WPARAM>(GetWindowLongW(button, GWL_ID)),
                             reinterpret_cast<LPARAM>(button));
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(button, &ps);
            if (!dc) return 0;
            const bool pressed = GetWindowLongW(button, GWL_USERDATA) != 0;
            RECT client{};
            GetClientRect(button, &client);
            fill(dc, client, pressed ? kBlack : kWhite);
            frame(dc, client, kBlack);
            char16_t label[32] = {};
            GetWindowTextW(button, label, 32);
            {
                SelectedFont font(dc, device::user::create_system_font());
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, pressed ? kWhite : kBlack);
                DrawTextW(dc, label, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            }
            EndPaint(button, &ps);
            return 0;
        }
        default: return DefWindowProcW(button, message, wParam, lParam);
    }
}

void register_classes() {
    // The classes live in the window system, which a test may have made anew:
    // registering again where they exist fails harmlessly.
    for (auto [name, proc] : {std::pair{kBoxClass, &BoxProc}, std::pair{kTextClass, &TextProc},
                              std::pair{kButtonClass, &ButtonProc}}) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = name;
        RegisterClassW(&wc);
    }
}

HWND child(HWND box, LPCWSTR class_name, LPCWSTR text, const RECT& r, int id) {
    return CreateWindowExW(0, class_name, text, WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, box, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr,
                           nullptr);
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    auto* system = device::user::WindowSystem::current();
    if (!system) return 0;
    if (!system->screen_seen()) {
        // Nobody can read the box or tap its OK: the text goes where the
        // desktop session keeps a program's output, and the box is answered.
        std::fprintf(stderr, "%s: %s\n", device::utf16_to_utf8(caption ? caption : u"Error").c_str(),
                     device::utf16_to_utf8(text ? text : u"").c_str());
        return IDOK;
    }
    register_classes();

    BoxState state;
    state.icon = type & MB_ICONMASK;
    state.text = text ? text : u"";
    state.layout = lay_out_on_screen(state);

    // The box is the owner's top-level window's, which stays disabled while
    // it is open, so that nothing inside it takes the focus from the box.
    HWND top = IsWindow(owner) ? owner : nullptr;
    while (top && (GetWindowLongW(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
    HWND previous_focus = GetFocus();
    HWND box = CreateWindowExW(0, kBoxClass, caption ? caption : u"Error", WS_POPUP, 0,
                               system->navigation_bar_height(), system->screen_size().width, state.layout.height, top,
                               nullptr, nullptr, &state);
    if (!box) return 0;
    state.text_window = child(box, kTextClass, state.text.c_str(), state.layout.text, kTextId);
    state.button = child(box, kButtonClass, u"OK", state.layout.button, IDOK);
    ShowWindow(box, SW_SHOW);
    SetFocus(box);
    const bool owner_was_enabled = top && IsWindowEnabled(top);
    if (owner_was_enabled) EnableWindow(top, FALSE);

    const std::optional<int> quit =
        device::user::run_modal_loop(box, [&] { return state.done; }, [](const MSG&) { return false; });

    // The owner first, so that it can take the foreground and the focus back
    // when the box goes.
    if (owner_was_enabled && IsWindow(top)) EnableWindow(top, TRUE);
    if (IsWindow(box)) DestroyWindow(box);
    if (IsWindow(previous_focus)) SetFocus(previous_focus);
    if (quit) {
        PostQuitMessage(*quit);
        return 0;
    }
    return state.done ? state.result : 0;
}
