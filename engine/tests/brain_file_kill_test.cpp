// A save killed at any moment leaves the old brain or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include "device/testing/host_calls.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/testing/sanitizers.h"
#include "engine/brain.h"
#include "engine/brain_file_write.h"
#include "engine/tests/brain_fixtures.h"

namespace {

namespace fs = std::filesystem;
using brain_test::ReadBytes;
using brain_test::TempDir;
using Bytes = std::vector<unsigned char>;

// The sanitizers make each save many times slower.
constexpr int kKills = device::testing::kUnderSanitizer ? 60 : 200;

// Teaches the words numbered from up to from + words - 1, three to a sentence. Word k is a w
// followed by the base 26 digits of k, lowest first with a for 0, so two numbers never share a
// word: 0 gives w, 26 gives wab, 27 gives wbb.
void Learn(Cbrain& brain, int from, int words) {
    for (int i = from; i < from + words; i += 3) {
        std::u16string sentence;
        for (int k = i; k < i + 3; ++k) {
            sentence += u"w";
            for (int n = k; n > 0; n /= 26) sentence += static_cast<char16_t>(u'a' + n % 26);
            sentence += u' ';
        }
        brain.Assimilate(sentence.c_str());
    }
}

TEST(BrainFileKill, SaveKilledAtAnyMomentLeavesTheOldBrainOrTheNewWhole) {
    TempDir dir;
    const std::u16string path = dir.device("brain.dat");
    Cbrain brain;
    Learn(brain, 0, 30000);
    ASSERT_EQ(brain.SaveBrainToFile(path.c_str()), 1);
    const Bytes oldBytes = ReadBytes(dir.path() / "brain.dat");
    Learn(brain, 30000, 30000);
    // These are the bytes a finished save has to leave, taken while brain.dat still holds the old
    // brain. The brain learns nothing more after this, so each child saves the same bytes.
    const Bytes newBytes = brain.BrainFileBytes();

    // How long a save takes here, only to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("timing.dat").c_str()), 1);
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    fs::remove(dir.path() / "timing.dat");

    std::mt19937 random(20240601);
    // The range ends at 1.3 times the measured save: for a save of 10000 us it is 0 to 13000,
    // which reaches a little past the end.
    std::uniform_int_distribution<long> moment(0, saveTime.count() * 13 / 10);
    int oldSeen = 0, newSeen = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        // Every twentieth kill comes long after the save has ended.
        const long wait = kill % 20 == 19 ? saveTime.count() * 3 + 20000 : moment(random);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves by _exit, so it runs none of the destructors or exit handlers it
        // inherited from the test.
        if (child == 0) _exit(brain.SaveBrainToFile(path.c_str()) == 1 ? 0 : 1);
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        ::kill(child, SIGKILL);
        int status = 0;
        // Until it is waited for, even a child that has finished keeps its process number, so the
        // kill above cannot hit another process. Once the wait returns, the child can no longer be
        // writing the file read next.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const Bytes now = ReadBytes(dir.path() / "brain.dat");
        if (now == oldBytes) {
            ++oldSeen;
        } else {
            ASSERT_EQ(now == newBytes, true) << "kill " << kill << " after " << wait << " us left " << now.size()
                                             << " bytes that are neither brain";
            ++newSeen;
            std::string problem;
            BrainFileIdentity written;
            // Puts the old brain back, since the next round can tell old from new only when it
            // starts from the old one.
            ASSERT_TRUE(Cbrain::WriteBrainFile(brain_test::HostPath(path), oldBytes, problem, written)) << problem;
        }
    }
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    RecordProperty("old", oldSeen);
    RecordProperty("new", newSeen);
    // What the killed saves left beside it goes at the next load under the lock.
    brain_files::RemoveLeftovers((dir.path() / "brain.dat").string());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"brain.dat"});
    std::string problem;
    EXPECT_TRUE(Cbrain::CheckBrainFile(brain_test::HostPath(path), problem)) << problem;
}

}  // namespace
