// The soft-key menu bar.
//
// A bar is normally a top-level window owned by its parent, across the
// bottom of the screen. A parent that itself covers those rows (a window
// placed by default reaches the screen's bottom) gets the bar as a child
// instead: the window system raises a window that becomes foreground above
// everything, its owned windows included, and a bar under its own parent
// would never show.
//
// A drop-down key opens its pop-up menu (popup_menu.cpp) above the bar, on
// the key's side.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/core/rect.h"
#include "device/gdi/gdi.h"
#include "device/shell/popup_menu.h"
#include "device/shell/shell.h"
#include "device/shell/shell_device.h"
#include "device/shell/shell_state.h"
#include "device/user/resources.h"
#include "device/user/user.h"

namespace device::shell::detail {
namespace {

// Builds a window's soft-key bar, draws it, and turns taps and the F1 and F2 keys into WM_COMMAND
// messages to its owner. SHCreateMenuBar reads the keys from a resource; create_bar makes the
// window and records the bar under its handle in State::bars, which the finding, repainting and
// placing functions walk. Taps and soft keys meet in MenuBar::press, which sends the command and
// may then open a pop-up. The pop-up gets a weak pointer to the bar and reports its end through
// popup_gone.
constexpr WORD kStateEnabled = 0x04;
constexpr WORD kStyleDropDown = 0x08;
constexpr WORD kNoPopup = 0xFFFF;

constexpr COLORREF kBarColour = RGB(0x21, 0x21, 0x21);
constexpr COLORREF kBarEdge = RGB(0x5A, 0x5A, 0x5A);
constexpr COLORREF kKeyPressed = RGB(0x4A, 0x4A, 0x4A);
constexpr COLORREF kKeyText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kKeyDisabled = RGB(0x80, 0x80, 0x80);

}  // namespace

// One soft key, filled from either form of resource. A pop-up opens only when `drop_down` is set
// and `popup` has items; `command` is sent in either case.
struct Key {
    WORD command = 0;
    bool enabled = true;
    bool drop_down = false;
    std::u16string text;
    std::vector<user::MenuItem> popup;  // a drop-down key's items
};

// Has to be made with make_shared: press() takes a shared pointer to itself, which throws for an
// object that no shared_ptr owns.
class MenuBar : public ShellWindow, public PopupHolder, public std::enable_shared_from_this<MenuBar> {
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
        // The foreground window is a top-level one while the owner may be a child, so the owner's
        // top level is compared. With nothing in front the keys count as unusable.
        HWND foreground = GetForegroundWindow();
        return foreground && foreground == top_level_of(owner_);
    }

    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The left (0) or right (1) soft key; false when the bar has no such key.
    bool press_soft_key(int which) {
        // A single key is the left one and leaves F2 without an answer. With three or more keys F2
        // means the last: of four, index 3.
        if (keys_.empty() || (which == 1 && keys_.size() < 2)) return false;
        const int index = which == 0 ? 0 : static_cast<int>(keys_.size()) - 1;
        if (!keys_[static_cast<std::size_t>(index)].enabled) return false;
        press(index);
        return true;
    }

    // Moves the bar to where the current metrics want it. `child_` was settled when the bar was
    // made, so a child's position is again counted from the owner's corner: a target top of 294
    // under an owner whose top is 26 gives 268.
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

    void close_popup() override {
        HWND popup = popup_;
        // Both members are cleared before DestroyWindow. If the dying pop-up calls popup_gone,
        // that finds another handle in `popup_` and returns, and a nested close_popup has nothing
        // left to destroy.
        popup_ = nullptr;
        popup_key_ = -1;
        if (popup && IsWindow(popup)) DestroyWindow(popup);
        InvalidateRect(window_, nullptr, FALSE);
    }

