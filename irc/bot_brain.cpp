// The bot's brain through the chat's life cycle (control/chat.h) and the
// run's brain store behind it: the same claim, start-up learning, journal and
// saves as the chat window's, with learning and replying taken apart, since a
// channel's lines are learned without an answer and an answer may be made to
// a line not learned.
#include "irc/bot_brain.h"

#include "control/chat.h"

namespace irc {

namespace {

class ControlBrain final : public ChatBrain {
public:
    explicit ControlBrain(const std::string& program) : chat_(program) {}
    ~ControlBrain() override {
        if (!closed_) Close();
    }

    Chat& chat() { return chat_; }

    void Learn(const std::u16string& line) override {
        chat_.Learn(line.c_str());
        unsynced_ = true;
    }

    void Sync() override {
        if (!unsynced_) return;
        unsynced_ = false;
        chat_.SyncLearned();
    }

    std::u16string Reply(const std::u16string& line) override { return chat_.Reply(line.c_str()); }

    unsigned WordCount() override { return chat_.WordCount(); }

    void Clear() override { chat_.Erase(); }

    std::string TakeNotice() override { return Chat::TakeNotices(); }

    BrainEnd Close() override {
        if (closed_) return {};
        closed_ = true;
        Sync();
        const Chat::End end = chat_.Stop();
        chat_.WakeOnNotice({});
        Chat::FreeTexts();
        BrainEnd result;
        result.saved = end.saved;
        result.failed = end.failed;
        result.reason = end.reason;
        return result;
    }

private:
    Chat chat_;
    bool closed_ = false;
    bool unsynced_ = false;
};

}  // namespace

std::unique_ptr<ChatBrain> OpenBotBrain(const std::string& program, const std::string& brainFile,
                                        std::function<void()> noticeWaker, std::string& message) {
    Chat::UseBrainFile(brainFile);
    Chat::LoadTexts();
    // The claim before the brain: one refused never started, so it is never stopped.
    if (const auto refused = Chat(program).Claim()) {
        message = *refused;
        Chat::FreeTexts();
        return nullptr;
    }
    auto brain = std::make_unique<ControlBrain>(program);
    brain->chat().WakeOnNotice(std::move(noticeWaker));
    if (!brain->chat().Start()) {
        message = "the brain's threads could not start";
        return nullptr;
    }
    brain->chat().WaitUntilStarted();
    message = Chat::TakeNotices();
    return brain;
}

}  // namespace irc
