/*
 * Lays out, draws and runs the pop-up menu. The caller sizes the box with measure_popup, then
 * open_menu_popup creates the window, reports it, shows it and moves the focus to it. From then on
 * taps and keys arrive in MenuPopup::handle, which turns them into an item index and ends in close
 * or choose. Measuring, drawing and hit-testing rest on the same row heights and the same
 * separator test, so a change to one must be made to all.
 */
#include "device/shell/popup_menu.h"

#include <algorithm>
#include <string>
#include <utility>

#include "device/core/rect.h"
#include "device/gdi/gdi.h"
#include "device/user/user.h"

namespace device::shell::detail {
namespace {

constexpr COLORREF kMenuBorder = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kMenuBack = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kMenuText = RGB(0x00, 0x00, 0x00);
// Serves both the separator lines and the text of items that cannot be chosen.
constexpr COLORREF kMenuGrey = RGB(0x90, 0x90, 0x90);
constexpr COLORREF kMenuHot = RGB(0x1C, 0x3F, 0x94);
constexpr COLORREF kMenuHotText = RGB(0xFF, 0xFF, 0xFF);

int item_height_at(int scale) { return 24 * scale; }
int separator_height_at(int scale) { return 8 * scale; }

// An item with no text but with a command or the pop-up flag is not a separator: it keeps a
// full-height row.
bool is_separator(const user::MenuItem& item) {
    return item.text.empty() && item.command == 0 && !(item.flags & user::MENU_FLAG_POPUP);
}

// Taps, arrow keys, letter keys and the grey text colour all follow this one test. Items that
// would open a submenu fail it too, so they are drawn grey.
bool is_choosable(const user::MenuItem& item) {
    return !is_separator(item) && !(item.flags & user::MENU_FLAG_POPUP) &&
           !(item.flags & (user::MENU_FLAG_GRAYED | user::MENU_FLAG_DISABLED));
}

class MenuPopup : public ShellWindow {
public:
    MenuPopup(std::weak_ptr<PopupHolder> bar, HWND target, std::vector<user::MenuItem> items, RECT box, int scale)
        : bar_(std::move(bar)), target_(target), items_(std::move(items)), box_(box), item_height_(item_height_at(scale)),
          separator_height_(separator_height_at(scale)), scale_(scale) {}