    // The pop-up window tells the bar that it is gone.
    void popup_gone(HWND popup) override {
        // A late report from an earlier pop-up must not wipe out the record of one opened since.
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
            // Multiplying before dividing leaves no gap between cells and ends the last one at the
            // bar's edge: three keys on a width of 100 have their edges at 0, 33, 66 and 100.
            out.push_back(RECT{client.right * n / cells, 0, client.right * (n + 1) / cells, client.bottom});
        }
        return out;
    }

    // A disabled key counts as no key, so it gives -1 just like a point outside, and is neither
    // lit nor pressed by a tap.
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
        // Asked once for the whole bar: when the owner is not in front, even enabled keys are
        // drawn in the disabled colour.
        const bool usable = keys_usable();
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            RECT r = rects[i];
            // Starts the key below the edge line, which a lit key would otherwise paint over.
            r.top = s;
            const int index = static_cast<int>(i);
            // Both members are -1 when idle, which matches no index. The second keeps a key lit
            // for as long as its pop-up is open.
            if (index == pressed_ || index == popup_key_) fill(dc, r, kKeyPressed);
            draw_text(dc, keys_[i].text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                      keys_[i].enabled && usable ? kKeyText : kKeyDisabled, font);
        }
        if (keys_.size() == 2) {
            const LONG x = client.right / 2;
            // The divider covers the middle half of the height: on a bar 40 high it runs from 10
            // to 30.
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

LRESULT MenuBar::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Claims the background as erased, since paint() fills the whole client area itself;
        // erasing first would only flicker.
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
            // Reset before press(), which sends a message to the owner and may end with the bar
            // destroyed.
            pressed_ = -1;
            InvalidateRect(window, nullptr, FALSE);
            // Lifting the stylus on another key than it went down on does nothing. The test for
            // `was` is needed because down and up outside the keys both give -1 and would compare
            // equal.
            if (was >= 0 && key == was) press(key);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_F1) press_soft_key(0);
            if (wParam == VK_F2) press_soft_key(1);
            return 0;
        case WM_SETTINGCHANGE:
            // The pop-up's box was worked out from the old metrics, so it is closed rather than
            // moved along.
            close_popup();
            place();
            return 0;
        case WM_DESTROY:
            close_popup();
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Closes the open pop-up, sends the key's command, then opens the key's own pop-up. The owner has
// therefore handled the command before the menu shows.
void MenuBar::press(int index) {
    // Sending the command may destroy the bar (Quit closes its owner).
    const std::shared_ptr<MenuBar> self = shared_from_this();
    // Has to be read before close_popup clears both members; afterwards a second press would open
    // the pop-up again instead of closing it.
    const bool had_own_popup = popup_open() && popup_key_ == index;
    close_popup();
    if (had_own_popup) return;  // the key closes its own pop-up
    // Refers into `keys_`, which `self` keeps alive even if the window goes during the send.
    const Key& key = keys_[static_cast<std::size_t>(index)];
    if (IsWindow(owner_)) SendMessageW(owner_, WM_COMMAND, key.command, 0);
    // The send returns only after the owner has handled the command, so the bar's window is
    // checked anew here.
    if (IsWindow(window_) && key.drop_down && !key.popup.empty()) open_popup(index);
}

void MenuBar::open_popup(int index) {
    State* st = existing_state();
    if (!st) return;
    const Key& key = keys_[static_cast<std::size_t>(index)];
    const BarMetrics m = bar_metrics();
    const int s = m.scale;
    const PopupSize size = measure_popup(key.popup, s);
    const LONG height = size.height;
    const LONG widest = size.widest;
    // At least a third of the screen and at most all of it. On a screen 240 wide at scale 1, a
    // widest text of 100 gives 118, while one of 40 gives 80, the third.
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
    // A menu taller than the space between the two bars gets a box cut off at the navigation bar.
    const LONG top = std::max<LONG>(m.navigation_bar, bottom - height);
    // Compares the key's middle with the bar's without halving. On a bar 240 wide, a key from 120
    // to 240 sums to 360, so a pop-up 118 wide starts at 122; a key from 0 to 120 sums to 120 and
    // the pop-up starts at its left edge.
    LONG left = key_rect.left + key_rect.right >= client.right ? key_right.x - width : key_left.x;
    left = std::clamp<LONG>(left, 0, std::max<LONG>(0, m.screen_width - width));
    const RECT box{left, top, left + width, bottom};

    // The weak pointer keeps the pop-up from holding the bar alive. The callback records window
    // and key together, since press() compares both, and repaints so that the key is lit.
    open_menu_popup(*st, weak_from_this(), owner_, key.popup, box, s, top_level_of(owner_), [&](HWND window) {
        popup_ = window;
        popup_key_ = index;
        InvalidateRect(window_, nullptr, FALSE);
    });
}

