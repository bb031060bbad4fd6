// The soft-key menu bar and its pop-up menus.
//
// A bar is normally a top-level window owned by its parent, across the
// bottom of the screen. A parent that itself covers those rows (a window
// placed by default reaches the screen's bottom) gets the bar as a child
// instead: the window system raises a window that becomes foreground above
// everything, its owned windows included, and a bar under its own parent
// would never show.
//
// An open pop-up is a top-level window over the whole screen that draws only
// its menu box: taps outside the box reach it too and close it, and it holds
// the focus, for the keys, until it closes.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/core/rect.h"
#include "device/gdi/gdi.h"
#include "device/shell/shell.h"
#include "device/shell/shell_device.h"
#include "device/shell/shell_state.h"
#include "device/user/resources.h"
#include "device/user/user.h"

namespace device::shell::detail {
namespace {

constexpr WORD kStateEnabled = 0x04;
constexpr WORD kStyleDropDown = 0x08;
constexpr WORD kNoPopup = 0xFFFF;

constexpr COLORREF kBarColour = RGB(0x21, 0x21, 0x21);
constexpr COLORREF kBarEdge = RGB(0x5A, 0x5A, 0x5A);
constexpr COLORREF kKeyPressed = RGB(0x4A, 0x4A, 0x4A);
constexpr COLORREF kKeyText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kKeyDisabled = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kMenuBorder = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kMenuBack = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kMenuText = RGB(0x00, 0x00, 0x00);
constexpr COLORREF kMenuGrey = RGB(0x90, 0x90, 0x90);
constexpr COLORREF kMenuHot = RGB(0x1C, 0x3F, 0x94);
constexpr COLORREF kMenuHotText = RGB(0xFF, 0xFF, 0xFF);

POINT point_of(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

bool is_separator(const user::MenuItem& item) {
    return item.text.empty() && item.command == 0 && !(item.flags & user::MENU_FLAG_POPUP);
}

bool is_choosable(const user::MenuItem& item) {
    return !is_separator(item) && !(item.flags & user::MENU_FLAG_POPUP) &&
           !(item.flags & (user::MENU_FLAG_GRAYED | user::MENU_FLAG_DISABLED));
}

}  // namespace

struct Key {
    WORD command = 0;
    bool enabled = true;
    bool drop_down = false;
    std::u16string text;
    std::vector<user::MenuItem> popup;  // a drop-down key's items
};

class MenuBar : public ShellWindow, public std::enable_shared_from_this<MenuBar> {
public:
    MenuBar(HWND owner, std::vector<Key> keys, COLORREF colour, bool child)
        : owner_(owner), keys_(std::move(keys)), colour_(colour), child_(child) {}

    HWND owner() const { return owner_; }
    HWND window() const { return window_; }
    void set_window(HWND window) { window_ = window; }
    bool popup_open() const { return popup_ && IsWindow(popup_); }

    // The keys answer only while their window is in front: while a box it
    // owns (a message box, say) is, they would do nothing, and look so.
    bool keys_usable() const {
        HWND foreground = GetForegroundWindow();
        return foreground && foreground == top_level_of(owner_);
    }

    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The left (0) or right (1) soft key; false when the bar has no such key.
    bool press_soft_key(int which) {
        if (keys_.empty() || (which == 1 && keys_.size() < 2)) return false;
        const int index = which == 0 ? 0 : static_cast<int>(keys_.size()) - 1;
        if (!keys_[static_cast<std::size_t>(index)].enabled) return false;
        press(index);
        return true;
    }

    void place() {
        const RECT target = menu_bar_rect(bar_metrics());
        RECT r = target;
        if (child_) {
            RECT parent{};
            GetWindowRect(owner_, &parent);
            r = RECT{target.left - parent.left, target.top - parent.top, target.right - parent.left,
                     target.bottom - parent.top};
        }
        MoveWindow(window_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }

    void close_popup() {
        HWND popup = popup_;
        popup_ = nullptr;
        popup_key_ = -1;
        if (popup && IsWindow(popup)) DestroyWindow(popup);
        InvalidateRect(window_, nullptr, FALSE);
    }

    // The pop-up window tells the bar that it is gone.
    void popup_gone(HWND popup) {
        if (popup_ != popup) return;
        popup_ = nullptr;
        popup_key_ = -1;
        InvalidateRect(window_, nullptr, FALSE);
    }

private:
    std::vector<RECT> key_rects() const {
        RECT client{};
        GetClientRect(window_, &client);
        std::vector<RECT> out;
        // One or two keys: the two soft keys, each on its half of the bar.
        const LONG cells = keys_.size() <= 2 ? 2 : static_cast<LONG>(keys_.size());
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const LONG n = static_cast<LONG>(i);
            out.push_back(RECT{client.right * n / cells, 0, client.right * (n + 1) / cells, client.bottom});
        }
        return out;
    }

