/*
 * Runs a full-screen dialog that paints a picture with text over it and, on a tap, hands a web
 * address to the shell. AboutDialogProc routes the messages: painting goes to Paint, a tap to
 * OpenWebPage, and IDOK or a close message ends the dialog with 1 or 0. The painted text and the
 * tap both take the address from MakerWebAddress, so the one shown is the one opened.
 */
#include "ui/about.h"

#include <string>

#include "device/core/crt.h"
#include "device/core/utf.h"
#include "device/gdi/gdi.h"
#include "device/shell/shell.h"
#include "device/user/dialog.h"
#include "device/user/user.h"
#include "engine/line.h"
#include "texts/string_table.h"
#include "ui/chat_view.h"
#include "ui/handles.h"
#include "ui/scale.h"
#include "varn_version.h"

namespace {

constexpr const char16_t* kDefaultWebAddress = u"https://varn-engine.example/";
constexpr const char16_t* kBrowser = u"iexplore.exe";

// Empty until the first MakerWebAddress call fills it; after that it is not assigned again, so the
// returned pointer stays valid.
std::u16string webAddress;

std::u16string AboutText() {
    // The same version as --version gives.
    return u"VARN Engine " + device::utf8_to_utf16(VARN_VERSION) +
           u"\nthe little chatterbot that learns every word you type\n\n"
           u"Made with care for small screens.\nTap anywhere to visit its web page.\n" +
           std::u16string(MakerWebAddress());
}

void Paint(HWND dialog) {
    PAINTSTRUCT ps;
    HDC paint = BeginPaint(dialog, &ps);
    HDC memory = CreateCompatibleDC(paint);
    HGDIOBJ previous = SelectObject(memory, AvatarBitmap);
    // Copying one 240-unit width from the source's left edge takes the picture half and leaves out
    // the mask beside it.
    BitBlt(paint, (ScreenWidth - ScaleX(240)) / 2, 0, ScaleX(240), ScaleY(240), memory, 0, 0, SRCCOPY);
    // AvatarBitmap is shared with the chat view and can be selected into only one context at a
    // time, so it must be released here.
    SelectObject(memory, previous);
    DeleteDC(memory);
    GetScreenSize(ScreenWidth, ScreenHeight);
    RECT text{0, ScaleY(10), ScreenWidth, ScaleY(100)};
    const std::u16string about = AboutText();
    DrawTextInRect(u"tahoma", ScaleY(12), 100, 0, paint, about.c_str(), &text, DT_WORDBREAK | DT_CENTER);
    EndPaint(dialog, &ps);
}

}  // namespace

const char16_t* MakerWebAddress() {
    if (webAddress.empty()) {
        // The guard lasts to the end of this block, so the text is copied into webAddress while
        // the table is still locked.
        auto guard = LockStrings(StringTable);
        const char16_t* configured = GetString(StringTable, u"website", kLineCapacity);
        webAddress = *configured ? configured : kDefaultWebAddress;
    }
    return webAddress.c_str();
}

void OpenWebPage(const char16_t* program, const char16_t* parameters) {
    SHELLEXECUTEINFO info{};
    info.cbSize = 60;
    info.fMask = 0;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOW;
    ShellExecuteEx(&info);
}

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            SHINITDLGINFO info{};
            info.dwMask = SHIDIM_FLAGS;
            info.hDlg = dialog;
            info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU;
            SHInitDialog(&info);
            return 1;
        }
        case WM_PAINT:
            Paint(dialog);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                EndDialog(dialog, 1);
                return 1;
            }
            return 0;
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return 1;
        case WM_LBUTTONUP:
            OpenWebPage(kBrowser, MakerWebAddress());
            return 0;
        default:
            return 0;
    }
}
