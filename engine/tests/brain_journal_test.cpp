#include "engine/brain_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// A background save killed between its brain's move and its journal's: the
// next journal names the new brain and holds every line the new brain lacks,
// and the next writer takes it over; had the brain not moved, the old
// journal holds them all and the next one goes.
TEST_F(Journal, TheNextJournalOfAKilledSaveHoldsTheLinesTheNewBrainLacks) {
    ASSERT_TRUE(journal.Append(u"before the snapshot"));
    loaded.Assimilate(u"before the snapshot");
    const std::vector<unsigned char> snapshot = loaded.BrainFileBytes();
    const BrainFileIdentity next{true, snapshot.size(), BrainChecksum(snapshot.data(), snapshot.size())};
    std::string problem;
    ASSERT_TRUE(journal.PrepareNext(next, journal.Position(), problem)) << problem;
    ASSERT_TRUE(journal.Append(u"during the write"));
    ASSERT_TRUE(journal.Sync());
    const BrainFileIdentity old = loaded.FileIdentity();
    EXPECT_EQ(LinesOf(path, old), (std::vector<std::u16string>{u"before the snapshot", u"during the write"}));
    BrainFileIdentity written;
    ASSERT_TRUE(Cbrain::WriteBrainFile(brain_test::HostPath(path), snapshot, problem, written)) << problem;
    ASSERT_EQ(written, next);
    // Killed here: the journal still names the old bytes.
    EXPECT_EQ(LinesOf(path, written), (std::vector<std::u16string>{u"during the write"}));
    BrainJournal writer;
    ASSERT_TRUE(writer.Open(brain_test::HostPath(path), written, problem)) << problem;
    EXPECT_FALSE(fs::exists(dir.path() / "brain.dat.journal.next"));
    ASSERT_TRUE(writer.Append(u"after the takeover"));
    EXPECT_EQ(LinesOf(path, written), (std::vector<std::u16string>{u"during the write", u"after the takeover"}));
}

TEST_F(Journal, ANextJournalThatNamesNoBrainOnDiskGoesAtTheNextOpen) {
    const BrainFileIdentity elsewhere{true, 99, 12345};
    std::string problem;
    ASSERT_TRUE(journal.PrepareNext(elsewhere, journal.Position(), problem)) << problem;
    ASSERT_TRUE(journal.Append(u"kept in the journal"));
    ASSERT_TRUE(fs::exists(dir.path() / "brain.dat.journal.next"));
    BrainJournal writer;
    ASSERT_TRUE(writer.Open(brain_test::HostPath(path), loaded.FileIdentity(), problem)) << problem;
    EXPECT_FALSE(fs::exists(dir.path() / "brain.dat.journal.next"));
    EXPECT_EQ(LinesOf(path, loaded.FileIdentity()), (std::vector<std::u16string>{u"kept in the journal"}));
}

// A journal that is a symbolic link is written through it, as the brain is,
// and is private whatever the file it replaces allowed.
TEST(JournalFile, ALinkedJournalIsWrittenThroughTheLinkAndKeptPrivate) {
    TempDir dir;
    fs::create_directory(dir.path() / "elsewhere");
    WriteBytes(dir.path() / "elsewhere" / "kept.journal", {'o', 'l', 'd'});
    fs::permissions(dir.path() / "elsewhere" / "kept.journal", fs::perms(0644));
    fs::create_symlink("elsewhere/kept.journal", dir.path() / "brain.dat.journal");
    BrainJournal journal;
    std::string problem;
    ASSERT_TRUE(journal.Open((dir.path() / "brain.dat").string(), BrainFileIdentity{}, problem)) << problem;
    ASSERT_TRUE(journal.Append(u"through the link"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "brain.dat.journal"));
    EXPECT_EQ(fs::status(dir.path() / "elsewhere" / "kept.journal").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::u16string> lines;
    BrainJournal::Read((dir.path() / "brain.dat").string(), BrainFileIdentity{},
                       [&](const char16_t* line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, std::vector<std::u16string>{u"through the link"});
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
