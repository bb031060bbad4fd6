#include "device/core/crt.h"

#include "texts/chat_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "device/core/files.h"
#include "device/core/system.h"
#include "device/core/utf.h"
#include "device/core/window_hooks.h"

ChatLogData ChatLog;
HWND MainWindow = nullptr;

namespace {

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

void write_to_transcript(const char16_t* path, const char16_t* line) {
    std::FILE* file = _wfopen(path, u"a");
    if (file == nullptr) {
        return;
    }
    std::string text = device::utf16_to_utf8(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

void MakeTranscriptPath() {
    char16_t folder[MAX_PATH] = {};
    std::lock_guard lock(ChatLog.lock);
    ChatLog.TranscriptPath[0] = u'\0';
    // Without a documents folder no transcript is kept: the empty path
    // opens no file.
    if (SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, FALSE) != TRUE) {
        return;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char16_t aichat[MAX_PATH];
    if (swprintf(aichat, MAX_PATH, u"%s\\aichat", folder) < 0) {
        return;
    }
    CreateDirectoryW(aichat, nullptr);
    // Year, month, hour, minute, second: the day is not part of the name.
    if (swprintf(ChatLog.TranscriptPath, MAX_PATH, u"%s\\%d-%d-%d_%d-%d.txt", aichat, now.wYear, now.wMonth,
                 now.wHour, now.wMinute, now.wSecond) < 0) {
        ChatLog.TranscriptPath[0] = u'\0';
    }
}

void AppendLine(const char16_t* line) {
    if (line == nullptr) {
        line = u"";
    }
    {
        std::lock_guard lock(ChatLog.lock);
        write_to_transcript(ChatLog.TranscriptPath, line);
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
    }
    InvalidateRect(MainWindow, nullptr, TRUE);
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

void ResetChatLogForTesting() {
    std::lock_guard lock(ChatLog.lock);
    std::memset(ChatLog.Lines, 0, sizeof ChatLog.Lines);
    ChatLog.LineCount = 0;
    ChatLog.ScrollCount = 0;
    ChatLog.VisibleLines = 10;
    ChatLog.TranscriptPath[0] = u'\0';
    ChatLog.observer = nullptr;
}