    int key_at(POINT p) const {
        const auto rects = key_rects();
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (contains(rects[i], p) && keys_[i].enabled) return static_cast<int>(i);
        return -1;
    }

    void paint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        RECT client{};
        GetClientRect(window_, &client);
        const int s = bar_metrics().scale;
        fill(dc, client, colour_);
        fill(dc, RECT{0, 0, client.right, s}, kBarEdge);
        const auto rects = key_rects();
        HFONT font = make_font(12 * s, true);
        const bool usable = keys_usable();
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            RECT r = rects[i];
            r.top = s;
            const int index = static_cast<int>(i);
            if (index == pressed_ || index == popup_key_) fill(dc, r, kKeyPressed);
            draw_text(dc, keys_[i].text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                      keys_[i].enabled && usable ? kKeyText : kKeyDisabled, font);
        }
        if (keys_.size() == 2) {
            const LONG x = client.right / 2;
            fill(dc, RECT{x, client.bottom / 4, x + s, client.bottom * 3 / 4}, kBarEdge);
        }
        DeleteObject(font);
        EndPaint(window_, &ps);
    }

    void press(int index);
    void open_popup(int index);

    HWND owner_;
    HWND window_ = nullptr;
    std::vector<Key> keys_;
    COLORREF colour_;
    bool child_;
    int pressed_ = -1;  // the key under a stylus that is down
    HWND popup_ = nullptr;
    int popup_key_ = -1;
};

namespace {

class MenuPopup : public ShellWindow {
public:
    MenuPopup(std::weak_ptr<MenuBar> bar, HWND target, std::vector<user::MenuItem> items, RECT box, int item_height,
              int separator_height, int scale)
        : bar_(std::move(bar)), target_(target), items_(std::move(items)), box_(box), item_height_(item_height),
          separator_height_(separator_height), scale_(scale) {}

    void set_previous_focus(HWND focus) { previous_focus_ = focus; }

    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_ERASEBKGND: return 1;
            case WM_PAINT: paint(window); return 0;
            case WM_LBUTTONDOWN: {
                const POINT p = point_of(lParam);
                down_outside_ = !contains(box_, p);
                down_item_ = item_at(p);
                set_hot(window, down_item_);
                return 0;
            }
            case WM_MOUSEMOVE:
                if (wParam & MK_LBUTTON) set_hot(window, item_at(point_of(lParam)));
                return 0;
            case WM_LBUTTONUP: {
                const POINT p = point_of(lParam);
                const int item = item_at(p);
                const bool outside = down_outside_ && !contains(box_, p);
                const int down = down_item_;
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
                if (previous_focus_ && IsWindow(previous_focus_)) SetFocus(previous_focus_);
                if (auto bar = bar_.lock()) bar->popup_gone(window);
                return 0;
            default: return DefWindowProcW(window, message, wParam, lParam);
        }
    }

private:
    RECT item_rect(std::size_t index) const {
        LONG top = box_.top + scale_;
        for (std::size_t i = 0; i < index; ++i) top += is_separator(items_[i]) ? separator_height_ : item_height_;
        const LONG height = is_separator(items_[index]) ? separator_height_ : item_height_;
        return RECT{box_.left + scale_, top, box_.right - scale_, top + height};
    }

    // The first choosable item whose underlined letter ("&Help": H) is the
    // key's, without regard to case; -1 when none is.
    int item_for_key(int key) const {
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

    void close(HWND window) {
        if (auto bar = bar_.lock())
            bar->close_popup();
        else
            DestroyWindow(window);
    }

    void choose(HWND window, int item) {
        const WORD command = items_[static_cast<std::size_t>(item)].command;
        HWND target = target_;
        close(window);
        if (IsWindow(target)) SendMessageW(target, WM_COMMAND, command, 0);
    }

    void paint(HWND window) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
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
        DeleteObject(font);
        EndPaint(window, &ps);
    }

    std::weak_ptr<MenuBar> bar_;
    HWND target_;
    std::vector<user::MenuItem> items_;
    RECT box_;
    int item_height_;
    int separator_height_;
    int scale_;
    HWND previous_focus_ = nullptr;
    int hot_ = -1;
    int down_item_ = -1;
    bool down_outside_ = false;
    std::vector<int> held_;  // keys pressed while the pop-up had the focus
};

}  // namespace

