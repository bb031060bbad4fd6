// A long conversation through the chat worker, as fast as lines can be
// handed over, on a large brain with the journal on: it never stalls, its
// memory stays flat beyond the brain's own growth, and every line reaches
// the transcript.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "control/brain_state.h"
#include "control/conversation.h"
#include "device/core/files.h"
#include "device/testing/sanitizers.h"
#include "engine/brain_journal.h"
#include "engine/tests/brain_fixtures.h"
#include "texts/chat_log.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"

namespace {

namespace fs = std::filesystem;

// The sanitizers make each turn many times slower.
constexpr bool kSanitized = device::testing::kUnderSanitizer;
constexpr int kLines = kSanitized ? 10000 : 100000;

// Resident memory of this process, in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST(Soak, HundredThousandLinesThroughTheWorker) {
    // On a memory file system when there is one: the test is about the
    // worker, not about the disk's sync time.
    const char* shm = fs::is_directory("/dev/shm") ? "/dev/shm" : nullptr;
    if (shm) ::setenv("TMPDIR", shm, 1);
    brain_test::TempDir dir;
    ::unsetenv("TMPDIR");
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (dir.path() / "Documents").c_str(), 1);
    ComputeProgramDirFrom(dir.device("varn-engine").c_str());
    ResetChatLogForTesting();
    MakeTranscriptPath();
    FreeStrings(StringTable);
    {
        // A large brain to start from.
        Cbrain large;
        for (int i = 0; i < 200000; i += 4) {
            std::u16string sentence;
            for (int k = i; k < i + 4; ++k) {
                sentence += u"w";
                for (int n = k; n > 0; n /= 26) sentence += static_cast<char16_t>(u'a' + n % 26);
                sentence += u' ';
            }
            large.Assimilate(sentence.c_str());
        }
        ASSERT_EQ(large.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    }

    ASSERT_TRUE(StartConversation());
    ASSERT_TRUE(WaitForStartupLearning(60000));
    // Lines from a small vocabulary, so that the brain stops growing early.
    const std::vector<std::u16string> words = {u"the", u"cat", u"sat", u"on", u"a", u"mat", u"why", u"not",
                                               u"big", u"red", u"ball", u"runs", u"fast", u"yes", u"no", u"sun"};
    std::mt19937 random(7);
    long afterWarmUp = 0;
    DWORD wordsAfterWarmUp = 0;
    for (int i = 0; i < kLines; ++i) {
        std::u16string line;
        for (int k = 0; k < 6; ++k) line += words[random() % words.size()] + u" ";
        const auto turns = CompletedTurns();
        ASSERT_TRUE(SubmitLine(line.c_str()));
        // A bound against a deadlock, not a measure of speed.
        ASSERT_TRUE(WaitForCompletedTurns(turns + 1, 60000)) << "stalled at line " << i;
        if (i == kLines / 10) {
            afterWarmUp = ResidentKiB();
            std::lock_guard<std::mutex> guard(BrainLock);
            wordsAfterWarmUp = Brain.nodeCount();
        }
    }
    const long atEnd = ResidentKiB();
    {
        std::lock_guard<std::mutex> guard(BrainLock);
        EXPECT_EQ(Brain.nodeCount(), wordsAfterWarmUp);  // the vocabulary was learned early
    }
    // Flat: a leak of even 40 bytes a line would show. The sanitizers hold
    // freed memory back on purpose (and find leaks themselves).
    if (!kSanitized) {
        EXPECT_LT(atEnd - afterWarmUp, 3 * 1024) << afterWarmUp << " KiB after the warm-up, " << atEnd << " at the end";
    }

    ASSERT_EQ(StopConversation().save, SaveOutcome::Saved);
    std::ifstream transcript(device::host_path(ChatLog.TranscriptPath));
    std::size_t lines = 0, answers = 0;
    for (std::string line; std::getline(transcript, line); ++lines)
        if (line.rfind("  ", 0) == 0) ++answers;
    EXPECT_EQ(lines, 1u + 2u * kLines);  // the greeting, then each line and its answer
    EXPECT_EQ(answers, static_cast<std::size_t>(kLines));
    Cbrain saved;
    ASSERT_EQ(saved.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    EXPECT_EQ(BrainJournal::Replay((dir.path() / "brain.dat").string(), saved).lines, 0u);
    ResetConversationForTesting();
    ResetChatLogForTesting();
}

}  // namespace
