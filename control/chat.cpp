/*
 * Forwards each step of a conversation to free functions and process-wide state; a Chat object
 * itself holds just the program's name. Answer takes no lock because MakeAnswer locks BrainLock
 * itself, while ReplyTo, Reply, Learn and WordCount hold it around their use of Brain.
 */
#include "control/chat.h"

#include <mutex>

#include "control/brain_keeper.h"
#include "control/brain_state.h"
#include "control/chat_worker.h"
#include "device/core/utf.h"
#include "engine/chat_turn.h"
#include "texts/chat_log.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"

void Chat::LoadTexts() {
    // Comes first because the next line builds the table's path from ProgramDir.
    ComputeProgramDir();
    LoadStrings(StringTable, MakePath(ProgramDir, u"", u""));
}

void Chat::FreeTexts() { FreeStrings(StringTable); }

// The leading :: selects the free function; without it this member would call itself forever.
void Chat::UseBrainFile(const std::string& path) { ::UseBrainFile(path); }

std::optional<std::string> Chat::Claim() {
    const BrainClaim claim = ClaimBrain(program_);
    // Unsaved and Unguarded also let the chat start; ClaimBrain has posted a notice for them.
    if (claim.access != BrainAccess::InUse) return std::nullopt;
    return claim.message;
}

void Chat::BeginTranscript() { MakeTranscriptPath(); }

bool Chat::Start() { return StartConversation(); }

void Chat::WaitUntilStarted() { WaitForStartupLearning(INFINITE); }

std::u16string Chat::Answer(const char16_t* line) {
    char16_t reply[kLineCapacity] = {};
    MakeAnswer(line, reply);
    return reply;
}

std::u16string Chat::ReplyTo(const char16_t* line) {
    char16_t reply[kLineCapacity] = {};
    std::lock_guard<std::mutex> guard(BrainLock);
    ChatTurnReply(Brain, line, reply);
    return reply;
}

std::u16string Chat::Reply(const char16_t* line) {
    char16_t reply[kLineCapacity] = {};
    std::lock_guard<std::mutex> guard(BrainLock);
    // Checked under the same lock as the reply, so the brain cannot be emptied in between. It
    // holds back the canned texts too.
    if (Brain.nodeCount() == 0) return u"";
    MakeReply(line, reply);
    return reply;
}

void Chat::Learn(const char16_t* line) {
    {
        std::lock_guard<std::mutex> guard(BrainLock);
        control::LearnAndJournal(line);
    }
    // No sync happens here, so a run of learned lines can share one SyncLearned.
    control::NoteBrainChanged();
}

void Chat::SyncLearned() { control::SyncJournal(); }

DWORD Chat::WordCount() {
    std::lock_guard<std::mutex> guard(BrainLock);
    return Brain.nodeCount();
}

void Chat::Erase() { control::EraseBrain(); }

Chat::End Chat::Stop() {
    const ConversationEnd end = StopConversation();
    // An outcome other than Saved or Failed leaves both flags false, so a false `saved` alone does
    // not mean failure.
    return {end.save == SaveOutcome::Saved, end.save == SaveOutcome::Failed, end.reason};
}

std::string Chat::End::FailureLine() const {
    return "the brain could not be saved: " + reason + "; the file on disk is unchanged";
}

std::u16string Chat::End::FailureNotice() const {
    return u"The brain could not be saved, so what the chatterbot learned in this conversation is lost. The brain "
           u"file is left as it was.\n\n" +
           device::utf8_to_utf16(reason);
}
