// Drawing calls of the handheld platform: bitmaps and DIB sections, device
// contexts, blits, brushes, fonts and text, by their platform names.
//
// Every object lives in one handle table inside the device. A call on a null
// or deleted handle, or on a handle of the wrong kind, fails (FALSE, 0 or
// null as the call documents) without touching memory.
//
// Threads: any thread may call these functions; the table is locked inside.
// Two threads drawing into the same bitmap at once get mixed pixels, as on the
// device; the program draws from its UI thread only.
//
// Pixels: every bitmap has 32 bits per pixel, blue in the low byte
// (0x00RRGGBB). Colours passed in are COLORREF values (0x00BBGGRR).
#pragma once

#include "device/core/types.h"

// ---- Objects --------------------------------------------------------------

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows stored bottom-up; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// What GetObjectW reports for a bitmap. bmBits is the pixel memory of a DIB
// section (its first stored row), null for other bitmaps.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

// What GetObjectW reports for a DIB section when asked for this much: the
// BITMAP, then the header it was made from (biHeight's sign tells the row
// order). dsBitfields, dshSection and dsOffset are 0 on this device.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
    LONG lfHeight;  // > 0: cell height, < 0: character (em) height, 0: 16
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;  // <= 550 picks the regular face, above it the bold one
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// Bitmap of `width` × `height` 32-bit pixels, all black, usable with any
// context. Null for a size that is not positive, a bad context or no memory.
[[nodiscard]] HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// A 32-bit BI_RGB bitmap whose pixels the caller reaches through *bits
// (rows of 4 × width bytes, bottom row first when biHeight > 0). The pixels
// start black. `dc` and `section`/`offset` are accepted and ignored; usage
// must be DIB_RGB_COLORS. Null (and *bits null) on any other format.
[[nodiscard]] HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                       DWORD offset);

[[nodiscard]] HBRUSH CreateSolidBrush(COLORREF colour);

// A font as described; the face is found by name (case-insensitive) among the
// fonts the device knows, the default sans face when the name is unknown.
[[nodiscard]] HFONT CreateFontIndirectW(const LOGFONTW* font);

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// Stock objects belong to the device: DeleteObject on them succeeds and does
// nothing. Null for an unknown index.
HGDIOBJ GetStockObject(int index);

// Deletes a bitmap, brush or font. FALSE for a null or unknown handle, for a
// device-owned bitmap, and for an object still selected into a context
// (select it out first).
BOOL DeleteObject(HGDIOBJ object);

// Fills `buffer` with a BITMAP (bitmaps) or LOGFONTW (fonts) when `size` is
// large enough; returns the bytes written, or the size needed when `buffer`
// is null, 0 on failure. For a DIB section and a `size` of at least a
// DIBSECTION, fills a DIBSECTION instead.
int GetObjectW(HGDIOBJ object, int size, void* buffer);

// ---- Device contexts ------------------------------------------------------

// A memory context drawing into whatever bitmap is selected into it. It
// starts with a 1 × 1 default bitmap that holds no pixels, so drawing before
// a bitmap is selected shows nowhere. `dc` null means compatible with the
// screen.
[[nodiscard]] HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

constexpr UINT OBJ_BITMAP = 7;
// The bitmap selected into a context (OBJ_BITMAP): a memory context's
// selection (its 1 x 1 default bitmap at first), or the bitmap a window or
// screen context draws into. Null for a bad context and for other types.
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

// GetDC(nullptr): a context on the whole screen. GetDC(window): the window's
// context from the window system. ReleaseDC gives back a context from GetDC
// (or one the window system made) and returns 1; 0 for a memory context or a
// bad handle.
[[nodiscard]] HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// The screen's size (HORZRES, VERTRES), its depth (BITSPIXEL 32, PLANES 1) and
// its dots per inch (LOGPIXELSX/Y: 96 times the screen's scale on that axis,
// so 96 on a 240 x 320 screen and 192 on a 480 x 640 one; see
// device/user/screen_scale.h). 0 for an unknown index or a bad context.
int GetDeviceCaps(HDC dc, int index);

// Selects a bitmap (memory contexts only), font or brush into `dc` and
// returns the object of that kind selected before; null on failure (bad
// handle, a bitmap selected elsewhere, a bitmap into a window context).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Each returns the previous value; 0 (CLR_INVALID for colours) on a bad
// context or mode.
int SetBkMode(HDC dc, int mode);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int GetBkMode(HDC dc);
COLORREF GetTextColor(HDC dc);
COLORREF GetBkColor(HDC dc);

// ---- Blits and fills ------------------------------------------------------

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Copies w × h pixels from (sx, sy) of `src` to (x, y) of `dst` (SRCCOPY),
// or fills them (WHITENESS, BLACKNESS, PATCOPY with the selected brush; `src`
// is not used). Pixels are written only where the destination lies inside
// its bitmap and clip rectangle and the source inside its own. FALSE for a
// bad context or an unknown operation.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);

// Scales sw × sh source pixels to w × h destination pixels, nearest pixel
// (one to one when the sizes are equal), clipped like BitBlt. SRCCOPY only
// (and the fills of BitBlt). Sizes must be positive.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);

// Fills [left, right) × [top, bottom) with the brush (the window system's
// background erase). Returns non-zero on success.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// ---- Text -----------------------------------------------------------------

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_EXTERNALLEADING = 0x0200;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_EDITCONTROL = 0x2000;

// Draws (or with DT_CALCRECT measures) `count` units of `text` (-1: up to
// the terminator) in the context's font and text colour, over what is there
// (TRANSPARENT) or on the background colour (OPAQUE).
//
// Lines end at CR, LF, CR LF or LF CR; a break at the very end adds no line.
// DT_WORDBREAK wraps where Unicode line breaking allows a break: after a
// run of spaces, after a hyphen, a slash, "?" or a tab, between ideographs.
// A piece (the text up to the next such opportunity) stays on the line only
// if it fits there together with the spaces that end it; a left-aligned
// line keeps those spaces and counts them in its width, a centred or
// right-aligned one drops one of them. A piece wider than the rectangle gets
// a line of its own and is not split, unless DT_EDITCONTROL splits it where
// it stops fitting. DT_SINGLELINE ignores line ends and wrapping. Every line
// is tmHeight pixels (+ tmExternalLeading with DT_EXTERNALLEADING). Without
// DT_NOCLIP the text is clipped to the rectangle, and drawing stops after
// the first line that passes its bottom. "&x" underlines x, "&&" shows one
// "&", and a lone "&" at the very end is shown as it is, unless DT_NOPREFIX.
//
// DT_CALCRECT draws nothing and sets rect->right to left + the widest line
// and rect->bottom to top + the height of all lines.
//
// Returns the height of the text (from rect->top to the bottom of the last
// line), at least 1; 0 on failure or for count 0.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);

// Width of `count` units of `text` in the context's font and the font's cell
// height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
