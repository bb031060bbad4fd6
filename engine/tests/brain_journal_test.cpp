#include "engine/brain_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/tests/brain_fixtures.h"

namespace {

namespace fs = std::filesystem;
using brain_test::Describe;
using brain_test::ReadBytes;
using brain_test::TempDir;
using brain_test::WriteBytes;

std::vector<std::u16string> LinesOf(const std::u16string& brain, const BrainFileIdentity& identity) {
    std::vector<std::u16string> lines;
    BrainJournal::Read(brain_test::HostPath(brain), identity, [&](const char16_t* line) { lines.push_back(line ? line : u"<clear>"); });
    return lines;
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        Cbrain saved;
        saved.Assimilate(u"the old brain");
        ASSERT_EQ(saved.SaveBrainToFile(path.c_str()), 1);
        ASSERT_EQ(loaded.LoadBrainFromFile(path.c_str()), 1);
        std::string problem;
        ASSERT_TRUE(journal.Open(brain_test::HostPath(path), loaded.FileIdentity(), problem)) << problem;
    }
    TempDir dir;
    std::u16string path = dir.device("brain.dat");
    fs::path file = dir.path() / "brain.dat.journal";
    Cbrain loaded;
    BrainJournal journal;
};

TEST_F(Journal, ReplayGivesExactlyTheBrainTheLinesMade) {
    Cbrain expected;
    ASSERT_EQ(expected.LoadBrainFromFile(path.c_str()), 1);
    const std::vector<const char16_t*> said = {u"hello there", u"the cat sat", nullptr, u"Gr\u00FC\u00DF dich",
                                               u"hello again \U0001F600 there"};
    for (const char16_t* line : said) {
        if (line) expected.Assimilate(line);
        else expected.Clear();
        ASSERT_TRUE(journal.Append(line)) << journal.LastProblem();
    }
    ASSERT_TRUE(journal.Sync());

    Cbrain restarted;
    ASSERT_EQ(restarted.LoadBrainFromFile(path.c_str()), 1);
    const auto replayed = BrainJournal::Replay(brain_test::HostPath(path), restarted);
    EXPECT_TRUE(replayed.applies);
    EXPECT_EQ(replayed.lines, said.size());
    EXPECT_FALSE(replayed.cutShort);
    EXPECT_EQ(Describe(restarted), Describe(expected));
}

TEST_F(Journal, JournalOfOtherBrainBytesIsNeverReplayed) {
    ASSERT_TRUE(journal.Append(u"learned once"));
    // A save moved the new brain into place, then the program died before
    // the journal was restarted: the line is in the brain already.
    loaded.Assimilate(u"learned once");
    ASSERT_EQ(loaded.SaveBrainToFile(path.c_str()), 1);
    Cbrain restarted;
    ASSERT_EQ(restarted.LoadBrainFromFile(path.c_str()), 1);
    const std::string before = Describe(restarted);
    const auto replayed = BrainJournal::Replay(brain_test::HostPath(path), restarted);
    EXPECT_TRUE(replayed.exists);
    EXPECT_FALSE(replayed.applies);
    EXPECT_NE(replayed.problem.find("other contents"), std::string::npos) << replayed.problem;
    EXPECT_EQ(Describe(restarted), before);
    // The next writer starts afresh for the brain it loaded.
    BrainJournal next;
    std::string problem;
    ASSERT_TRUE(next.Open(brain_test::HostPath(path), restarted.FileIdentity(), problem)) << problem;
    EXPECT_TRUE(LinesOf(path, restarted.FileIdentity()).empty());
}

