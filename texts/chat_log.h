// The conversation: the lines that fit on the screen, and this run's
// transcript file in the documents folder's "aichat" folder.
//
// Every line appended goes to the screen buffer and to the transcript (UTF-8,
// one line and "\n" each, the file kept open for appending for the run and
// written through at each line, opened again when it has been removed), then
// the repaint listener the window registers is called. The transcripts are
// the user's alone: the aichat folder is 0700 and the files 0600 whatever the
// umask, and a transcript is never written through a symbolic link. When the
// transcript cannot be written, standard error says so once a run and the
// conversation goes on.
//
// Lock order: the transcript's own lock (inside AppendLine, held while a
// line is written to the file), then the chat log's lock, which is the last
// one taken: nothing else is locked while it is held, and no file is
// written under it.
#pragma once

#include <functional>
#include <mutex>

#include "device/core/types.h"
#include "engine/line.h"

constexpr int kChatLogSlots = 50;

struct ChatLogData {
    // The shown lines, oldest in slot 0. Slot i holds line number
    // ScrollCount + i of the run (counting from 0), whose parity picks its
    // colour. Slots at and beyond LineCount are never shown.
    char16_t Lines[kChatLogSlots][kLineCapacity] = {};
    int LineCount = 0;
    // Lines that have left the top since start; only grows.
    int ScrollCount = 0;
    // Lines that fit on the screen. The buffer keeps at most this many, but
    // always at least the newest line and never more than 50.
    int VisibleLines = 10;
    // This run's transcript file (device path), empty until made.
    char16_t TranscriptPath[MAX_PATH] = {};
    // Guards every field; painting holds it while it reads the buffer.
    std::mutex lock;
    std::function<void(const char16_t* line)> observer;
    std::function<void()> repaint;
};

extern ChatLogData ChatLog;

// Makes TranscriptPath: <documents>\aichat\<year>-<month>-<hour>_<minute>-<second>.txt
// from the local time (no day: two runs at the same time of the same month
// share a file and the second continues it). Makes the aichat folder, or
// takes this user's away from the group and others. Closes the transcript
// of a path made before.
// Called once at start on the UI thread, before any thread appends.
void MakeTranscriptPath();

// Writes `line` to the transcript and into the buffer (cut to kLongestLine characters
// there), scrolling the oldest line out when the buffer is full, then calls
// the repaint listener. Callable from any thread.
void AppendLine(const char16_t* line);

// Makes n the number of visible lines, dropping the oldest held lines beyond
// it; a larger n brings none back. Does not repaint. UI thread.
void SetVisibleLines(int n);

// Observer for the terminal front end: called with each appended line, under
// the chat-log lock, right after the buffer update, so observers see lines in
// the transcript file's order. The observer must take no other lock. An empty
// function removes it.
void SetChatLogObserver(std::function<void(const char16_t* line)> observer);

// The repaint listener: called after every append, on the appending thread,
// with no lock held (the chat window asks its main window to repaint). An
// empty function removes it.
void SetChatLogRepaint(std::function<void()> repaint);

// Back to the start values, observer and listener removed (tests only).
void ResetChatLogForTesting();
