#include "control/chat_worker.h"

#include "control/brain_access.h"
#include "control/brain_keeper.h"
#include "control/brain_state.h"
#include "control/progress.h"
#include "device/core/crt.h"
#include "device/core/threads.h"
#include "engine/chat_turn.h"
#include "texts/chat_log.h"
#include "texts/string_table.h"

char16_t PendingInput[kPendingInputCapacity] = {};
std::mutex PendingInputLock;
HANDLE InputReady = nullptr;
std::atomic<bool> QuitFlag{false};

namespace {

constexpr std::size_t kLine = 255;  // 254 characters and a terminator

}  // namespace

void AnswerLine(const char16_t* line) {
    char16_t reply[kLine] = {};
    const bool erase = _wcsicmp(line, u"!delebrain") == 0;
    bool learned = false;
    if (erase) {
        control::EraseBrain();
        wcscpy(reply, u"Brain deleted.");
    } else {
        std::lock_guard<std::mutex> brainGuard(BrainLock);
        if (_wcsicmp(line, u"!listwords") == 0) {
            swprintf(reply, kLine, u"%d known word(s).", static_cast<int>(Brain.nodeCount()));
        } else {
            control::LearnAndJournal(line);
            learned = true;
            if (RandomNumber() % 4 == 0) {
                char16_t key[kLine];
                swprintf(key, kLine, u"random%d", RandomNumber() % 30 + 1);
                auto stringsGuard = LockStrings(StringTable);
                wcsncpy(reply, GetString(StringTable, key, 255), kLine - 1);
            } else {
                ChatTurnReply(Brain, line, reply);
            }
        }
    }
    // The line is on the disk before its answer is shown.
    if (learned) {
        control::SyncJournal();
        control::NoteBrainChanged();
    }
    char16_t output[kLine];
    swprintf(output, kLine, u"  %s", reply);  // cut to 254 characters when it must be
    AppendLine(output);
}

DWORD ChatWorker(void*) {
    if (QuitFlag.load() || !InputReady) return 0;
    for (;;) {
        const bool woken = WaitForSingleObject(InputReady, INFINITE) == WAIT_OBJECT_0;
        // The shutdown wakes the worker to end it; that wake-up is no line.
        if (QuitFlag.load()) break;
        if (woken) {
            char16_t line[kPendingInputCapacity];
            {
                std::lock_guard<std::mutex> guard(PendingInputLock);
                wcscpy(line, PendingInput);
            }
            AnswerLine(line);
            control::NoteTurnCompleted();
        }
        if (QuitFlag.load()) break;
    }
    return 0;
}
