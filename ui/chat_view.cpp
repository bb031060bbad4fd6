/*
 * Composes each paint of the main window in an off-screen 32-bit section, then copies it to the
 * window. PaintChatView chooses by BusyFlag between the waiting screen and the chat view. In the
 * chat view the gradient comes first, then the text, then the avatar, because the blend mixes with
 * the pixels already beneath it. DrawTextInRect does both the measuring and the drawing of text,
 * so a line's height and its drawn form come from the same font settings.
 */
#include "ui/chat_view.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "control/brain_loader.h"
#include "device/core/crt.h"
#include "device/gdi/gdi.h"
#include "device/user/user.h"
#include "texts/chat_log.h"
#include "ui/avatar.h"
#include "ui/handles.h"
#include "ui/scale.h"

namespace {

// A COLORREF is laid out as 0x00BBGGRR, so this is red 0xE0, green 0xE9, blue 0xF1: a pale blue,
// not a pale pink.
constexpr COLORREF kGradientBottom = 0xF1E9E0;
constexpr COLORREF kGradientTop = 0xFFFFFF;
constexpr int kGradientSteps = 500;
constexpr COLORREF kEvenLine = 0xB9844B;
constexpr COLORREF kOddLine = 0x000000;
constexpr const char16_t* kWaitingText = u"\"Lumivel\"\n\nComputing BRAIN parameters, please wait...";

void DrawWaitingScreen(HDC memory, HDC paint) {
    GetScreenSize(ScreenWidth, ScreenHeight);
    // WHITENESS uses no source pixels, so the source context may be null.
    BitBlt(memory, 0, 0, ScreenWidth, ScreenHeight, nullptr, 0, 0, WHITENESS);
    HDC avatar = CreateCompatibleDC(paint);
    HGDIOBJ previous = SelectObject(avatar, AvatarBitmap);
    BitBlt(memory, (ScreenWidth - ScaleX(240)) / 2, 0, ScaleX(240), ScaleY(240), avatar, 0, 0, SRCCOPY);
    SelectObject(avatar, previous);
    DeleteDC(avatar);
    RECT text{0, ScaleY(10), ScreenWidth, ScaleY(100)};
    DrawTextInRect(u"tahoma", ScaleY(12), 100, 0x000000, memory, kWaitingText, &text, DT_WORDBREAK | DT_CENTER);
}

// Slot i's colour: its line number's parity, so a line keeps its colour
// while older lines scroll away. Under the chat log's lock.
COLORREF LineColour(int i) { return ((i + ChatLog.ScrollCount) % 2 == 0) ? kEvenLine : kOddLine; }

// The chat log's entries from the top down, ending above the input box: when
// they need more height than there is, the oldest are left out of this paint
// (the buffer keeps them), so the newest entry is always wholly in view.
void DrawChatView(HDC memory, const RECT& client) {
    FillGradient(memory, kGradientBottom, kGradientTop, kGradientSteps, &client);
    const int left = client.left + ScaleX(5);
    const int right = client.right - ScaleX(10);
    const int bottom = client.top + InputBoxTop(client);
    // Held through both passes: each measured height must still belong to the same slot, and the
    // line count and colours must not shift, when the lines are drawn.
    std::lock_guard<std::mutex> guard(ChatLog.lock);
    // One height per slot, so LineCount must not exceed kChatLogSlots.
    int heights[kChatLogSlots] = {};
    for (int i = 0; i < ChatLog.LineCount; ++i) {
        // With DT_CALCRECT and DT_WORDBREAK nothing is drawn; the width is kept and the bottom is
        // moved down to fit the wrapped text.
        RECT measure{left, 0, right, 0};
        DrawTextInRect(u"tahoma", ScaleY(13), 700, LineColour(i), memory, ChatLog.Lines[i], &measure,
                       DT_CALCRECT | DT_WORDBREAK);
        heights[i] = measure.bottom - measure.top;
    }
    // The newest entries whose rectangles, gaps included, fit; at least the
    // newest, cut at the view's end if even it alone is taller.
    int first = ChatLog.LineCount;
    // Walks back from the newest entry while the sum still fits. With a scale of 1, client.top 0,
    // bottom 100 and heights 40, 30, 50 from the oldest, end goes 5, 57, 89; the oldest would make
    // it 131, so drawing starts at slot 1.
    int end = client.top + ScaleY(5);
    while (first > 0 && end + heights[first - 1] + ScaleY(2) <= bottom) end += heights[--first] + ScaleY(2);
    // The check for first > 0 keeps an empty log from stepping back to slot -1.
    if (first == ChatLog.LineCount && first > 0) --first;
    int y = client.top + ScaleY(5);
    for (int i = first; i < ChatLog.LineCount; ++i) {
        // Entries that passed the fit test are unaffected by the minimum; it only cuts a single
        // entry that is too tall.
        RECT line{left, y, right, std::min(y + heights[i] + ScaleY(2), bottom)};
        DrawTextInRect(u"tahoma", ScaleY(13), 700, LineColour(i), memory, ChatLog.Lines[i], &line, DT_WORDBREAK);
        y += heights[i] + ScaleY(2);
    }
}

void BlendAvatarOver(HDC memory) {
    HDC avatar = CreateCompatibleDC(memory);
    HGDIOBJ previous = SelectObject(avatar, AvatarBitmap);
    // One context serves as both sources: the picture starts at x 0 and its mask at ScaleX(240).
    // Source and destination sizes are equal, so no stretch is needed. At opacity 10, a fully
    // covered black pixel over white becomes 255 * 90 / 100 = 229.
    BlendAvatar(FadeState.opacity, memory, (ScreenWidth - ScaleX(240)) / 2, 0, ScaleX(240), ScaleY(240), avatar,
                avatar, 0, 0, ScaleX(240), 0, ScaleX(240), ScaleY(240));
    SelectObject(avatar, previous);
    DeleteDC(avatar);
}

}  // namespace

