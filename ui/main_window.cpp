/*
 * Routes the main window's messages: creation attaches the shell's menu bar, painting and the fade
 * timer go to the chat view and the avatar, and a settings change lays the windows out again. Menu
 * choices arrive as WM_COMMAND and open a message box, a dialog or the closing sequence. The
 * activation record is prepared at creation and handed to the shell on later messages, so it has
 * to outlive the call that fills it.
 */
#include "ui/main_window.h"

#include "device/shell/shell.h"
#include "device/user/dialog.h"
#include "device/user/message_box.h"
#include "device/user/resources.h"
#include "device/user/user.h"
#include "texts/chat_log.h"
#include "ui/about.h"
#include "ui/avatar.h"
#include "ui/brain_notices.h"
#include "ui/chat_view.h"
#include "ui/handles.h"
#include "ui/scale.h"

HINSTANCE ModuleInstance = nullptr;

namespace {

constexpr const char16_t* kHelpText =
    u"Enter text in the bottom editbox and press enter to chat with the Chatterbot.\n\nSpecial commands are: "
    u"\n!listwords\n!delebrain";

HWND menuBar = nullptr;
SHACTIVATEINFO activation{};

void Create(HWND window) {
    // WM_CREATE is sent from inside CreateWindowExW, so the handle is known here before that call
    // returns.
    MainWindow = window;
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = window;
    info.dwFlags = 0;
    info.nToolBarId = IDR_MENUBAR;
    info.hInstRes = ModuleInstance;
    info.nBmpId = 0;
    info.cBmpImages = 0;
    menuBar = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
    activation = SHACTIVATEINFO{};
    activation.cbSize = 12;
}

void Destroy() {
    // The parent gets WM_DESTROY while its children still exist, so the edit control can still be
    // given its own procedure back.
    SetWindowLongW(InputBox, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(PreviousEditProc));
    DestroyWindow(menuBar);
    menuBar = nullptr;
    PostQuitMessage(0);
}

}  // namespace

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            Create(window);
            return 0;
        case WM_DESTROY:
            Destroy();
            return 0;
        case WM_ACTIVATE:
            SHHandleWMActivate(window, wParam, lParam, &activation, 0);
            return 0;
        case WM_PAINT:
            return PaintChatView(window);
        case WM_ERASEBKGND:
            // Nonzero reports the background as erased, which keeps the class's white brush from
            // flashing before the paint.
            return 1;  // the chat view covers every pixel itself
        case WM_SETTINGCHANGE:
            SHHandleWMSettingChange(window, wParam, lParam, &activation);
            LayoutWindows();
            return 0;
        case WM_TIMER:
            AdvanceFade(window);
            return 0;
        case kBrainNoticeMessage:
            ShowBrainNotices();
            return 0;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kCommandHelp:
                    MessageBoxW(MainWindow, kHelpText, u"Info", MB_ICONINFORMATION);
                    return 0;
                case kCommandQuit:
                    // WM_CLOSE falls through to DefWindowProcW, which destroys the window; as the
                    // message is sent, not posted, Destroy has run before this returns.
                    SendMessageW(window, WM_CLOSE, 0, 0);
                    return 0;
                case kCommandAbout: {
                    HRSRC found = FindResourceW(ModuleInstance, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
                    HGLOBAL loaded = LoadResource(ModuleInstance, found);
                    DialogBoxIndirectParamW(ModuleInstance, LockResource(loaded), window, AboutDialogProc, 0);
                    return 0;
                }
                default:
                    return DefWindowProcW(window, message, wParam, lParam);
            }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}
