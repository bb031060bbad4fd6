/*
 * Keeps the run's one brain store and a single text of waiting messages about the brain file.
 * ClaimBrain opens the store through OpenRunStore, turns the way it opened into an answer for the
 * front end, and posts a message when the run goes on unsaved or unguarded. Messages gather under
 * noticeLock until TakeBrainNotice takes them all at once. UseBrainFile must come before the store
 * is opened, as the location is read at that moment.
 */
#include "control/brain_access.h"

#include <memory>
#include <mutex>

#include "control/brain_state.h"
#include "control/conversation.h"

namespace control {

namespace {

// Held alone, never with another lock: nothing else is taken inside.
std::mutex noticeLock;
std::string pendingNotice;
std::function<void()> noticeWaker;

// The run's store, made and dropped on the main thread before and after the
// conversation's threads run; read by them while they run.
std::unique_ptr<BrainStore> store;
std::string brainFileOption;  // --brain, or "" for the program folder's brain.dat

BrainLocation RunLocation() {
    return brainFileOption.empty() ? BrainLocation::OnDevice(BrainFilePath()) : BrainLocation::At(brainFileOption);
}

}  // namespace

void PostBrainNotice(std::string text) {
    std::function<void()> waker;
    {
        std::lock_guard<std::mutex> guard(noticeLock);
        if (!pendingNotice.empty()) pendingNotice += "\n\n";
        pendingNotice += text;
        // Copied under the lock but called after its release: a waker that calls TakeBrainNotice
        // at once would otherwise lock noticeLock twice on one thread.
        waker = noticeWaker;
    }
    if (waker) waker();
}

std::string GroupedNumber(unsigned long long n) {
    std::string digits = std::to_string(n);
    // Goes from right to left so that an inserted space does not shift the places still to come:
    // "1234567" gets one at 4, then at 1, giving "1 234 567". Three digits or fewer skip the loop.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), " ");
    return digits;
}

BrainStore* RunStore() { return store.get(); }

BrainStore::Opened OpenRunStore(std::string_view program) {
    // With a store already open, `program` is ignored and the message is empty; just the access is
    // reported.
    if (store) return {store->access(), nullptr, ""};
    BrainStore::Opened opened = BrainStore::OpenForWriting(RunLocation(), program);
    store = std::move(opened.store);
    return opened;
}

void OpenUnclaimedRunStore() {
    if (!store) store = BrainStore::OpenUnclaimed(RunLocation());
}

// The store is destroyed before noticeLock is taken, so a message posted meanwhile can still get
// the lock and is cleared with the rest. The waker stays set.
void ReleaseBrainClaim() {
    store.reset();
    std::lock_guard<std::mutex> guard(noticeLock);
    pendingNotice.clear();
}

}  // namespace control

void UseBrainFile(std::string path) { control::brainFileOption = std::move(path); }

BrainClaim ClaimBrain(std::string_view program) {
    const BrainStore::Opened opened = control::OpenRunStore(program);
    switch (opened.access) {
        case BrainStore::Access::Reading:
        case BrainStore::Access::Guarded:
            return {BrainAccess::Guarded, ""};
        case BrainStore::Access::InUse:
            return {BrainAccess::InUse, opened.message};
        case BrainStore::Access::Unsaved:
            // Nowhere to write: no lock is needed, and no save will be tried.
            control::PostBrainNotice("The brain cannot be kept: " + opened.message +
                                     ". The chatterbot runs all the same, but what it learns in this run will not be "
                                     "saved.");
            return {BrainAccess::Unsaved, opened.message};
        case BrainStore::Access::Unguarded:
            break;
    }
    // The notice takes the reason up to its first ';', or whole when it has none (find then gives
    // npos); the returned claim carries the full message.
    control::PostBrainNotice("The brain cannot be guarded against a second program writing it at the same time (" +
                             opened.message.substr(0, opened.message.find(';')) +
                             "). The chatterbot runs all the same.");
    return {BrainAccess::Unguarded, opened.message};
}

std::string TakeBrainNotice() {
    std::lock_guard<std::mutex> guard(control::noticeLock);
    std::string notice;
    notice.swap(control::pendingNotice);
    return notice;
}

void SetBrainNoticeWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> guard(control::noticeLock);
    control::noticeWaker = std::move(waker);
}
