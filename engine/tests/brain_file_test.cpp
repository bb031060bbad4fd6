/*
 * Checks the bytes a brain is saved as and what a load makes of sound, odd, damaged and refused
 * files. The usual path is to teach a brain, save it in a temporary folder, change or cut the
 * bytes, load them into another brain and compare nodes, outcome and problem text. The offsets
 * rest on one layout: a 24-byte header, then for each node 28 fixed bytes, its name in 16-bit
 * units with a terminator, and 8 bytes for each successor. A damaged load returns 0 yet may keep
 * nodes, so tests look at both.
 */
#include "device/testing/host_calls.h"
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/brain_edit.h"
#include "engine/brain_report.h"
#include "engine/tests/brain_fixtures.h"

namespace {

using brain_test::BrokenInvariant;
using brain_test::Describe;
using brain_test::DevicePath;
using brain_test::ReadBytes;
using brain_test::TempDir;
using brain_test::WriteBytes;
using Bytes = std::vector<unsigned char>;

// The header of a file with one node. Tests change it by offset: the tag is the first 15 bytes,
// byte 15 is reserved, the version starts at 16 and the node count at 20, both with the lowest
// byte first.
const Bytes kHeaderOfOne = {'V', 'A', 'R', 'N', '-', 'B', 'R', 'A', 'I', 'N', '-', 'F', 'I', 'L', 'E',
                            0,   0,   1,   1,   0,   1,   0,   0,   0};
// One node of 34 bytes: 28 fixed ones and the 6 of the name hi with its terminator. Counted from
// the start of the entry, the name length is at 8 and includes the terminator, so it is 3 here;
// the successor count is at 12, and the name begins at 28.
const Bytes kHiEntry = {0, 0, 0, 0, 1, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0x68, 0, 0x69, 0, 0, 0};

// Takes its first argument by value, so the shared constants above stay unchanged.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BrainFile, BrainThatLearnedHiIs58Bytes) {
    TempDir dir;
    Cbrain brain;
    brain.Assimilate(u"hi");
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    EXPECT_EQ(ReadBytes(dir.path() / "brain.dat"), Concat(kHeaderOfOne, kHiEntry));
    EXPECT_EQ(std::string(brain.header.tag, 15), "VARN-BRAIN-FILE");
    EXPECT_EQ(brain.header.version, 0x00010100u);
}

TEST(BrainFile, EmptyBrainIs24BytesAndLoadsAsEmpty) {
    TempDir dir;
    Cbrain brain;
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    Bytes expected = kHeaderOfOne;
    // Only the node count differs from the header of a one-node file.
    expected[20] = 0;
    EXPECT_EQ(ReadBytes(dir.path() / "brain.dat"), expected);
    Cbrain loaded;
    // The brain learns something first, so an empty result shows that the load replaced the old
    // content and did not add to it.
    loaded.Assimilate(u"to be replaced");
    EXPECT_EQ(loaded.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    EXPECT_EQ(loaded.nodeCount(), 0u);
}

TEST(BrainFile, OtherTagVersionAndReservedByteAreReadAndKept) {
    TempDir dir;
    Bytes file = Concat(kHeaderOfOne, kHiEntry);
    std::memcpy(file.data(), "SOMEONE-ELSES!!", 15);
    file[15] = 0x5A;
    file[16] = 0x07;
    // The three unused words may hold anything.
    for (int i = 16; i < 28; ++i) file[24 + i] = 0xEE;
    WriteBytes(dir.path() / "brain.dat", file);
    Cbrain brain;
    ASSERT_EQ(brain.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    EXPECT_EQ(std::string(brain.header.tag, 15), "SOMEONE-ELSES!!");
    // Byte 16 is the lowest byte of the version, so 07 there turns 0x00010100 into 0x00010107.
    EXPECT_EQ(brain.header.version, 0x00010107u);
    ASSERT_EQ(brain.nodeCount(), 1u);
    EXPECT_EQ(std::u16string(brain.nodes[0].name), u"hi");
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("again.dat").c_str()), 1);
    const Bytes again = ReadBytes(dir.path() / "again.dat");
    // A save writes its own tag whatever the loaded file had, while the reserved byte is carried
    // over.
    EXPECT_EQ(std::string(again.begin(), again.begin() + 15), "VARN-BRAIN-FILE");
    EXPECT_EQ(again[15], 0x5A);  // the reserved byte survives
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "brain.dat.damaged"));
}

