#include "control/conversation.h"

#include "control/brain_access.h"
#include "control/brain_keeper.h"
#include "control/brain_loader.h"
#include "control/brain_state.h"
#include "control/chat_worker.h"
#include "control/progress.h"
#include "device/core/crt.h"
#include "device/core/threads.h"
#include "texts/chat_log.h"

namespace {

// Kept open (unlike on the device, where both are closed at once) so that the
// stop can wait for the threads to end.
HANDLE workerThread = nullptr;
HANDLE loaderThread = nullptr;
bool started = false;

// Sets QuitFlag, wakes the worker from its wait and waits for both threads.
void EndThreads() {
    if (BrainStore* store = control::RunStore()) store->StopBackgroundSaves();
    QuitFlag.store(true);
    if (InputReady) EventModify(InputReady, EVENT_SET);
    for (HANDLE* thread : {&workerThread, &loaderThread}) {
        if (*thread) {
            WaitForSingleObject(*thread, INFINITE);
            CloseHandle(*thread);
            *thread = nullptr;
        }
    }
}

}  // namespace

bool StartConversation() {
    if (started) return true;
    started = true;
    InputReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // A front end claims the brain first; a test may start without.
    control::OpenUnclaimedRunStore();
    control::StartBackgroundSaver();
    workerThread = CreateThread(nullptr, 0, ChatWorker, nullptr, 0, nullptr);
    loaderThread = CreateThread(nullptr, 0, BrainLoader, nullptr, 0, nullptr);
    return InputReady && workerThread && loaderThread;
}

bool HandOverLine(const char16_t* line) {
    std::u16string taken(line);
    if (taken.size() > kPendingInputCapacity - 1) taken.resize(kPendingInputCapacity - 1);
    {
        std::lock_guard<std::mutex> guard(PendingInputLock);
        if (PendingInput.size() >= kPendingLines) return false;
        PendingInput.push_back(std::move(taken));
    }
    EventModify(InputReady, EVENT_SET);
    return true;
}

namespace {

bool HandOverRoom() {
    std::lock_guard<std::mutex> guard(PendingInputLock);
    return PendingInput.size() < kPendingLines;
}

// The lines still waiting for the worker at the end: learned (and
// journalled) now, unanswered, so that the final save keeps them.
void LearnWaitingLines() {
    std::deque<std::u16string> waiting;
    {
        std::lock_guard<std::mutex> guard(PendingInputLock);
        waiting.swap(PendingInput);
    }
    if (waiting.empty()) return;
    std::lock_guard<std::mutex> brainGuard(BrainLock);
    for (const std::u16string& line : waiting) {
        if (_wcsicmp(line.c_str(), u"!delebrain") == 0 || _wcsicmp(line.c_str(), u"!listwords") == 0) continue;
        control::LearnAndJournal(line.c_str());
    }
}

}  // namespace

bool SubmitLine(const char16_t* typed) {
    if (BusyFlag.load() || !typed || !*typed) return false;
    // No room for it: refused like a line while the waiting screen shows, so
    // no line is echoed that is not answered. (Only this thread adds lines,
    // so the room found here is there for the hand-over below.)
    if (!HandOverRoom()) return false;
    char16_t echo[kLineCapacity];
    swprintf(echo, kLineCapacity, u"user: %s", typed);
    AppendLine(echo);
    HandOverLine(typed);
    return true;
}

ConversationEnd StopConversation() {
    ConversationEnd end{SaveOutcome::NotThisRun, "the conversation never started, so the brain was not saved"};
    // A brain that never finished loading must not overwrite the file.
    if (loaderThread && control::WaitFor(control::Milestone::BrainLoaded, INFINITE)) {
        LearnWaitingLines();
        std::string forbidden;
        BrainStore* store = control::RunStore();
        if (!store || !store->SavingAllowed(&forbidden)) {
            end = {SaveOutcome::NotThisRun, forbidden};
        } else {
            const BrainStore::Saved saved = store->SaveAtEnd(Brain, BrainLock);
            if (saved.saved) end = {SaveOutcome::Saved, ""};
            else end = {SaveOutcome::Failed, saved.problem};
        }
    }
    EndThreads();
    return end;
}

std::uint64_t CompletedTurns() { return control::TurnsCompleted(); }

bool WaitForCompletedTurns(std::uint64_t turns, DWORD milliseconds) { return control::WaitForTurns(turns, milliseconds); }

void SetProgressWaker(std::function<void()> waker) { control::SetWaker(std::move(waker)); }

bool WaitForStartupLearning(DWORD milliseconds) {
    return control::WaitFor(control::Milestone::StartupLearningOver, milliseconds);
}

void ResetConversationForTesting() {
    if (loaderThread) control::WaitFor(control::Milestone::BrainLoaded, INFINITE);
    EndThreads();
    if (InputReady) CloseHandle(InputReady);
    InputReady = nullptr;
    started = false;
    QuitFlag.store(false);
    BusyFlag.store(true);
    {
        std::lock_guard<std::mutex> guard(BrainLock);
        Brain.Clear();
        Brain.header = BrainHeader{};
    }
    {
        std::lock_guard<std::mutex> guard(PendingInputLock);
        PendingInput.clear();
    }
    control::ResetProgress();
    control::ReleaseBrainClaim();
    control::SetBackgroundSaveDelay(3000);
}
