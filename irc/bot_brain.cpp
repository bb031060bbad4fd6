// The bot's brain through the chat's life cycle (control/conversation.h) and
// the run's brain store behind it: the same claim, start-up learning,
// journal and saves as the chat window's, with learning and replying taken
// apart, since a channel's lines are learned without an answer and an
// answer may be made to a line not learned.
#include "irc/bot_brain.h"

#include <mutex>

#include "control/brain_keeper.h"
#include "control/brain_state.h"
#include "control/chat_worker.h"
#include "control/conversation.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"

namespace irc {

namespace {

class ControlBrain final : public ChatBrain {
public:
    ~ControlBrain() override {
        if (!closed_) Close();
    }

    void Learn(const std::u16string& line) override {
        {
            std::lock_guard<std::mutex> guard(BrainLock);
            control::LearnAndJournal(line.c_str());
        }
        unsynced_ = true;
        control::NoteBrainChanged();
    }

    void Sync() override {
        if (!unsynced_) return;
        unsynced_ = false;
        control::SyncJournal();
    }

    std::u16string Reply(const std::u16string& line) override {
        char16_t reply[kLineCapacity] = {};
        std::lock_guard<std::mutex> guard(BrainLock);
        if (Brain.nodeCount() == 0) return u"";
        MakeReply(line.c_str(), reply);  // as the chat worker answers
        return reply;
    }

    unsigned WordCount() override {
        std::lock_guard<std::mutex> guard(BrainLock);
        return Brain.nodeCount();
    }

    void Clear() override { control::EraseBrain(); }

    std::string TakeNotice() override { return TakeBrainNotice(); }

    BrainEnd Close() override {
        if (closed_) return {};
        closed_ = true;
        Sync();
        const ConversationEnd end = StopConversation();
        SetBrainNoticeWaker({});
        FreeStrings(StringTable);
        BrainEnd result;
        result.saved = end.save == SaveOutcome::Saved;
        result.failed = end.save == SaveOutcome::Failed;
        result.reason = end.reason;
        return result;
    }

private:
    bool closed_ = false;
    bool unsynced_ = false;
};

}  // namespace

std::unique_ptr<ChatBrain> OpenBotBrain(const std::string& program, const std::string& brainFile,
                                        std::function<void()> noticeWaker, std::string& message) {
    UseBrainFile(brainFile);
    ComputeProgramDir();
    LoadStrings(StringTable, MakePath(ProgramDir, u"", u""));
    const BrainClaim claim = ClaimBrain(program);
    if (claim.access == BrainAccess::InUse) {
        message = claim.message;
        FreeStrings(StringTable);
        return nullptr;
    }
    SetBrainNoticeWaker(std::move(noticeWaker));
    auto brain = std::make_unique<ControlBrain>();
    if (!StartConversation()) {
        message = "the brain's threads could not start";
        return nullptr;
    }
    WaitForStartupLearning(INFINITE);
    message = TakeBrainNotice();
    return brain;
}

}  // namespace irc