TEST(BrainFile, MissingFileLeavesAnEmptyBrain) {
    TempDir dir;
    Cbrain brain;
    brain.Assimilate(u"old words");
    EXPECT_EQ(brain.LoadBrainFromFile(dir.device("nothing.dat").c_str()), 0);
    // A load that finds no file still drops what the brain knew before, so a caller must not
    // expect the old words after a 0.
    EXPECT_EQ(brain.nodeCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nothing.dat.damaged"));
}

// Makes text from 3000 random words of 1 to 9 letters, with an umlaut at the end of every tenth
// and a line break after about one word in twelve. The size counts 16-bit units, and the last word
// may run past it. Short words can come out twice, so the brain may have fewer than 3000 nodes.
// The caller's seeded generator makes the text the same on each run.
std::u16string RandomText(std::mt19937& random, std::size_t bytes) {
    const std::vector<std::u16string> vocabulary = [&] {
        std::vector<std::u16string> v;
        for (int i = 0; i < 3000; ++i) {
            std::u16string w;
            const int n = 1 + static_cast<int>(random() % 9);
            for (int k = 0; k < n; ++k) w += static_cast<char16_t>(u'a' + random() % 26);
            if (i % 10 == 0) w += u"\u00E4";
            v.push_back(w);
        }
        return v;
    }();
    std::u16string text;
    while (text.size() < bytes) {
        text += vocabulary[random() % vocabulary.size()];
        text += (random() % 12 == 0) ? u".\n" : u" ";
    }
    return text;
}

// Teaches the text line by line, the last line with or without its line break. A line is cut to
// its first 254 units and the rest is skipped: of 300 units, the last 46 are not learned. The
// start moves past the whole line, not past the part taken.
void LearnLines(Cbrain& brain, const std::u16string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        brain.Assimilate(text.substr(start, std::min<std::size_t>(end - start, 254)).c_str());
        start = end + 1;
    }
}

