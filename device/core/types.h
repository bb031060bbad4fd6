// Basic types of the handheld platform's programming interface, as the chat
// system uses them. Characters are 16-bit units (char16_t); Linux's wchar_t
// is 32 bits wide and never appears in the system's text.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using ATOM = WORD;
using LANGID = WORD;
using COLORREF = DWORD;

// Message parameters are pointer-sized, as on the device.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Kernel objects (threads, events) and GDI objects are opaque handles.
using HANDLE = void*;
using HGDIOBJ = void*;

#define VARN_DECLARE_HANDLE(name) \
    struct name##__;              \
    using name = name##__*

VARN_DECLARE_HANDLE(HWND);
VARN_DECLARE_HANDLE(HDC);
VARN_DECLARE_HANDLE(HBITMAP);
VARN_DECLARE_HANDLE(HFONT);
VARN_DECLARE_HANDLE(HBRUSH);
VARN_DECLARE_HANDLE(HMENU);
VARN_DECLARE_HANDLE(HICON);
VARN_DECLARE_HANDLE(HCURSOR);
VARN_DECLARE_HANDLE(HINSTANCE);
VARN_DECLARE_HANDLE(HRSRC);
VARN_DECLARE_HANDLE(HGLOBAL);

#undef VARN_DECLARE_HANDLE

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr int MAX_PATH = 260;

constexpr WORD LOWORD(WPARAM v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(WPARAM v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
