/*
 * Runs start-up learning as one thread: Brain is loaded and taught the table's texts under
 * BrainLock, the journal is synced, and after a pause the input is freed and a random greeting
 * shown.
 */
#include "control/brain_loader.h"

#include "control/brain_keeper.h"
#include "control/brain_state.h"
#include "control/progress.h"
#include "device/core/crt.h"
#include "device/core/threads.h"
#include "texts/chat_log.h"
#include "texts/string_table.h"

std::atomic<bool> BusyFlag{true};

namespace {

constexpr int kBuiltInPairs = 26;
constexpr int kGreetings = 6;
constexpr DWORD kWaitingScreenMs = 500;

void LearnString(const char16_t* format, int number) {
    char16_t key[32];
    swprintf(key, 32, format, number);
    auto guard = LockStrings(StringTable);
    control::LearnAndJournal(GetString(StringTable, key, kLineCapacity));
}

}  // namespace

void TrainFromStrings() {
    for (int a = 1; a <= kBuiltInPairs; ++a) {
        LearnString(u"train%d", a);
        LearnString(u"random%d", a);
    }
}

DWORD BrainLoader(void*) {
    BusyFlag.store(true);
    {
        std::lock_guard<std::mutex> guard(BrainLock);
        // Must precede the training: without a store it clears Brain, which would wipe out the
        // texts just taught.
        control::LoadBrainAtStart();
        TrainFromStrings();
    }
    // One sync for all the texts, and a save once the conversation rests.
    control::SyncJournal();
    control::NoteBrainChanged();
    control::Reach(control::Milestone::BrainLoaded);
    Sleep(kWaitingScreenMs);
    BusyFlag.store(false);

    char16_t key[32];
    // A remainder of 0 gives "greet1", one of 5 gives "greet6".
    swprintf(key, 32, u"greet%d", RandomNumber() % kGreetings + 1);
    {
        auto guard = LockStrings(StringTable);
        AppendLine(GetString(StringTable, key, kLineCapacity));
    }
    // Reached after the greeting is appended, so whoever waits for this milestone finds it in the
    // log.
    control::Reach(control::Milestone::StartupLearningOver);
    return 1;
}