namespace {

// A view of the bytes, which it does not own.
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
    // With a buffer size of 0, LoadStringW stores a pointer to the resource's own text in `text`
    // instead of copying. That text need not end in a zero, so the returned length sets its end. A
    // missing string gives a key without text.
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
    // A missing or malformed menu is no failure yet: `menu` stays empty, and that matters only
    // once a button names a pop-up.
    if (const auto menu_data = find_resource(module, bar->menu_id, RT_MENU)) menu = user::decode_menu(menu_data->bytes());
    std::vector<Key> keys;
    for (const user::MenuBarButton& button : bar->buttons) {
        Key key;
        key.command = button.command;
        key.enabled = (button.state & kStateEnabled) != 0;
        key.drop_down = (button.style & kStyleDropDown) != 0;
        key.text = load_string(module, button.text_id);
        if (button.popup_index != kNoPopup) {
            // The index comes from the resource and is checked before use: with two top-level
            // items only 0 and 1 pass. One bad button refuses the whole bar.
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
        // Either flag turns the key off. The sense is the reverse of the button form above, where
        // a set bit means enabled.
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
    // Child only if the owner covers the whole target, equal edges included. For a target from 294
    // to 320, an owner reaching 320 gets a child bar, while one that ends at 294 gets a top-level
    // bar.
    const bool child = target.left >= parent.left && target.top >= parent.top && target.right <= parent.right &&
                       target.bottom <= parent.bottom;
    RECT r = target;
    if (child)
        r = RECT{target.left - parent.left, target.top - parent.top, target.right - parent.left,
                 target.bottom - parent.top};
    auto bar = std::make_shared<MenuBar>(owner, std::move(keys), colour, child);
    HWND window = create_shell_window(state, bar, child ? WS_CHILD : WS_POPUP, r, owner);
    if (!window) return nullptr;
    // The window is known only now, so messages that arrive during its creation find `window_`
    // still null.
    bar->set_window(window);
    // Recorded before the window is shown, so that a lookup made during ShowWindow already finds
    // the bar.
    state.bars[window] = bar;
    // SW_SHOWNA shows the bar without activating it; the owner stays in front, which keys_usable()
    // asks for.
    if (!hidden) ShowWindow(window, SW_SHOWNA);
    return window;
}

}  // namespace

HWND create_empty_bar(State& state, HWND owner) { return create_bar(state, owner, {}, kBarColour, false); }

// The keys' colour depends on which window is in front, which does not by itself make the bar
// repaint.
void repaint_bars_of(State& state, HWND owner) {
    for (const auto& [window, bar] : state.bars)
        if (bar->owner() == owner) InvalidateRect(window, nullptr, FALSE);
}

// Collects the bars first and acts afterwards: closing a pop-up destroys a window, and a change to
// `state.bars` in the course of that would upset a walk over the map. The shared pointers keep the
// bars alive meanwhile.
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
    // The owner itself must be in front and the bar visible. Of several such bars the last in the
    // map wins.
    for (const auto& [window, candidate] : st->bars)
        if (candidate->owner() == foreground && IsWindowVisible(window)) bar = candidate;
    if (!bar) return false;
    // While a pop-up is open, either soft key just closes it, whichever key it belongs to, and no
    // command is sent.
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
    // Cleared before the other checks, so a failing return leaves no stale handle with the caller.
    info->hwndMB = nullptr;
    if (!IsWindow(info->hwndParent)) return FALSE;
    State* st = state();
    if (!st) return FALSE;
    std::vector<Key> keys;
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        const WORD id = static_cast<WORD>(info->nToolBarId);
        auto loaded = (info->dwFlags & SHCMBF_HMENU) ? keys_from_menu(info->hInstRes, id)
                                                     : keys_from_menu_bar(info->hInstRes, id);
        // Nothing has been created yet at this point, so there is nothing to undo.
        if (!loaded) return FALSE;
        keys = std::move(*loaded);
    }
    const COLORREF colour = (info->dwFlags & SHCMBF_COLORBK) ? info->clrBk : kBarColour;
    info->hwndMB = create_bar(*st, info->hwndParent, std::move(keys), colour, (info->dwFlags & SHCMBF_HIDDEN) != 0);
    return info->hwndMB ? TRUE : FALSE;
}

// Counts hidden bars too, unlike press_soft_key, which looks for a visible one.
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
