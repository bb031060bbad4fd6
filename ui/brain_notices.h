// What the chat window tells the user about the brain file: the messages of
// the conversation (the brain could not be read, was damaged and salvaged,
// cannot be guarded, ...) each once in a message box, and a save at the end
// that failed, with its reason, before the program ends.
//
//   WatchBrainNotices(chat);               // before chat.Start()
//   ... MainWindowProc: case kBrainNoticeMessage: ShowBrainNotices();
//   exitCode = ReportConversationEnd(chat.Stop(), exitCode);
//
// Threads: the UI thread, except the waker WatchBrainNotices installs.
#pragma once

#include "control/chat.h"
#include "device/user/user.h"

// Posted to MainWindow when a message about the brain is waiting.
constexpr UINT kBrainNoticeMessage = WM_USER + 1;

// From now on every message about the brain posts kBrainNoticeMessage to
// MainWindow, from whichever thread gives it.
void WatchBrainNotices(Chat& chat);

// Shows every waiting message about the brain, one message box each time
// (owned by MainWindow), until none waits, and each on standard error too. A
// message that comes while a box is open is shown after it.
void ShowBrainNotices();

// After the conversation's end: a failed save is said in a message box, with
// its reason (the file on disk is unchanged), and on standard error; the
// result is then 1. Otherwise the result is `exitCode`.
int ReportConversationEnd(const Chat::End& end, int exitCode);
