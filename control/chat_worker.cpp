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

std::deque<std::u16string> PendingInput;
std::mutex PendingInputLock;
HANDLE InputReady = nullptr;
std::atomic<bool> QuitFlag{false};

void MakeReply(const char16_t* line, char16_t* reply) {
    if (RandomNumber() % 4 == 0) {
        char16_t key[kLineCapacity];
        swprintf(key, kLineCapacity, u"random%d", RandomNumber() % 30 + 1);
        auto stringsGuard = LockStrings(StringTable);
        wcsncpy(reply, GetString(StringTable, key, kLineCapacity), kLongestLine);
    } else {
        ChatTurnReply(Brain, line, reply);
    }
}

void MakeAnswer(const char16_t* line, char16_t* reply) {
    const bool erase = _wcsicmp(line, u"!delebrain") == 0;
    bool learned = false;
    if (erase) {
        control::EraseBrain();
        wcscpy(reply, u"Brain deleted.");
    } else {
        std::lock_guard<std::mutex> brainGuard(BrainLock);
        if (_wcsicmp(line, u"!listwords") == 0) {
            swprintf(reply, kLineCapacity, u"%d known word(s).", static_cast<int>(Brain.nodeCount()));
        } else {
            control::LearnAndJournal(line);
            learned = true;
            MakeReply(line, reply);
        }
    }
    // The line is on the disk before its answer is shown.
    if (learned) {
        control::SyncJournal();
        control::NoteBrainChanged();
    }
}

void AnswerLine(const char16_t* line) {
    char16_t reply[kLineCapacity] = {};
    MakeAnswer(line, reply);
    // The turn counts as done before its answer is appended: a front end
    // that waits for it (varn-chat's piped input) is woken once, by the
    // answer's line, and then finds the turn done.
    control::NoteTurnCompleted();
    char16_t output[kLineCapacity];
    swprintf(output, kLineCapacity, u"  %s", reply);  // cut to kLongestLine characters when it must be
    AppendLine(output);
}

DWORD ChatWorker(void*) {
    if (QuitFlag.load() || !InputReady) return 0;
    for (;;) {
        const bool woken = WaitForSingleObject(InputReady, INFINITE) == WAIT_OBJECT_0;
        // The shutdown wakes the worker to end it; that wake-up is no line.
        if (QuitFlag.load()) break;
        // Every line that waits, one turn each, oldest first.
        while (woken && !QuitFlag.load()) {
            std::u16string line;
            {
                std::lock_guard<std::mutex> guard(PendingInputLock);
                if (PendingInput.empty()) break;
                line = std::move(PendingInput.front());
                PendingInput.pop_front();
            }
            AnswerLine(line.c_str());
        }
        if (QuitFlag.load()) break;
    }
    return 0;
}