    void set_previous_focus(HWND focus) { previous_focus_ = focus; }

    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            // Claims the background as erased, so that nothing is painted over the screen outside
            // the menu box.
            case WM_ERASEBKGND: return 1;
            case WM_PAINT: paint(window); return 0;
            case WM_LBUTTONDOWN: {
                const POINT p = point_of(lParam);
                // The press is remembered because the release decides: pressing one item and
                // letting go on another chooses nothing and leaves the menu open.
                down_outside_ = !contains(box_, p);
                down_item_ = item_at(p);
                set_hot(window, down_item_);
                return 0;
            }
            case WM_MOUSEMOVE:
                // The highlight follows a drag and goes out (-1) off the choosable items.
                // down_item_ stays, so sliding back to the pressed item and releasing there still
                // chooses it.
                if (wParam & MK_LBUTTON) set_hot(window, item_at(point_of(lParam)));
                return 0;
            case WM_LBUTTONUP: {
                const POINT p = point_of(lParam);
                const int item = item_at(p);
                // Both ends of the tap must be outside. A release whose press came before the
                // pop-up opened finds down_outside_ false and down_item_ -1, and so does nothing.
                const bool outside = down_outside_ && !contains(box_, p);
                const int down = down_item_;
                // Reset before close or choose, which can destroy the window.
                down_item_ = -1;
                down_outside_ = false;
                if (outside)
                    close(window);
                else if (item >= 0 && item == down)
                    choose(window, item);
                return 0;
            }
            case WM_KEYDOWN:
                switch (static_cast<int>(wParam)) {
                    // Arrows act on the press and are not put in held_, so their releases are
                    // ignored below.
                    case VK_UP: step(window, -1); break;
                    case VK_DOWN: step(window, +1); break;
                    default: held_.push_back(static_cast<int>(wParam)); break;
                }
                return 0;
            case WM_KEYUP: {
                // On the release, as the key-down was seen here: a release
                // must not fall through to the window that gets the focus
                // back (the input box acts on Enter's release).
                const int key = static_cast<int>(wParam);
                const auto it = std::find(held_.begin(), held_.end(), key);
                // The press went to another window, for example the key that opened this menu; its
                // release must not choose or close anything.
                if (it == held_.end()) return 0;
                held_.erase(it);
                if (key == VK_RETURN) {
                    if (hot_ >= 0)
                        choose(window, hot_);
                    else
                        close(window);
                } else if (key == VK_ESCAPE || key == VK_F1 || key == VK_F2) {
                    close(window);
                } else if (const int item = item_for_key(key); item >= 0) {
                    choose(window, item);
                }
                return 0;
            }
            case WM_DESTROY:
                // The earlier focus window may have been destroyed while the menu was open, hence
                // the IsWindow test.
                if (previous_focus_ && IsWindow(previous_focus_)) SetFocus(previous_focus_);
                if (auto bar = bar_.lock()) bar->popup_gone(window);
                return 0;
            default: return DefWindowProcW(window, message, wParam, lParam);
        }
    }

private:
    // Adds up the rows above `index`, which must be a valid index. With scale 2, box top 100 and
    // rows item, separator, item, the third starts at 100 + 2 + 48 + 16 = 166 and ends at 214.
    RECT item_rect(std::size_t index) const {
        LONG top = box_.top + scale_;
        for (std::size_t i = 0; i < index; ++i) top += is_separator(items_[i]) ? separator_height_ : item_height_;
        const LONG height = is_separator(items_[index]) ? separator_height_ : item_height_;
        return RECT{box_.left + scale_, top, box_.right - scale_, top + height};
    }

