/*
 * Brings messages about the brain to the user as message boxes. The installed waker only posts to
 * the window, which leaves the box itself to the UI thread, where ShowBrainNotices drains the
 * queue.
 */
#include "ui/brain_notices.h"

#include <cstdio>
#include <string>

#include "device/core/utf.h"
#include "device/user/message_box.h"
#include "texts/chat_log.h"
#include "ui/handles.h"

namespace {

constexpr const char16_t* kCaption = u"VARN Engine";

}  // namespace

void WatchBrainNotices(Chat& chat) {
    chat.WakeOnNotice([] {
        if (MainWindow) PostMessageW(MainWindow, kBrainNoticeMessage, 0, 0);
    });
}

void ShowBrainNotices() {
    // MessageBoxW runs its own message loop, so a new notice can re-enter this function on the
    // same thread.
    static bool showing = false;
    if (showing) return;  // the loop below takes it once the open box closes
    showing = true;
    for (std::string notice = Chat::TakeNotices(); !notice.empty(); notice = Chat::TakeNotices()) {
        // Also where the desktop session keeps the program's output.
        std::fprintf(stderr, "varn-engine: %s\n", notice.c_str());
        const std::u16string text = device::utf8_to_utf16(notice);
        MessageBoxW(MainWindow, text.c_str(), kCaption, MB_ICONWARNING);
    }
    showing = false;
}

int ReportConversationEnd(const Chat::End& end, int exitCode) {
    if (!end.failed) return exitCode;
    std::fprintf(stderr, "varn-engine: the brain was not saved: %s\n", end.reason.c_str());
    const std::u16string text = end.FailureNotice();
    // The window may be destroyed by now, and a box with an invalid owner would not appear.
    MessageBoxW(IsWindow(MainWindow) ? MainWindow : nullptr, text.c_str(), kCaption, MB_ICONERROR);
    return 1;
}