LRESULT MenuBar::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: paint(); return 0;
        case WM_LBUTTONDOWN: {
            const int key = key_at(point_of(lParam));
            if (key != pressed_) {
                pressed_ = key;
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            const int key = key_at(point_of(lParam));
            const int was = pressed_;
            pressed_ = -1;
            InvalidateRect(window, nullptr, FALSE);
            if (was >= 0 && key == was) press(key);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_F1) press_soft_key(0);
            if (wParam == VK_F2) press_soft_key(1);
            return 0;
        case WM_SETTINGCHANGE:
            close_popup();
            place();
            return 0;
        case WM_DESTROY:
            close_popup();
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

void MenuBar::press(int index) {
    // Sending the command may destroy the bar (Quit closes its owner).
    const std::shared_ptr<MenuBar> self = shared_from_this();
    const bool had_own_popup = popup_open() && popup_key_ == index;
    close_popup();
    if (had_own_popup) return;  // the key closes its own pop-up
    const Key& key = keys_[static_cast<std::size_t>(index)];
    if (IsWindow(owner_)) SendMessageW(owner_, WM_COMMAND, key.command, 0);
    if (IsWindow(window_) && key.drop_down && !key.popup.empty()) open_popup(index);
}

void MenuBar::open_popup(int index) {
    State* st = existing_state();
    if (!st) return;
    const Key& key = keys_[static_cast<std::size_t>(index)];
    const BarMetrics m = bar_metrics();
    const int s = m.scale;
    const int item_height = 24 * s;
    const int separator_height = 8 * s;

    // The box is as wide as the widest item, at least a third of the screen.
    LONG widest = 0;
    HDC dc = GetDC(nullptr);
    HFONT font = make_font(12 * s, false);
    HGDIOBJ previous = SelectObject(dc, font);
    LONG height = 2 * s;
    for (const user::MenuItem& item : key.popup) {
        height += is_separator(item) ? separator_height : item_height;
        if (item.text.empty()) continue;
        RECT r{0, 0, 0, 0};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
        widest = std::max(widest, r.right - r.left);
    }
    if (previous) SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    const LONG width = std::min<LONG>(m.screen_width, std::max<LONG>(m.screen_width / 3, widest + 18 * s));

    // Above the bar, on the side of its key: a key in the bar's right half
    // opens its pop-up leftwards from its right edge.
    const RECT key_rect = key_rects()[static_cast<std::size_t>(index)];
    RECT client{};
    GetClientRect(window_, &client);
    POINT key_left{key_rect.left, 0};
    POINT key_right{key_rect.right, 0};
    ClientToScreen(window_, &key_left);
    ClientToScreen(window_, &key_right);
    const LONG bottom = m.screen_height - m.menu_bar;
    const LONG top = std::max<LONG>(m.navigation_bar, bottom - height);
    LONG left = key_rect.left + key_rect.right >= client.right ? key_right.x - width : key_left.x;
    left = std::clamp<LONG>(left, 0, std::max<LONG>(0, m.screen_width - width));
    const RECT box{left, top, left + width, bottom};

    auto popup = std::make_shared<MenuPopup>(weak_from_this(), owner_, key.popup, box, item_height, separator_height, s);
    HWND window = create_shell_window(*st, popup, WS_POPUP, RECT{0, 0, m.screen_width, m.screen_height},
                                      top_level_of(owner_));
    if (!window) return;
    popup_ = window;
    popup_key_ = index;
    InvalidateRect(window_, nullptr, FALSE);
    ShowWindow(window, SW_SHOWNA);
    popup->set_previous_focus(SetFocus(window));
}

namespace {

struct Resource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

std::optional<Resource> find_resource(HINSTANCE module, WORD id, LPCWSTR type) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return std::nullopt;
    const void* data = LockResource(LoadResource(module, found));
    if (!data) return std::nullopt;
    return Resource{static_cast<const std::uint8_t*>(data), SizeofResource(module, found)};
}

std::u16string load_string(HINSTANCE module, WORD id) {
    LPCWSTR text = nullptr;
    const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::u16string(text, static_cast<std::size_t>(n)) : std::u16string();
}

// The keys of a menu-bar resource and the menu it names; nullopt when either
// is missing or malformed, or a key names a pop-up the menu does not have.
std::optional<std::vector<Key>> keys_from_menu_bar(HINSTANCE module, WORD id) {
    const auto data = find_resource(module, id, RT_RCDATA);
    if (!data) return std::nullopt;
    const auto bar = user::decode_menu_bar(data->bytes());
    if (!bar) return std::nullopt;
    std::optional<user::MenuTemplate> menu;
    if (const auto menu_data = find_resource(module, bar->menu_id, RT_MENU)) menu = user::decode_menu(menu_data->bytes());
    std::vector<Key> keys;
    for (const user::MenuBarButton& button : bar->buttons) {
        Key key;
        key.command = button.command;
        key.enabled = (button.state & kStateEnabled) != 0;
        key.drop_down = (button.style & kStyleDropDown) != 0;
        key.text = load_string(module, button.text_id);
        if (button.popup_index != kNoPopup) {
            if (!menu || button.popup_index >= menu->items.size()) return std::nullopt;
            const user::MenuItem& popup = menu->items[button.popup_index];
            if (!(popup.flags & user::MENU_FLAG_POPUP)) return std::nullopt;
            key.popup = popup.items;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

// SHCMBF_HMENU: the menu's own top-level items are the keys.
std::optional<std::vector<Key>> keys_from_menu(HINSTANCE module, WORD id) {
    const auto data = find_resource(module, id, RT_MENU);
    if (!data) return std::nullopt;
    const auto menu = user::decode_menu(data->bytes());
    if (!menu) return std::nullopt;
    std::vector<Key> keys;
    for (const user::MenuItem& item : menu->items) {
        Key key;
        key.command = item.command;
        key.enabled = !(item.flags & (user::MENU_FLAG_GRAYED | user::MENU_FLAG_DISABLED));
        key.drop_down = (item.flags & user::MENU_FLAG_POPUP) != 0;
        key.text = item.text;
        key.popup = item.items;
        keys.push_back(std::move(key));
    }
    return keys;
}

HWND create_bar(State& state, HWND owner, std::vector<Key> keys, COLORREF colour, bool hidden) {
    const RECT target = menu_bar_rect(bar_metrics());
    RECT parent{};
    GetWindowRect(owner, &parent);
    const bool child = target.left >= parent.left && target.top >= parent.top && target.right <= parent.right &&
                       target.bottom <= parent.bottom;
    RECT r = target;
    if (child)
        r = RECT{target.left - parent.left, target.top - parent.top, target.right - parent.left,
                 target.bottom - parent.top};
    auto bar = std::make_shared<MenuBar>(owner, std::move(keys), colour, child);
    HWND window = create_shell_window(state, bar, child ? WS_CHILD : WS_POPUP, r, owner);
    if (!window) return nullptr;
    bar->set_window(window);
    state.bars[window] = bar;
    if (!hidden) ShowWindow(window, SW_SHOWNA);
    return window;
}

}  // namespace

HWND create_empty_bar(State& state, HWND owner) { return create_bar(state, owner, {}, kBarColour, false); }

void repaint_bars_of(State& state, HWND owner) {
    for (const auto& [window, bar] : state.bars)
        if (bar->owner() == owner) InvalidateRect(window, nullptr, FALSE);
}

void place_bars_of(State& state, HWND owner) {
    std::vector<std::shared_ptr<MenuBar>> mine;
    for (const auto& [window, bar] : state.bars)
        if (bar->owner() == owner) mine.push_back(bar);
    for (const auto& bar : mine) {
        bar->close_popup();
        bar->place();
    }
}

}  // namespace device::shell::detail

namespace device::shell {

bool press_soft_key(int virtual_key) {
    if (virtual_key != VK_F1 && virtual_key != VK_F2) return false;
    detail::State* st = detail::existing_state();
    HWND foreground = GetForegroundWindow();
    if (!st || !foreground) return false;
    std::shared_ptr<detail::MenuBar> bar;
    for (const auto& [window, candidate] : st->bars)
        if (candidate->owner() == foreground && IsWindowVisible(window)) bar = candidate;
    if (!bar) return false;
    if (bar->popup_open()) {
        bar->close_popup();
        return true;
    }
    return bar->press_soft_key(virtual_key == VK_F1 ? 0 : 1);
}

}  // namespace device::shell

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    using namespace device::shell::detail;
    if (!info) return FALSE;
    info->hwndMB = nullptr;
    if (!IsWindow(info->hwndParent)) return FALSE;
    State* st = state();
    if (!st) return FALSE;
    std::vector<Key> keys;
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        const WORD id = static_cast<WORD>(info->nToolBarId);
        auto loaded = (info->dwFlags & SHCMBF_HMENU) ? keys_from_menu(info->hInstRes, id)
                                                     : keys_from_menu_bar(info->hInstRes, id);
        if (!loaded) return FALSE;
        keys = std::move(*loaded);
    }
    const COLORREF colour = (info->dwFlags & SHCMBF_COLORBK) ? info->clrBk : kBarColour;
    info->hwndMB = create_bar(*st, info->hwndParent, std::move(keys), colour, (info->dwFlags & SHCMBF_HIDDEN) != 0);
    return info->hwndMB ? TRUE : FALSE;
}

HWND SHFindMenuBar(HWND window) {
    using namespace device::shell::detail;
    State* st = existing_state();
    if (!st || !window) return nullptr;
    HWND found = nullptr;
    // Handles only grow, so the last one in the map is the newest bar.
    for (const auto& [bar_window, bar] : st->bars)
        if (bar->owner() == window) found = bar_window;
    return found;
}