    // The first choosable item whose underlined letter ("&Help": H) is the
    // key's, without regard to case; -1 when none is.
    int item_for_key(int key) const {
        // Virtual key codes of letters and digits equal their upper-case ASCII codes, which is why
        // the item's letter is raised to upper case before comparing.
        if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) return -1;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!is_choosable(items_[i])) continue;
            char16_t letter = underlined_letter(items_[i].text);
            if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
            if (letter == key) return static_cast<int>(i);
        }
        return -1;
    }

    static char16_t underlined_letter(const std::u16string& text) {
        // Written as i + 1 < size so that empty text does not wrap below zero and a trailing "&"
        // is never read past. "A&&B &Copy" skips the pair and gives C.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != u'&') continue;
            if (text[i + 1] != u'&') return text[i + 1];
            ++i;  // "&&" is a plain "&"
        }
        return 0;
    }

    int item_at(POINT p) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (contains(item_rect(i), p) && is_choosable(items_[i])) return static_cast<int>(i);
        return -1;
    }

    void set_hot(HWND window, int item) {
        if (item == hot_) return;
        hot_ = item;
        InvalidateRect(window, &box_, FALSE);
    }

    // Moves to the next choosable item, wrapping round: with 4 items, up from 0 gives (0 - 1 + 4)
    // % 4 = 3. With no highlight, down starts at the first item and up at the last. At most n
    // tries, so a menu with nothing choosable keeps its state, and an empty one never reaches the
    // modulo.
    void step(HWND window, int direction) {
        const int n = static_cast<int>(items_.size());
        int i = hot_;
        for (int tries = 0; tries < n; ++tries) {
            i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
            if (is_choosable(items_[static_cast<std::size_t>(i)])) {
                set_hot(window, i);
                return;
            }
        }
    }

    // Goes through the holder while it lives, so that it takes part in the closing; otherwise the
    // window destroys itself.
    void close(HWND window) {
        if (auto bar = bar_.lock())
            bar->close_popup();
        else
            DestroyWindow(window);
    }

    // Command and target are copied first, so nothing is read from the object after close. The
    // target is tested only afterwards, as closing may have ended it. SendMessageW returns once
    // the target has handled the command.
    void choose(HWND window, int item) {
        const WORD command = items_[static_cast<std::size_t>(item)].command;
        HWND target = target_;
        close(window);
        if (IsWindow(target)) SendMessageW(target, WM_COMMAND, command, 0);
    }

    void paint(HWND window) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // The whole box gets the border colour, then the inside is covered, which leaves a frame
        // `scale` pixels thick.
        fill(dc, box_, kMenuBorder);
        fill(dc, RECT{box_.left + scale_, box_.top + scale_, box_.right - scale_, box_.bottom - scale_}, kMenuBack);
        HFONT font = make_font(12 * scale_, false);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const RECT r = item_rect(i);
            const user::MenuItem& item = items_[i];
            if (is_separator(item)) {
                const LONG y = (r.top + r.bottom) / 2;
                fill(dc, RECT{r.left + 4 * scale_, y, r.right - 4 * scale_, y + scale_}, kMenuGrey);
                continue;
            }
            const bool hot = static_cast<int>(i) == hot_;
            if (hot) fill(dc, r, kMenuHot);
            const COLORREF colour = !is_choosable(item) ? kMenuGrey : hot ? kMenuHotText : kMenuText;
            RECT text = r;
            text.left += 8 * scale_;
            text.right -= 8 * scale_;
            // "&" marks the item's key: DrawTextW underlines the letter after it.
            draw_text(dc, item.text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, colour, font);
        }
        // draw_text puts the previous font back after each item, so the font is no longer selected
        // when it is deleted.
        DeleteObject(font);
        EndPaint(window, &ps);
    }

    // Weak, so that an open menu does not keep its holder alive.
    std::weak_ptr<PopupHolder> bar_;
    HWND target_;
    std::vector<user::MenuItem> items_;
    RECT box_;
    int item_height_;
    int separator_height_;
    int scale_;
    HWND previous_focus_ = nullptr;
    // An index into items_, or -1 for none; set_hot is given only choosable items or -1.
    int hot_ = -1;
    int down_item_ = -1;
    bool down_outside_ = false;
    std::vector<int> held_;  // keys pressed while the pop-up had the focus
};

}  // namespace

// `widest` is bare text: paint takes 9 * scale off each side for border and padding, so the box
// must be 18 * scale wider, 36 pixels at scale 2. Height for three items and a separator at scale
// 2 is 4 + 3 * 48 + 16 = 164.
PopupSize measure_popup(const std::vector<user::MenuItem>& items, int scale) {
    PopupSize size;
    HDC dc = GetDC(nullptr);
    HFONT font = make_font(12 * scale, false);
    HGDIOBJ previous = SelectObject(dc, font);
    size.height = 2 * scale;
    for (const user::MenuItem& item : items) {
        size.height += is_separator(item) ? separator_height_at(scale) : item_height_at(scale);
        if (item.text.empty()) continue;
        RECT r{0, 0, 0, 0};
        // DT_CALCRECT only measures. The font and the "&" handling must match those in paint, or
        // the widths will not fit.
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
        size.widest = std::max(size.widest, r.right - r.left);
    }
    if (previous) SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return size;
}

void open_menu_popup(State& state, std::weak_ptr<PopupHolder> holder, HWND target, std::vector<user::MenuItem> items,
                     RECT box, int scale, HWND owner, const std::function<void(HWND)>& created) {
    const BarMetrics m = bar_metrics();
    auto popup = std::make_shared<MenuPopup>(std::move(holder), target, std::move(items), box, scale);
    HWND window = create_shell_window(state, popup, WS_POPUP, RECT{0, 0, m.screen_width, m.screen_height}, owner);
    if (!window) return;
    created(window);
    ShowWindow(window, SW_SHOWNA);
    // SetFocus returns the window that had the focus, which WM_DESTROY later gives it back to.
    popup->set_previous_focus(SetFocus(window));
}

}  // namespace device::shell::detail