// Only a regular file is read as a brain: a named pipe (here with a brain
// waiting in it for a reader) or a device is refused before a byte is read,
// as a brain that cannot be read, and nothing is written beside it. An
// ordinary open of a pipe waits for a writer for ever; /dev/zero never ends.
TEST(BrainFile, BrainThatIsNoRegularFileIsRefusedUnread) {
    TempDir dir;
    Cbrain brain;
    brain.Assimilate(u"hello there");
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    const Bytes bytes = ReadBytes(dir.path() / "brain.dat");
    brain_test::OfferingPipe pipe(dir.path() / "pipe.dat", bytes);
    ASSERT_TRUE(pipe.made()) << std::strerror(errno);
    struct Case {
        std::string path;
        std::string problem;
    };
    const Case cases[] = {
        {(dir.path() / "pipe.dat").string(), "cannot be read: it is a named pipe, not a regular file"},
        {"/dev/zero", "cannot be read: it is a device, not a regular file"},
        {"/dev/null", "cannot be read: it is a device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const std::u16string device = DevicePath(c.path);
        // Both ways of loading must refuse the file and empty the brain, which is why each round
        // first learns a word.
        for (const bool forReading : {false, true}) {
            Cbrain loaded;
            loaded.Assimilate(u"gone");
            EXPECT_EQ(forReading ? loaded.LoadBrainForReading(device.c_str()) : loaded.LoadBrainFromFile(device.c_str()),
                      0);
            EXPECT_EQ(loaded.LastLoadOutcome(), BrainLoadOutcome::Unreadable);
            EXPECT_EQ(loaded.LastLoadProblem(), c.problem);
            EXPECT_EQ(loaded.nodeCount(), 0u);
        }
        std::string problem;
        EXPECT_FALSE(Cbrain::CheckBrainFile(c.path, problem));
        EXPECT_EQ(problem, c.problem);
    }
    // Two entries mean that no damaged copy was made of the pipe.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);  // brain.dat, pipe.dat
}

// The check of a brain file also refuses what learning never makes; the
// file format itself cannot tell, so such a file still loads. Unusual words
// that are no letters (signs, a lone surrogate) are not refused.
TEST(BrainFileCheck, RefusesWhatLearningNeverMakes) {
    TempDir dir;
    using Records = std::vector<BrainEditor::NodeRecord>;
    struct Case {
        const char* what;
        Records records;
        std::string problem;  // "" when sound
    };
    // Each link is the number of the successor and how often it was learned, so {1, 2} is word 1,
    // twice. The largest 32-bit count is accepted and only 0 is refused. For a word named twice,
    // the problem is reported at the later one.
    const Case cases[] = {
        {"learned words", {{u"the", 1, 0, {{1, 2}}}, {u"cat", 0, 1, {}}}, ""},
        {"signs, a lone surrogate, capitals",
         {{u"\U0001F600", 1, 0, {{1, 4294967295u}}}, {u"\xD800" u"Caf\u00E9!", 0, 1, {{0, 1}}}},
         ""},
        {"a word named twice", {{u"the", 1, 0, {{1, 1}}}, {u"the", 0, 1, {}}}, "word 1 (the) is word 0 too"},
        {"a successor listed twice", {{u"the", 1, 0, {{1, 1}, {1, 2}}}, {u"cat", 0, 1, {}}},
         "word 0 (the): word 1 is its successor twice"},
        {"a link learned 0 times", {{u"the", 1, 0, {{1, 0}}}, {u"cat", 0, 1, {}}},
         "word 0 (the): its link to word 1 was learned 0 times"},
        {"a space", {{u"the cat", 1, 1, {}}}, "word 0 (the cat) holds the character U+0020 (a space)"},
        {"a no-break space", {{u"the\u00A0cat", 1, 1, {}}},
         "word 0 (the\u00A0cat) holds the character U+00A0 (a space)"},
        {"a terminal's escape", {{u"x", 1, 0, {{1, 1}}}, {u"\x1B[2Jy", 0, 1, {}}},
         "word 1 (\\u001b[2Jy) holds the character U+001B (a control character)"},
        {"a line feed", {{u"a\nb", 1, 1, {}}}, "word 0 (a\\u000ab) holds the character U+000A (a control character)"},
        {"a control character of the second set", {{u"a\u009Bb", 1, 1, {}}},
         "word 0 (a\\u009bb) holds the character U+009B (a control character)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cbrain brain;
        // Assimilate cannot produce these brains, so the editor builds them from the records
        // directly.
        ASSERT_TRUE(BrainEditor::Build(brain, 0, c.records));
        const std::string file = (dir.path() / "brain.dat").string();
        ASSERT_EQ(brain.SaveTo(file), 1);
        // The brain in memory and the file on disk must give the same text, which is empty for a
        // sound brain.
        EXPECT_EQ(UnlearnedBrainProblem(brain), c.problem);
        std::string problem;
        EXPECT_EQ(Cbrain::CheckBrainFile(file, problem), c.problem.empty());
        EXPECT_EQ(problem, c.problem);
        Cbrain loaded;
        EXPECT_EQ(loaded.LoadFrom(file, ""), 1);  // a sound file all the same
    }
}

TEST(ShownText, ControlCharactersAreShownEscaped) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"plain words", "plain words"},
        {u"caf\u00E9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {u"a\x1B[31mred", "a\\u001b[31mred"},
        {u"tab\there\r\n", "tab\\u0009here\\u000d\\u000a"},
        {u"\u007F\u0085\u009F\u00A0", "\\u007f\\u0085\\u009f\xC2\xA0"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(ShownText(text), shown);
}

TEST(BrainFile, MegabyteBrainSurvivesSaveAndLoadExactly) {
    TempDir dir;
    std::mt19937 random(7);
    Cbrain brain;
    LearnLines(brain, RandomText(random, 1 << 20));
    ASSERT_GT(brain.nodeCount(), 2000u);
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    const BrainFileIdentity saved = brain.FileIdentity();
    Cbrain loaded;
    ASSERT_EQ(loaded.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    EXPECT_EQ(BrokenInvariant(loaded), "");
    EXPECT_EQ(Describe(loaded), Describe(brain));
    // The load names the bytes the save wrote (its checksum taken apart from
    // the reading of the nodes, for a file this large), damaged or not.
    const Bytes bytes = ReadBytes(dir.path() / "brain.dat");
    ASSERT_GT(bytes.size(), std::size_t{1} << 18);
    EXPECT_EQ(loaded.FileIdentity(), saved);
    // The identity is made of the size and checksum of the whole file, computed here independently
    // from the bytes read back.
    EXPECT_EQ(saved, (BrainFileIdentity{true, bytes.size(), BrainChecksum(bytes.data(), bytes.size())}));
    const Bytes cut(bytes.begin(), bytes.end() - 5);
    WriteBytes(dir.path() / "cut.dat", cut);
    Cbrain salvaged;
    EXPECT_EQ(salvaged.LoadBrainForReading(dir.device("cut.dat").c_str()), 0);
    // The identity covers all bytes found on disk, including the broken node at the end that the
    // salvage leaves out.
    EXPECT_EQ(salvaged.FileIdentity(), (BrainFileIdentity{true, cut.size(), BrainChecksum(cut.data(), cut.size())}));
    // The loaded brain learns on exactly as the original does.
    brain.Assimilate(u"zzq the newest words zzq");
    loaded.Assimilate(u"zzq the newest words zzq");
    // Equal descriptions after more learning show that the load also restored what learning needs
    // to find known words, and not just the nodes themselves.
    EXPECT_EQ(Describe(loaded), Describe(brain));
    ASSERT_EQ(loaded.SaveBrainToFile(dir.device("second.dat").c_str()), 1);
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("first.dat").c_str()), 1);
    EXPECT_EQ(ReadBytes(dir.path() / "second.dat"), ReadBytes(dir.path() / "first.dat"));
}

// Keeps the sound file and the damaged one apart: SoundFile writes sound.dat, LoadDamaged
// overwrites brain.dat. The nodes are the, cat, dog and hi, of 52, 36, 44 and 34 bytes, so they
// end at 76, 112, 156 and 190.
class DamagedFile : public ::testing::Test {
protected:
    // "the cat" + "the dog" + "hi": four nodes with links.
    Bytes SoundFile() {
        Cbrain brain;
        brain.Assimilate(u"the cat");
        brain.Assimilate(u"the dog");
        brain.Assimilate(u"dog hi");
        EXPECT_EQ(brain.SaveBrainToFile(dir.device("sound.dat").c_str()), 1);
        return ReadBytes(dir.path() / "sound.dat");
    }
    // Loads `bytes` as brain.dat and checks the rules for any damaged file.
    void LoadDamaged(const Bytes& bytes, Cbrain& brain) {
        WriteBytes(dir.path() / "brain.dat", bytes);
        // A copy left by an earlier call would make the new one take a numbered name, and the
        // comparison below would read the old bytes.
        std::filesystem::remove(dir.path() / "brain.dat.damaged");
        EXPECT_EQ(brain.LoadBrainFromFile(dir.device("brain.dat").c_str()), 0);
        EXPECT_EQ(BrokenInvariant(brain), "");
        EXPECT_FALSE(brain.LastLoadProblem().empty());
        EXPECT_EQ(ReadBytes(dir.path() / "brain.dat.damaged"), bytes);
        EXPECT_EQ(ReadBytes(dir.path() / "brain.dat"), bytes);  // the load itself writes nothing over it
    }
    TempDir dir;
};

TEST_F(DamagedFile, TruncatedAtEveryByteKeepsTheWholeNodesBeforeTheCut) {
    const Bytes sound = SoundFile();
    Cbrain full;
    ASSERT_EQ(full.LoadBrainFromFile(dir.device("sound.dat").c_str()), 1);
    // Where each entry ends.
    std::vector<std::size_t> ends;
    std::size_t at = 24;
    for (DWORD k = 0; k < full.nodeCount(); ++k) {
        at += 28 + 2 * full.nodes[k].nameLength + 8 * full.nodes[k].successorCount;
        ends.push_back(at);
    }
    ASSERT_EQ(ends.back(), sound.size());
    // Each length from 0 to 189 is tried. A node counts only when it ends at or before the cut: at
    // 100 the first node, ending at 76, is whole and the second, ending at 112, is not. One node
    // is left, and it loses both its links because their targets are gone.
    for (std::size_t cut = 0; cut < sound.size(); ++cut) {
        SCOPED_TRACE(cut);
        Cbrain brain;
        LoadDamaged(Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(cut)), brain);
        DWORD whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) ++whole;
        ASSERT_EQ(brain.nodeCount(), whole);
        for (DWORD k = 0; k < whole; ++k) {
            EXPECT_EQ(std::u16string(brain.nodes[k].name), std::u16string(full.nodes[k].name));
            for (DWORD j = 0; j < brain.nodes[k].successorCount; ++j) EXPECT_LT(brain.nodes[k].successors[j], whole);
        }
    }
}

TEST_F(DamagedFile, SuccessorPastTheEndStopsAtThatNode) {
    Bytes file = SoundFile();
    // Node 0 ('the') links to 1 and 2; point its first link past the node count.
    const std::size_t firstSuccessor = 24 + 28 + 2 * 4;
    // This changes the lowest byte of the successor at offset 60 from 1 to 9, and the file has 4
    // nodes. The fault is in the first node, so nothing before it can be kept.
    file[firstSuccessor] = 9;
    Cbrain brain;
    LoadDamaged(file, brain);
    EXPECT_EQ(brain.nodeCount(), 0u);
    EXPECT_NE(brain.LastLoadProblem().find("successor"), std::string::npos);

    // The same fault in the last node keeps the nodes before it, without links to it.
    Bytes late = SoundFile();
    Cbrain sound;
    ASSERT_EQ(sound.LoadBrainFromFile(dir.device("sound.dat").c_str()), 1);
    ASSERT_EQ(std::u16string(sound.nodes[2].name), u"dog");
    std::size_t at = 24;
    for (DWORD k = 0; k < 2; ++k) at += 28 + 2 * sound.nodes[k].nameLength + 8 * sound.nodes[k].successorCount;
    // The first two nodes take 52 and 36 bytes, so dog starts at 112 and its successor at 148.
    // Node 200 does not exist.
    late[at + 28 + 2 * 4] = 200;  // dog's one successor
    Cbrain partial;
    LoadDamaged(late, partial);
    ASSERT_EQ(partial.nodeCount(), 2u);
    ASSERT_EQ(partial.nodes[0].successorCount, 1u);  // the->cat stays, the->dog went with dog
    EXPECT_EQ(partial.nodes[0].successors[0], 1u);
}

TEST_F(DamagedFile, HugeCountsInATinyFileAllocateNothingBig) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes hugeNodes = kHeaderOfOne;
    // The header now claims 4294967295 nodes with no entry behind it. The next two cases put the
    // same number into the name length and the successor count of a 34-byte entry, so a loader
    // that reserved room before comparing with the bytes left would ask for gigabytes.
    hugeNodes[20] = hugeNodes[21] = hugeNodes[22] = hugeNodes[23] = 0xFF;
    Bytes hugeName = Concat(kHeaderOfOne, kHiEntry);
    hugeName[24 + 8] = hugeName[24 + 9] = hugeName[24 + 10] = hugeName[24 + 11] = 0xFF;
    Bytes hugeSuccessors = Concat(kHeaderOfOne, kHiEntry);
    hugeSuccessors[24 + 12] = hugeSuccessors[24 + 13] = hugeSuccessors[24 + 14] = hugeSuccessors[24 + 15] = 0xFF;
    Bytes noTerminator = Concat(kHeaderOfOne, kHiEntry);
    // Offset 56 is the unit after h and i, so the name no longer ends in zero.
    noTerminator[24 + 28 + 4] = 0x21;
    Bytes zeroLength = Concat(kHeaderOfOne, kHiEntry);
    zeroLength[24 + 8] = 0;
    Bytes trailing = Concat(Concat(kHeaderOfOne, kHiEntry), Bytes{1, 2, 3});
    const Case cases[] = {{"4 billion nodes", hugeNodes},
                          {"4 billion characters", hugeName},
                          {"4 billion successors", hugeSuccessors},
                          {"name without terminator", noTerminator},
                          {"name of length 0", zeroLength},
                          {"bytes after the last node", trailing},
                          {"three bytes", Bytes{'V', 'A', 'R'}},
                          {"empty file", Bytes{}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cbrain brain;
        LoadDamaged(c.bytes, brain);
        // No case holds more than one entry. The one with trailing bytes has a whole node before
        // the damage, so one node is allowed and not just none.
        EXPECT_LE(brain.nodeCount(), 1u);
    }
}

// A read-only folder is tried as an unprivileged user, with the lock, in
// brain_file_safety_test.cpp (root writes into read-only folders).
TEST(BrainFileSave, MissingFolderFailsTheSave) {
    TempDir dir;
    Cbrain brain;
    brain.Assimilate(u"new words");
    EXPECT_EQ(brain.SaveBrainToFile(dir.device("missing-folder/brain.dat").c_str()), 0);
    EXPECT_NE(brain.LastSaveProblem().find("No such file or directory"), std::string::npos) << brain.LastSaveProblem();
    // The save must not create the folder on its own.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));
}

TEST(BrainFileSave, FileSizeLimitMidwayFailsAndKeepsTheOldFile) {
    TempDir dir;
    Cbrain old;
    old.Assimilate(u"hi");
    ASSERT_EQ(old.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    const Bytes before = ReadBytes(dir.path() / "brain.dat");

    // The size limit applies to the whole process and its hard part is lowered too, so it is set
    // in a child and the test itself can go on writing files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A big brain and a 4 KiB limit on any file this process writes.
        Cbrain big;
        // Two varying letters give 26 * 26 = 676 different words, after which they repeat. Each
        // takes 28 + 14 + 8 = 50 bytes, so the file needs over 33000 bytes and passes the limit of
        // 4096 well before its end.
        for (int i = 0; i < 2000; ++i) big.Assimilate((u"word" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                                       std::u16string(1, char16_t(u'a' + i / 26 % 26)) + u" next")
                                                          .c_str());
        // Passing the limit normally kills the process with this signal. Ignored, it makes the
        // write fail with an error, which the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The result reaches the parent as the exit status, as a failed expectation in the child
        // would not. It is 0 when the save returned 0, which is the failure wanted here.
        _exit(big.SaveBrainToFile(dir.device("brain.dat").c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failure";
    EXPECT_EQ(ReadBytes(dir.path() / "brain.dat"), before);
    // Only the old brain may remain, so the part written before the limit was reached must have
    // been removed.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "brain.dat") << "left behind: " << entry.path();
}

}  // namespace
