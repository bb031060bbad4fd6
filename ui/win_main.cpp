// The chat program's life: single instance, window class, avatar picture,
// transcript, the two windows, the conversation's threads, the fade timer,
// the message loop, and the shutdown that saves the brain.
#include <cstdio>
#include <optional>
#include <string>

#include "control/chat.h"
#include "device/main/win_main.h"
#include "device/core/crt.h"
#include "device/core/files.h"
#include "device/gdi/gdi.h"
#include "device/shell/image.h"
#include "device/user/edit_control.h"
#include "device/user/instances.h"
#include "device/user/message_box.h"
#include "device/user/resources.h"
#include "device/user/user.h"
#include "device/core/utf.h"
#include "texts/chat_log.h"
#include "texts/program_paths.h"
#include "ui/brain_notices.h"
#include "ui/chat_windows.h"
#include "ui/handles.h"
#include "ui/input_box.h"
#include "ui/main_window.h"
#include "ui/scale.h"

namespace {

constexpr UINT_PTR kFadeTimer = 1234;
constexpr UINT kFadePeriod = 1500;

// The one-writer lock on brain.dat, held for the whole run. A lock that
// cannot be made leaves the program running (a notice says so).
bool TakeTheBrain(Chat& chat) {
    const auto refused = chat.Claim();
    if (!refused) return true;
    std::fprintf(stderr, "varn-engine: %s; ending without writing it\n", refused->c_str());
    const std::u16string text = u"The brain is in use by another program, so the chatterbot cannot start:\n\n" +
                                device::utf8_to_utf16(*refused);
    MessageBoxW(nullptr, text.c_str(), kChatWindowTitle, MB_ICONERROR);
    return false;
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCmd) {
    ModuleInstance = instance;

    if (HWND running = FindWindowW(kChatWindowClass, kChatWindowTitle)) {
        SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
        return 0;
    }
    Chat chat("varn-engine");
    if (!TakeTheBrain(chat)) return 0;

    if (!RegisterChatWindowClass(instance)) return 0;

    char16_t avatarName[MAX_PATH];
    swprintf(avatarName, MAX_PATH, u"avatar%d.gif", ScaleX(1));
    AvatarBitmap = SHLoadImageFile(MakePath(ProgramDir, u"", avatarName));

    chat.BeginTranscript();

    if (!CreateChatWindows(instance)) return 0;

    WatchBrainNotices(chat);
    chat.Start();

    PreviousEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongW(InputBox, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(InputBoxProc)));
    SetTimer(MainWindow, kFadeTimer, kFadePeriod, nullptr);
    LayoutWindows();
    ShowWindow(MainWindow, showCmd);
    UpdateWindow(MainWindow);
    SetFocus(InputBox);
    // What came before the window could show it (the brain's claim).
    ShowBrainNotices();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    // Saves the brain (after start-up learning, if it is still running), sets
    // QuitFlag and ends the conversation's threads; a failed save is said.
    const int exitCode = ReportConversationEnd(chat.Stop(), static_cast<int>(message.wParam));
    DeleteObject(AvatarBitmap);
    AvatarBitmap = nullptr;
    return exitCode;
}
