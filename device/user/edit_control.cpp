// The single-line edit control: its messages and its editing. How it looks
// is in edit_view.cpp, its state in edit_state.h.
//
// Every control's state lives in a table by window handle, kept in the
// window system's slot for it (so a table never outlives the window system
// whose handles it holds). WM_CREATE makes the entry and WM_DESTROY drops
// it. No entry is held across a call that may destroy the control: handling
// may send WM_COMMAND to the parent, which may call back into the control.
#include "device/user/edit_control.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "device/gdi/gdi.h"
#include "device/user/edit_state.h"
#include "device/user/window_system.h"

namespace device::user {
namespace {

using namespace edit_detail;

constexpr char16_t kClassName[] = u"edit";
constexpr UINT kLargestLimit = 0x7FFFFFFE;

// The edit controls of one window system, by handle: the window system's
// slot for them, so that they go with it.
struct EditControls {
    std::map<HWND, std::unique_ptr<EditState>> states;
};

EditControls* controls() {
    WindowSystem* system = WindowSystem::current();
    return system ? &system->slot<EditControls>() : nullptr;
}

EditState* make_state(HWND window) {
    EditControls* all = controls();
    if (!all) return nullptr;
    auto& slot = all->states[window];
    slot = std::make_unique<EditState>();
    return slot.get();
}

EditState* find_state(HWND window) {
    EditControls* all = controls();
    if (!all) return nullptr;
    const auto it = all->states.find(window);
    return it == all->states.end() ? nullptr : it->second.get();
}

void drop_state(HWND window) {
    if (EditControls* all = controls()) all->states.erase(window);
}

void notify(HWND window, WORD code) {
    if (!(style_of(window) & WS_CHILD)) return;
    HWND parent = GetParent(window);
    if (!parent) return;
    const WPARAM id = static_cast<WPARAM>(GetWindowLongW(window, GWL_ID)) & 0xFFFF;
    SendMessageW(parent, WM_COMMAND, id | (static_cast<WPARAM>(code) << 16), reinterpret_cast<LPARAM>(window));
}

void repaint(HWND window) { InvalidateRect(window, nullptr, FALSE); }

void delete_selection(EditState& s) {
    const std::size_t start = s.selection_start();
    s.text.erase(start, s.selection_end() - start);
    s.caret = s.anchor = start;
}

// The caret or the selection moved: scroll to the caret and paint again.
void caret_moved(HWND window, EditState& s) {
    keep_caret_visible(window, s);
    repaint(window);
}

// Deletes the selection as the user's edit: the parent hears of it.
void remove_selection(HWND window, EditState& s) {
    delete_selection(s);
    caret_moved(window, s);
    notify(window, EN_CHANGE);
}

// Words, as the platform's edit control moves by them: runs of anything but
// spaces and tabs. The start of the word before `at` (skipping the spaces
// just before it), and the start of the word after the one at `at`.
bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::size_t previous_word_start(const std::u16string& text, std::size_t at) {
    while (at > 0 && is_blank(text[at - 1])) --at;
    while (at > 0 && !is_blank(text[at - 1])) --at;
    return at;
}

std::size_t next_word_start(const std::u16string& text, std::size_t at) {
    while (at < text.size() && !is_blank(text[at])) ++at;
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// Replaces the selection with as much of `pasted` as the box takes: the text
// up to its first line break, without control characters, cut to the limit
// (never inside a surrogate pair) and, without ES_AUTOHSCROLL, to the width.
void paste_text(HWND window, EditState& s, const std::u16string& pasted) {
    std::u16string line;
    for (char16_t c : pasted) {
        if (c == u'\r' || c == u'\n') break;
        if (c >= 0x20 && c != 0x7F) line.push_back(c);
    }
    const std::size_t start = s.selection_start();
    const std::size_t kept = s.text.size() - (s.selection_end() - start);
    const std::size_t room = s.limit > kept ? s.limit - kept : 0;
    bool cut = line.size() > room;
    if (cut) {
        std::size_t n = room;
        if (n > 0 && is_high_surrogate(line[n - 1])) --n;
        line.resize(n);
    }
    std::u16string next = s.text;
    next.replace(start, s.selection_end() - start, line);
    if (!(style_of(window) & ES_AUTOHSCROLL)) {
        MeasureDc dc(s.font.get());
        while (!line.empty() && dc.width(next, next.size()) > view_width(window) - 1) {
            const std::size_t n = previous_boundary(line, line.size());
            next.erase(start + n, line.size() - n);
            line.resize(n);
            cut = true;
        }
    }
    if (cut) notify(window, EN_MAXTEXT);
    if (line.empty() && !s.has_selection()) return;
    s.text = std::move(next);
    s.caret = s.anchor = start + line.size();
    caret_moved(window, s);
    notify(window, EN_CHANGE);
}

LRESULT on_copy(const EditState& s) {
    if (!s.has_selection()) return 0;
    if (auto* system = WindowSystem::current())
        system->set_clipboard_text(std::u16string_view(s.text).substr(s.selection_start(), s.selection_end() - s.selection_start()));
    return 0;
}

LRESULT on_cut(HWND window, EditState& s) {
    if (!s.has_selection()) return 0;
    on_copy(s);
    remove_selection(window, s);
    return 0;
}

LRESULT on_paste(HWND window, EditState& s) {
    auto* system = WindowSystem::current();
    if (!system) return 0;
    const std::u16string text = system->clipboard_text();
    if (!text.empty()) paste_text(window, s, text);
    return 0;
}

void insert_character(HWND window, EditState& s, char16_t unit) {
    const std::size_t kept = s.text.size() - (s.selection_end() - s.selection_start());
    if (kept + 1 > s.limit) {
        notify(window, EN_MAXTEXT);
        return;
    }
    std::u16string next = s.text;
    const std::size_t start = s.selection_start();
    next.erase(start, s.selection_end() - start);
    next.insert(next.begin() + static_cast<std::ptrdiff_t>(start), unit);
    if (!(style_of(window) & ES_AUTOHSCROLL)) {
        MeasureDc dc(s.font.get());
        // The caret needs its column too.
        if (dc.width(next, next.size()) > view_width(window) - 1) return;
    }
    s.text = std::move(next);
    s.caret = s.anchor = start + 1;
    caret_moved(window, s);
    notify(window, EN_CHANGE);
}

// Backspace and its word-wise form: the selection, or what lies between
// `start_of(text, caret)` and the caret.
LRESULT erase_before_caret(HWND window, EditState& s, std::size_t (*start_of)(const std::u16string&, std::size_t)) {
    if (!s.has_selection()) {
        if (s.caret == 0) return 0;
        s.anchor = start_of(s.text, s.caret);
    }
    remove_selection(window, s);
    return 0;
}

LRESULT on_char(HWND window, EditState& s, char16_t unit) {
    // Ctrl+Backspace: the word before the caret, or the selection.
    if (unit == 0x7F) return erase_before_caret(window, s, previous_word_start);
    if (unit == 8) return erase_before_caret(window, s, previous_boundary);
    // A single-line box has no use for Enter, Escape, Tab or the Control
    // letters.
    if (unit < 0x20 || unit == 0x7F) return 0;
    insert_character(window, s, unit);
    return 0;
}

// Where Left or Right (`forward`) puts the caret: to the word's start with
// Control; else to the near edge of a selection without Shift, or one
// character on.
std::size_t arrow_target(const EditState& s, bool forward, bool control, bool extend) {
    if (control) return forward ? next_word_start(s.text, s.caret) : previous_word_start(s.text, s.caret);
    if (!extend && s.has_selection()) return forward ? s.selection_end() : s.selection_start();
    return forward ? next_boundary(s.text, s.caret) : previous_boundary(s.text, s.caret);
}

LRESULT on_key_down(HWND window, EditState& s, int key) {
    const bool extend = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    // The clipboard's keys, both the letters and the older Insert and Delete.
    if (control && key == 'C') return on_copy(s);
    if ((control && key == 'X') || (extend && !control && key == VK_DELETE)) return on_cut(window, s);
    if ((control && key == 'V') || (extend && !control && key == VK_INSERT)) return on_paste(window, s);
    if (control && key == VK_INSERT) return on_copy(s);
    std::size_t caret = s.caret;
    switch (key) {
        case VK_LEFT: caret = arrow_target(s, false, control, extend); break;
        case VK_RIGHT: caret = arrow_target(s, true, control, extend); break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = s.text.size(); break;
        case VK_DELETE:
            if (!s.has_selection()) {
                if (s.caret >= s.text.size()) return 0;
                s.anchor = next_boundary(s.text, s.caret);
            }
            remove_selection(window, s);
            return 0;
        default: return 0;
    }
    s.caret = caret;
    if (!extend) s.anchor = caret;
    caret_moved(window, s);
    return 0;
}

LRESULT set_selection(HWND window, EditState& s, LPARAM start, LPARAM end) {
    const std::size_t size = s.text.size();
    auto clamp = [size](LPARAM v) { return v < 0 ? size : std::min(static_cast<std::size_t>(v), size); };
    // The wide parameters carry 32-bit positions: -1 arrives in wParam as
    // 0xFFFFFFFF on a 64-bit machine.
    const auto start32 = static_cast<std::int32_t>(start);
    const auto end32 = static_cast<std::int32_t>(end);
    if (start32 == -1) {
        s.anchor = s.caret;
    } else {
        s.anchor = clamp(start32);
        s.caret = clamp(end32);
    }
    caret_moved(window, s);
    return 0;
}

// ---- One function per message ------------------------------------------------

LRESULT on_create(HWND window, LPARAM lParam) {
    EditState* s = make_state(window);
    if (!s) return -1;
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (cs && cs->lpszName) s->text = cs->lpszName;
    return 0;
}

LRESULT on_set_text(HWND window, EditState& s, LPCWSTR text) {
    s.text = text ? text : u"";
    s.caret = s.anchor = 0;
    s.scroll = 0;
    repaint(window);
    notify(window, EN_CHANGE);
    return TRUE;
}

LRESULT on_get_text(const EditState& s, LPWSTR buffer, std::size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    const std::size_t count = std::min(s.text.size(), capacity - 1);
    std::copy_n(s.text.begin(), count, buffer);
    buffer[count] = 0;
    return static_cast<LRESULT>(count);
}

LRESULT on_limit_text(EditState& s, WPARAM limit) {
    s.limit = limit == 0 ? kLargestLimit : static_cast<UINT>(limit);
    return 0;
}

LRESULT on_get_selection(const EditState& s, DWORD* start_out, DWORD* end_out) {
    const auto start = static_cast<DWORD>(s.selection_start());
    const auto end = static_cast<DWORD>(s.selection_end());
    if (start_out) *start_out = start;
    if (end_out) *end_out = end;
    return static_cast<LRESULT>(std::min<DWORD>(start, 0xFFFF) | (std::min<DWORD>(end, 0xFFFF) << 16));
}

LRESULT on_focus(HWND window, EditState& s, bool focused) {
    s.focused = focused;
    if (!focused) s.dragging = false;
    repaint(window);
    notify(window, focused ? EN_SETFOCUS : EN_KILLFOCUS);
    return 0;
}

// Puts the caret at client x; `start` also drops the selection's anchor
// there and begins a drag.
void place_caret(HWND window, EditState& s, int x, bool start) {
    s.caret = position_at(window, s, x);
    if (start) {
        s.anchor = s.caret;
        s.dragging = true;
    }
    caret_moved(window, s);
}

LRESULT on_button_down(HWND window, int x) {
    if (GetFocus() != window) SetFocus(window);
    // The focus change may have destroyed the control.
    if (EditState* s = find_state(window)) place_caret(window, *s, x, true);
    return 0;
}

LRESULT on_mouse_move(HWND window, EditState& s, WPARAM buttons, int x) {
    if (s.dragging && (buttons & MK_LBUTTON)) place_caret(window, s, x, false);
    return 0;
}

LRESULT on_size(HWND window, EditState& s) {
    caret_moved(window, s);
    return 0;
}

// The messages of a control whose state exists.
LRESULT handle(HWND window, EditState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR: return on_char(window, s, static_cast<char16_t>(wParam));
        case WM_KEYDOWN: return on_key_down(window, s, static_cast<int>(wParam));
        case WM_KEYUP: return 0;
        case WM_COPY: return on_copy(s);
        case WM_CUT: return on_cut(window, s);
        case WM_PASTE: return on_paste(window, s);
        case WM_SETTEXT: return on_set_text(window, s, reinterpret_cast<LPCWSTR>(lParam));
        case WM_GETTEXT: return on_get_text(s, reinterpret_cast<LPWSTR>(lParam), static_cast<std::size_t>(wParam));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s.text.size());
        case EM_LIMITTEXT: return on_limit_text(s, wParam);
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(s.limit);
        case EM_SETSEL: return set_selection(window, s, static_cast<LPARAM>(wParam), lParam);
        case EM_GETSEL: return on_get_selection(s, reinterpret_cast<DWORD*>(wParam), reinterpret_cast<DWORD*>(lParam));
        case WM_SETFOCUS: return on_focus(window, s, true);
        case WM_KILLFOCUS: return on_focus(window, s, false);
        case WM_LBUTTONDOWN: return on_button_down(window, GET_X_LPARAM(lParam));
        case WM_MOUSEMOVE: return on_mouse_move(window, s, wParam, GET_X_LPARAM(lParam));
        case WM_LBUTTONUP: s.dragging = false; return 0;
        case WM_SIZE: return on_size(window, s);
        case WM_ENABLE: repaint(window); return 0;
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
        case WM_PAINT: paint(window, s); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) return on_create(window, lParam);
    if (message == WM_DESTROY) {
        drop_state(window);
        return 0;
    }
    EditState* s = find_state(window);
    if (!s) return DefWindowProcW(window, message, wParam, lParam);
    return handle(window, *s, message, wParam, lParam);
}

}  // namespace

bool is_edit_control(HWND window) { return window != nullptr && find_state(window) != nullptr; }

ATOM register_edit_class() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EditProc;
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
}

int screen_scale() {
    HDC screen = GetDC(nullptr);
    if (!screen) return 1;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return std::max(1, dpi / 96);
}

HFONT create_system_font(LONG height, LONG weight) {
    LOGFONTW font{};
    if (!GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font)) return nullptr;
    const int scale = screen_scale();
    if (height > 0) font.lfHeight = -height;
    font.lfHeight *= scale;
    if (weight > 0) font.lfWeight = weight;
    return CreateFontIndirectW(&font);
}

}  // namespace device::user
