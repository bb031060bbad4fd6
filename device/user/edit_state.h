// Inside device/user: the edit control's state (one per control, in the
// window system's slot for the edit controls) and how the control is laid
// out, measured and painted (edit_view.cpp). Not for callers outside
// device/user.
//
// Owner: each EditState is the window system's, in its slot for the edit
// controls (edit_control.cpp), made at WM_CREATE and dropped at WM_DESTROY.
// Threads: the UI thread, like every window procedure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "device/gdi/gdi.h"
#include "device/user/edit_control.h"
#include "device/user/user.h"

namespace device::user::edit_detail {

constexpr UINT kDefaultLimit = 30000;

// Character boundaries: a surrogate pair is one character.
inline bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

inline std::size_t previous_boundary(const std::u16string& text, std::size_t at) {
    if (at == 0) return 0;
    --at;
    if (at > 0 && is_low_surrogate(text[at]) && is_high_surrogate(text[at - 1])) --at;
    return at;
}

inline std::size_t next_boundary(const std::u16string& text, std::size_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    if (at < text.size() && is_low_surrogate(text[at]) && is_high_surrogate(text[at - 1])) ++at;
    return at;
}

// A font of the control's, made again when the screen's scale changes.
class ControlFont {
public:
    ControlFont() = default;
    ControlFont(const ControlFont&) = delete;
    ControlFont& operator=(const ControlFont&) = delete;
    ~ControlFont() {
        if (font_) DeleteObject(font_);
    }

    HFONT get() {
        const int scale = screen_scale();
        if (!font_ || scale != scale_) {
            if (font_) DeleteObject(font_);
            font_ = create_system_font();
            scale_ = scale;
        }
        return font_;
    }

private:
    HFONT font_ = nullptr;
    int scale_ = 0;
};

// A memory context with a font selected, for measuring.
class MeasureDc {
public:
    explicit MeasureDc(HFONT font) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_) previous_ = SelectObject(dc_, font);
    }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    ~MeasureDc() {
        if (!dc_) return;
        if (previous_) SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }

    int width(const std::u16string& text, std::size_t count) const {
        if (!dc_ || count == 0) return 0;
        SIZE size{};
        GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(count), &size);
        return size.cx;
    }

    int height() const {
        TEXTMETRICW tm{};
        if (!dc_ || !GetTextMetricsW(dc_, &tm)) return 0;
        return tm.tmHeight;
    }

private:
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

struct EditState {
    std::u16string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;  // the selection runs between anchor and caret
    UINT limit = kDefaultLimit;
    int scroll = 0;  // pixels of text scrolled out at the left
    bool focused = false;
    bool dragging = false;
    ControlFont font;

    std::size_t selection_start() const { return std::min(caret, anchor); }
    std::size_t selection_end() const { return std::max(caret, anchor); }
    bool has_selection() const { return caret != anchor; }
};

// ---- Layout and painting (edit_view.cpp) -----------------------------------

DWORD style_of(HWND window);
// Width in pixels that the text may show in.
int view_width(HWND window);
// Scrolls as little as keeps the caret inside the view, and no further right
// than the text needs.
void keep_caret_visible(HWND window, EditState& s);
// The character boundary nearest to client x.
std::size_t position_at(HWND window, EditState& s, int x);
// Answers WM_PAINT: the text, the selection and the caret (while focused),
// the margin and the border.
void paint(HWND window, EditState& s);

}  // namespace device::user::edit_detail
