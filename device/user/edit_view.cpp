// How the edit control is laid out, measured and painted: the border and the
// margin, the scrolling that keeps the caret in view, the character under a
// tap, and WM_PAINT.
#include <algorithm>
#include <string>

#include "device/user/edit_state.h"

namespace device::user::edit_detail {
namespace {

constexpr int kMargin = 2;  // pixels between the border and the text, at 96 dpi
constexpr COLORREF kTextColour = RGB(0, 0, 0);
constexpr COLORREF kDisabledColour = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kSelectionColour = RGB(0x1C, 0x3F, 0x94);
constexpr COLORREF kSelectedTextColour = RGB(0xFF, 0xFF, 0xFF);

int margin() { return kMargin * screen_scale(); }

// The area inside the border.
RECT inner_rect(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    if (style_of(window) & WS_BORDER) {
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
    }
    return r;
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

}  // namespace

DWORD style_of(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }

int view_width(HWND window) {
    const RECT r = inner_rect(window);
    return std::max(0, static_cast<int>(r.right - r.left) - 2 * margin());
}

void keep_caret_visible(HWND window, EditState& s) {
    MeasureDc dc(s.font.get());
    const int view = view_width(window);
    const int caret_x = dc.width(s.text, s.caret);
    const int text_width = dc.width(s.text, s.text.size());
    // The caret is one pixel wide, so the last column of the view holds it.
    if (caret_x - s.scroll > view - 1) s.scroll = caret_x - (view - 1);
    if (caret_x < s.scroll) s.scroll = caret_x;
    s.scroll = std::min(s.scroll, std::max(0, text_width - (view - 1)));
    s.scroll = std::max(0, s.scroll);
}

std::size_t position_at(HWND window, EditState& s, int x) {
    MeasureDc dc(s.font.get());
    const int target = x - static_cast<int>(inner_rect(window).left) - margin() + s.scroll;
    if (target <= 0) return 0;
    // Prefix widths grow with the prefix, so a binary search finds the last
    // boundary at or left of the target.
    std::size_t low = 0;
    std::size_t high = s.text.size();
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (dc.width(s.text, mid) <= target)
            low = mid;
        else
            high = mid - 1;
    }
    if (low > 0 && low < s.text.size() && is_low_surrogate(s.text[low])) --low;
    const std::size_t next = next_boundary(s.text, low);
    if (next != low && dc.width(s.text, next) - target < target - dc.width(s.text, low)) return next;
    return low;
}

void paint(HWND window, EditState& s) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(window, &client);
    const RECT inner = inner_rect(window);
    const int pad = margin();
    const DWORD style = style_of(window);
    fill(dc, client, RGB(0xFF, 0xFF, 0xFF));

    HGDIOBJ previous_font = SelectObject(dc, s.font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (style & WS_DISABLED) ? kDisabledColour : kTextColour);
    const LONG origin = inner.left + pad - s.scroll;  // where the text's first character starts
    const LONG view_right = inner.right - pad;
    constexpr UINT format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    RECT text_rect{origin, inner.top, view_right, inner.bottom};
    if (!s.text.empty()) DrawTextW(dc, s.text.c_str(), static_cast<int>(s.text.size()), &text_rect, format);

    MeasureDc measure(s.font.get());
    if (s.focused && s.has_selection()) {
        const std::size_t start = s.selection_start();
        const LONG from = origin + measure.width(s.text, start);
        const LONG to = origin + measure.width(s.text, s.selection_end());
        fill(dc, RECT{std::max(from, inner.left + pad), inner.top, std::min(to, view_right), inner.bottom},
             kSelectionColour);
        SetTextColor(dc, kSelectedTextColour);
        RECT selected{from, inner.top, std::min(to, view_right), inner.bottom};
        DrawTextW(dc, s.text.c_str() + start, static_cast<int>(s.selection_end() - start), &selected, format);
    }
    if (s.focused) {
        const LONG x = origin + measure.width(s.text, s.caret);
        const int height = measure.height();
        const LONG top = inner.top + (inner.bottom - inner.top - height) / 2;
        if (x >= inner.left && x < inner.right)
            fill(dc, RECT{x, std::max(top, inner.top), x + 1, std::min<LONG>(top + height, inner.bottom)},
                 kTextColour);
    }
    SelectObject(dc, previous_font);

    // Text scrolled out at the left was drawn over the margin; the margin
    // and the border cover it again.
    fill(dc, RECT{inner.left, inner.top, inner.left + pad, inner.bottom}, RGB(0xFF, 0xFF, 0xFF));
    if (style & WS_BORDER) {
        fill(dc, RECT{client.left, client.top, client.right, client.top + 1}, RGB(0, 0, 0));
        fill(dc, RECT{client.left, client.bottom - 1, client.right, client.bottom}, RGB(0, 0, 0));
        fill(dc, RECT{client.left, client.top, client.left + 1, client.bottom}, RGB(0, 0, 0));
        fill(dc, RECT{client.right - 1, client.top, client.right, client.bottom}, RGB(0, 0, 0));
    }
    EndPaint(window, &ps);
}

}  // namespace device::user::edit_detail
