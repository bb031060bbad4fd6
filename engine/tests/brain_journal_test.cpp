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
    // Records of 8 + 2 x 10 + 4, 8 + 2 x 11 + 4 and 8 + 2 x 10 + 4 bytes.
    ASSERT_EQ(whole.size(), 32u + 32 + 34 + 32);
    auto flipped = whole;
    flipped[32 + 32 + 8 + 4] ^= 0x01;  // inside the second record's text
    std::vector<Case> cases = {
        {"last record cut by one byte", {whole.begin(), whole.end() - 1}, {u"first line", u"second line"}},
        {"last record's head cut", {whole.begin(), whole.end() - 28}, {u"first line", u"second line"}},
        {"last record's check cut", {whole.begin(), whole.end() - 2}, {u"first line", u"second line"}},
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

TEST(JournalChecksum, IsCrc32c) {
    // The check values of CRC-32C (RFC 3720, B.4, and the usual "123456789").
    const std::string digits = "123456789";
    const std::vector<unsigned char> zeros(32, 0x00), ones(32, 0xFF);
    std::vector<unsigned char> rising(32);
    for (unsigned i = 0; i < 32; ++i) rising[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(Crc32c(reinterpret_cast<const unsigned char*>(digits.data()), digits.size()), 0xE3069283u);
    EXPECT_EQ(Crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
    EXPECT_EQ(Crc32c(ones.data(), ones.size()), 0x62A8AB43u);
    EXPECT_EQ(Crc32c(rising.data(), rising.size()), 0x46DD794Eu);
    EXPECT_EQ(Crc32c(rising.data() + 5, 27, Crc32c(rising.data(), 5)), 0x46DD794Eu);  // in pieces
    EXPECT_EQ(Crc32c(nullptr, 0), 0u);
}

// Every single bit flipped anywhere in a small journal is found: in the
// header the journal no longer applies (nothing is replayed), in a record
// the lines before it are replayed exactly and nothing from it on, the
// journal being cut short there. No flipped bit ever teaches a garbled line.
TEST_F(Journal, EverySingleBitFlipIsFound) {
    const std::vector<std::u16string> lines = {u"zebrafish like quartz", u"<clear>", u"the tortoise sleeps late",
                                               u"\u00e9t\u00e9 caf\u00e9 \U0001f600", u""};
    std::vector<std::size_t> ends;  // where each record ends
    for (const std::u16string& line : lines) {
        ASSERT_TRUE(journal.Append(line == u"<clear>" ? nullptr : line.c_str()));
        ends.push_back(journal.Position());
    }
    journal.Close();
    const auto whole = ReadBytes(file);
    ASSERT_EQ(whole.size(), ends.back());
    ASSERT_EQ(LinesOf(path, loaded.FileIdentity()), lines);
    for (std::size_t bit = 0; bit < whole.size() * 8; ++bit) {
        auto bytes = whole;
        bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        WriteBytes(file, bytes);
        std::vector<std::u16string> expected;  // the records before the one hit
        for (std::size_t k = 0; k < lines.size() && ends[k] <= bit / 8; ++k) expected.push_back(lines[k]);
        const auto contents = BrainJournal::Read(brain_test::HostPath(path), loaded.FileIdentity());
        ASSERT_EQ(LinesOf(path, loaded.FileIdentity()), bit / 8 < 32 ? std::vector<std::u16string>{} : expected)
            << "bit " << bit % 8 << " of byte " << bit / 8;
        ASSERT_EQ(contents.applies, bit / 8 >= 32) << "bit " << bit % 8 << " of byte " << bit / 8;
        if (contents.applies) {
            ASSERT_TRUE(contents.cutShort) << "bit " << bit % 8 << " of byte " << bit / 8;
        }
    }
}

// A journal an earlier release wrote (one check per record, made from a
// 64-bit hash) is replayed as it was; a writer that opens it writes its
// lines anew in the present form and adds the new ones after them.
TEST(JournalFile, EarlierReleasesJournalIsReplayedAndCarriedOver) {
    TempDir dir;
    const fs::path from = fs::path(VARN_TESTDATA) / "previous-release";
    for (const char* name : {"brain.dat", "brain.dat.journal"}) fs::copy_file(from / name, dir.path() / name);
    const std::u16string path = dir.device("brain.dat");
    const std::vector<std::u16string> written = {u"lines of the previous release", u"<clear>",
                                                 u"kept after the upgrade"};
    Cbrain brain;
    ASSERT_EQ(brain.LoadBrainFromFile(path.c_str()), 1);
    const BrainFileIdentity identity = brain.FileIdentity();
    EXPECT_EQ(LinesOf(path, identity), written);
    const auto replayed = BrainJournal::Replay(brain_test::HostPath(path), brain);
    EXPECT_TRUE(replayed.applies);
    EXPECT_EQ(replayed.lines, 3u);
    Cbrain expected;
    expected.Assimilate(u"kept after the upgrade");
    EXPECT_EQ(Describe(brain), Describe(expected));

    BrainJournal journal;
    std::string problem;
    ASSERT_TRUE(journal.Open(brain_test::HostPath(path), identity, problem)) << problem;
    ASSERT_TRUE(journal.Append(u"the first line after it"));
    journal.Close();
    auto lines = written;
    lines.push_back(u"the first line after it");
    EXPECT_EQ(LinesOf(path, identity), lines);
    const auto bytes = ReadBytes(dir.path() / "brain.dat.journal");
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes[8], 2);  // the present form
    EXPECT_FALSE(BrainJournal::Read(brain_test::HostPath(path), identity).cutShort);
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
