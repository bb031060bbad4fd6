#include "device/core/crt.h"

#include "texts/chat_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "device/core/private_files.h"
#include "device/core/system.h"
#include "device/core/utf.h"

ChatLogData ChatLog;

namespace {

// Held across a whole append, before the chat log's lock: the transcript
// gets the lines in the buffer's order without the file being written under
// the lock that painting takes.
std::mutex transcriptLock;

// How many lines the buffer keeps for a number of visible lines: a screen
// lower than one line still keeps the newest, and 50 slots are all there is.
int capacity_for(int visibleLines) { return std::clamp(visibleLines, 1, kChatLogSlots); }

void copy_line(char16_t* slot, const char16_t* line) {
    std::size_t i = 0;
    for (; i < kLineCapacity - 1 && line[i] != u'\0'; ++i) {
        slot[i] = line[i];
    }
    slot[i] = u'\0';
}

// This run's transcript, open from its first line to the end of the run,
// and whether the user has been told that it cannot be written. Both under
// transcriptLock.
device::PrivateAppendFile transcript;
bool transcript_problem_told = false;

// Once a run: the conversation goes on without (all of) its transcript.
void tell_transcript_problem(const std::string& problem) {
    if (transcript_problem_told) return;
    transcript_problem_told = true;
    std::fprintf(stderr, "%s: the conversation is not written to its transcript: %s\n",
                 program_invocation_short_name, problem.c_str());
}

void write_to_transcript(const char16_t* path, const char16_t* line) {
    // No path: no documents folder, told when the path was made, or a
    // line before the start made one.
    if (*path == u'\0') return;
    std::string text = device::utf16_to_utf8(line);
    text.push_back('\n');
    if (std::string problem = transcript.append(path, text); !problem.empty()) {
        tell_transcript_problem(problem);
    }
}

}  // namespace

void MakeTranscriptPath() {
    char16_t folder[MAX_PATH] = {};
    std::lock_guard transcriptGuard(transcriptLock);
    std::lock_guard lock(ChatLog.lock);
    ChatLog.TranscriptPath[0] = u'\0';
    transcript.close();
    transcript_problem_told = false;
    // Without a documents folder no transcript is kept: the empty path
    // opens no file.
    if (SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, FALSE) != TRUE) {
        tell_transcript_problem("the documents folder cannot be found or made");
        return;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char16_t aichat[MAX_PATH];
    if (swprintf(aichat, MAX_PATH, u"%s\\aichat", folder) < 0) {
        tell_transcript_problem("the documents folder's path is too long");
        return;
    }
    // Private: the transcripts hold everything the user typed.
    if (std::string problem = device::make_private_folder(aichat); !problem.empty()) {
        tell_transcript_problem(problem);
    }
    // Year, month, hour, minute, second: the day is not part of the name.
    if (swprintf(ChatLog.TranscriptPath, MAX_PATH, u"%s\\%d-%d-%d_%d-%d.txt", aichat, now.wYear, now.wMonth,
                 now.wHour, now.wMinute, now.wSecond) < 0) {
        tell_transcript_problem("the documents folder's path is too long");
        ChatLog.TranscriptPath[0] = u'\0';
    }
}

void AppendLine(const char16_t* line) {
    if (line == nullptr) {
        line = u"";
    }
    std::function<void()> repaint;
    {
        std::lock_guard transcriptGuard(transcriptLock);
        char16_t transcript[MAX_PATH];
        {
            std::lock_guard lock(ChatLog.lock);
            std::memcpy(transcript, ChatLog.TranscriptPath, sizeof transcript);
        }
        write_to_transcript(transcript, line);
        {
            std::lock_guard lock(ChatLog.lock);
            if (ChatLog.LineCount < capacity_for(ChatLog.VisibleLines)) {
                copy_line(ChatLog.Lines[ChatLog.LineCount], line);
                ++ChatLog.LineCount;
            } else {
                ++ChatLog.ScrollCount;
                std::memmove(ChatLog.Lines[0], ChatLog.Lines[1],
                             sizeof(ChatLog.Lines[0]) * static_cast<std::size_t>(kChatLogSlots - 1));
                copy_line(ChatLog.Lines[ChatLog.LineCount - 1], line);
            }
            if (ChatLog.observer) {
                ChatLog.observer(line);
            }
            repaint = ChatLog.repaint;
        }
    }
    if (repaint) repaint();
}

void SetVisibleLines(int n) {
    std::lock_guard lock(ChatLog.lock);
    ChatLog.VisibleLines = n;
    const int keep = capacity_for(n);
    if (ChatLog.LineCount > keep) {
        const int dropped = ChatLog.LineCount - keep;
        ChatLog.ScrollCount += dropped;
        std::memmove(ChatLog.Lines[0], ChatLog.Lines[dropped], sizeof(ChatLog.Lines[0]) * static_cast<std::size_t>(keep));
        ChatLog.LineCount = keep;
    }
}

void SetChatLogObserver(std::function<void(const char16_t* line)> observer) {
    std::lock_guard lock(ChatLog.lock);
    ChatLog.observer = std::move(observer);
}

void SetChatLogRepaint(std::function<void()> repaint) {
    std::lock_guard lock(ChatLog.lock);
    ChatLog.repaint = std::move(repaint);
}

void ResetChatLogForTesting() {
    std::lock_guard transcriptGuard(transcriptLock);
    std::lock_guard lock(ChatLog.lock);
    std::memset(ChatLog.Lines, 0, sizeof ChatLog.Lines);
    ChatLog.LineCount = 0;
    ChatLog.ScrollCount = 0;
    ChatLog.VisibleLines = 10;
    ChatLog.TranscriptPath[0] = u'\0';
    transcript.close();
    transcript_problem_told = false;
    ChatLog.observer = nullptr;
    ChatLog.repaint = nullptr;
}