TEST_F(Journal, RecordCutShortOrDamagedEndsTheJournalAndNewLinesFollowTheWholeOnes) {
    for (const char16_t* line : {u"first line", u"second line", u"third line"}) ASSERT_TRUE(journal.Append(line));
    journal.Close();
    const auto whole = ReadBytes(file);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::vector<std::u16string> kept;
    };
    auto flipped = whole;
    flipped[whole.size() - 30] ^= 0x01;  // inside the second record's text
    std::vector<Case> cases = {
        {"last record cut by one byte", {whole.begin(), whole.end() - 1}, {u"first line", u"second line"}},
        {"last record's head cut", {whole.begin(), whole.end() - 24}, {u"first line", u"second line"}},
        {"a bit flipped in the second record", flipped, {u"first line"}},
        {"header only", {whole.begin(), whole.begin() + 32}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file, c.bytes);
        const auto contents = BrainJournal::Read(brain_test::HostPath(path), loaded.FileIdentity());
        EXPECT_TRUE(contents.applies);
        EXPECT_EQ(contents.cutShort, c.bytes.size() != 32 && c.bytes != whole);
        EXPECT_EQ(LinesOf(path, loaded.FileIdentity()), c.kept);
        BrainJournal reopened;
        std::string problem;
        ASSERT_TRUE(reopened.Open(brain_test::HostPath(path), loaded.FileIdentity(), problem)) << problem;
        ASSERT_TRUE(reopened.Append(u"after the crash"));
        auto expected = c.kept;
        expected.push_back(u"after the crash");
        EXPECT_EQ(LinesOf(path, loaded.FileIdentity()), expected);
    }
}

TEST_F(Journal, RestartAfterASaveKeepsOnlyTheLinesLearnedSinceTheSnapshot) {
    ASSERT_TRUE(journal.Append(u"before the snapshot"));
    loaded.Assimilate(u"before the snapshot");
    const std::vector<unsigned char> snapshot = loaded.BrainFileBytes();
    const auto from = journal.Position();
    ASSERT_TRUE(journal.Append(u"during the write"));
    std::string problem;
    BrainFileIdentity written;
    ASSERT_TRUE(Cbrain::WriteBrainFile(brain_test::HostPath(path), snapshot, problem, written)) << problem;
    ASSERT_TRUE(journal.Restart(written, from, problem)) << problem;
    ASSERT_TRUE(journal.Append(u"after the restart"));
    EXPECT_EQ(LinesOf(path, written), (std::vector<std::u16string>{u"during the write", u"after the restart"}));
    EXPECT_EQ(written.size, ReadBytes(dir.path() / "brain.dat").size());
}

// A named pipe (here with a whole journal waiting in it) or a device where
// the journal belongs is not read: its lines, if any, are not known, so it
// is reported as a journal that cannot be read, and a writer that would
// open it refuses and leaves it as it is.
TEST_F(Journal, JournalThatIsNoRegularFileIsNeitherReadNorReplaced) {
    ASSERT_TRUE(journal.Append(u"a line in the pipe"));
    journal.Close();
    const auto whole = ReadBytes(file);
    struct Case {
        const char* what;
        std::string problem;
    };
    const Case cases[] = {
        {"named pipe", "cannot be read: it is a named pipe, not a regular file"},
        {"link to /dev/zero", "cannot be read: it is a device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        std::optional<brain_test::OfferingPipe> pipe;
        if (c.what == std::string("named pipe")) pipe.emplace(file, whole);
        else fs::create_symlink("/dev/zero", file);
        const auto contents = BrainJournal::Read(brain_test::HostPath(path), loaded.FileIdentity());
        EXPECT_TRUE(contents.exists);
        EXPECT_FALSE(contents.readable);
        EXPECT_FALSE(contents.applies);
        EXPECT_EQ(contents.problem, c.problem);
        Cbrain replayed;
        ASSERT_EQ(replayed.LoadBrainFromFile(path.c_str()), 1);
        EXPECT_EQ(BrainJournal::Replay(brain_test::HostPath(path), replayed).lines, 0u);
        EXPECT_EQ(Describe(replayed), Describe(loaded));
        BrainJournal writer;
        std::string problem;
        EXPECT_FALSE(writer.Open(brain_test::HostPath(path), loaded.FileIdentity(), problem));
        EXPECT_EQ(problem, BrainJournal::PathFor(brain_test::HostPath(path)) + " " + c.problem);
        EXPECT_FALSE(writer.IsOpen());
        if (pipe) {
            EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::fifo);
        } else {
            EXPECT_TRUE(fs::is_symlink(file));
        }
    }
}

TEST(JournalFile, IsPrivateAndLiesBesideTheRealBrain) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_symlink("real/brain.dat", dir.path() / "brain.dat");
    BrainJournal journal;
    std::string problem;
    ASSERT_TRUE(journal.Open((dir.path() / "brain.dat").string(), BrainFileIdentity{}, problem)) << problem;
    EXPECT_TRUE(fs::exists(dir.path() / "real" / "brain.dat.journal"));
    EXPECT_EQ(fs::status(dir.path() / "real" / "brain.dat.journal").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