int DrawTextInRect(const char16_t* face, int height, int weight, COLORREF colour, HDC target, const char16_t* text,
                   RECT* rect, UINT format) {
    // Zeroing also supplies the terminator when a long face name is cut. A positive lfHeight asks
    // for a cell height, not a character height.
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    // The face-name field holds 31 characters and a terminator.
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    HFONT created = CreateFontIndirectW(&font);
    HGDIOBJ previous = SelectObject(target, created);
    // Without this, each line would paint a solid background box over the gradient or picture.
    SetBkMode(target, TRANSPARENT);
    SetTextColor(target, colour);
    const int result = DrawTextW(target, text, -1, rect, format);
    // The font has to leave the context before it is deleted, as GDI does not delete a selected
    // font.
    SelectObject(target, previous);
    DeleteObject(created);
    return result;
}

void FillGradient(HDC target, COLORREF bottom, COLORREF top, int steps, const RECT* rect) {
    const int w = rect->right - rect->left;
    const int h = rect->bottom - rect->top;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, section);
    if (bits && steps > 0) {
        auto* pixels = static_cast<std::uint32_t*>(bits);
        const int br = GetRValue(bottom), bg = GetGValue(bottom), bb = GetBValue(bottom);
        const int tr = GetRValue(top), tg = GetGValue(top), tb = GetBValue(top);
        for (int k = 0; k < h; ++k) {  // row 0 in memory is the bottom row
            // The product is widened so that it cannot overflow int. For h = 250 and 500 steps,
            // the top row k = 249 gives e = 498, so red going from 224 to 255 ends at 127438 / 500
            // = 254, just short of the top colour. For h = 1000, two neighbouring rows share each
            // step.
            const int e = static_cast<int>(static_cast<long long>(k) * steps / h);
            const std::uint32_t r = static_cast<std::uint32_t>((br * (steps - e) + tr * e) / steps);
            const std::uint32_t g = static_cast<std::uint32_t>((bg * (steps - e) + tg * e) / steps);
            const std::uint32_t b = static_cast<std::uint32_t>((bb * (steps - e) + tb * e) / steps);
            // Section pixels are 0x00RRGGBB, the reverse of a COLORREF, so the channels are
            // repacked here.
            const std::uint32_t pixel = (r << 16) | (g << 8) | b;
            std::uint32_t* row = pixels + static_cast<std::size_t>(k) * static_cast<std::size_t>(w);
            for (int x = 0; x < w; ++x) row[x] = pixel;
        }
        BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(section);
}

LRESULT PaintChatView(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    PAINTSTRUCT ps;
    HDC paint = BeginPaint(window, &ps);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    HDC memory = CreateCompatibleDC(paint);
    // A section rather than a compatible bitmap: the avatar is blended
    // straight into its pixels.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, with its first row in memory at the top.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP buffer = CreateDIBSection(paint, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, buffer);
    if (BusyFlag.load()) {
        DrawWaitingScreen(memory, paint);
    } else {
        DrawChatView(memory, client);
        BlendAvatarOver(memory);
    }
    BitBlt(paint, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    // The section must be out of the context before DeleteObject below can free it.
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(buffer);
    EndPaint(window, &ps);
    return 0;
}
