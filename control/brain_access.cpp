#include "control/brain_access.h"

#include <mutex>
#include <optional>

#include "control/brain_state.h"
#include "control/conversation.h"
#include "device/core/files.h"
#include "engine/brain_file_lock.h"
#include "engine/brain_paths.h"

namespace control {

namespace {

// Held alone, never with another lock: nothing else is taken inside.
std::mutex noticeLock;
std::string pendingNotice;
std::function<void()> noticeWaker;

std::mutex stateLock;  // held alone
std::optional<BrainFileLock> brainLock;
bool savingForbidden = false;
std::string forbiddenReason;

}  // namespace

void PostBrainNotice(std::string text) {
    std::function<void()> waker;
    {
        std::lock_guard<std::mutex> guard(noticeLock);
        if (!pendingNotice.empty()) pendingNotice += "\n\n";
        pendingNotice += text;
        waker = noticeWaker;
    }
    if (waker) waker();
}

void ForbidSaving(std::string reason) {
    std::lock_guard<std::mutex> guard(stateLock);
    savingForbidden = true;
    forbiddenReason = std::move(reason);
}

bool SavingAllowed(std::string* reason) {
    std::lock_guard<std::mutex> guard(stateLock);
    if (reason) *reason = forbiddenReason;
    return !savingForbidden;
}

std::string GroupedNumber(unsigned long long n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), " ");
    return digits;
}

bool JudgeLoad(const Cbrain& brain, const std::string& brainFile) {
    switch (brain.LastLoadOutcome()) {
        case BrainLoadOutcome::Sound:
        case BrainLoadOutcome::Missing:
            return true;
        case BrainLoadOutcome::Salvaged:
            PostBrainNotice("The brain file was damaged: " + GroupedNumber(brain.nodeCount()) +
                            " of its words were recovered; the original is kept as " + brain.LastDamagedCopy() + ".");
            return true;
        case BrainLoadOutcome::Unreadable:
            break;
    }
    const std::string reason = brainFile + " " + brain.LastLoadProblem();
    if (!SavingAllowed()) {  // the user was told already that nothing will be saved
        PostBrainNotice("The brain file " + reason + ". The chatterbot runs without it for now.");
        return false;
    }
    ForbidSaving("the brain file " + reason + ", so it was not saved over");
    PostBrainNotice("The brain file " + reason +
                    ". The chatterbot runs without it for now, and what it learns in this run will not be "
                    "saved; the file is left as it is.");
    return false;
}

bool HoldsBrainLock() {
    std::lock_guard<std::mutex> guard(stateLock);
    return brainLock.has_value();
}

void ReleaseBrainClaim() {
    {
        std::lock_guard<std::mutex> guard(stateLock);
        brainLock.reset();
        savingForbidden = false;
        forbiddenReason.clear();
    }
    std::lock_guard<std::mutex> guard(noticeLock);
    pendingNotice.clear();
}

}  // namespace control

BrainClaim ClaimBrain(std::string_view program) {
    // Nowhere to write: no lock is needed, and no save will be tried.
    if (const std::string problem = brain_paths::WriteProblem(BrainFilePath()); !problem.empty()) {
        control::ForbidSaving(problem);
        control::PostBrainNotice("The brain cannot be kept: " + problem +
                                 ". The chatterbot runs all the same, but what it learns in this run will not be "
                                 "saved.");
        return {BrainAccess::Unsaved, problem};
    }
    auto claim = BrainFileLock::Acquire(BrainFilePath(), program);
    switch (claim.status) {
        case BrainFileLock::Status::Held: {
            std::lock_guard<std::mutex> guard(control::stateLock);
            control::brainLock = std::move(claim.lock);
            return {BrainAccess::Guarded, ""};
        }
        case BrainFileLock::Status::InUse:
            return {BrainAccess::InUse, claim.message};
        case BrainFileLock::Status::Unguarded:
            break;
    }
    control::PostBrainNotice("The brain cannot be guarded against a second program writing it at the same time (" +
                             claim.message.substr(0, claim.message.find(';')) +
                             "). The chatterbot runs all the same.");
    return {BrainAccess::Unguarded, claim.message};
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
