/*
 * Checks the brain's edits and reports on tiny brains taught from a few short lines. Most edit
 * tests learn lines, make one BrainEditor call, compare the whole brain with the text from
 * Describe, then let ExpectIndexesRebuilt try every word. In that text a node's line holds its
 * index, name, beginning and ending flags, and its successors as index x count. The report tests
 * compare counts, retraced walks and reply health with values worked out by hand or with replies
 * just generated. One of them sets the shared clock by hand and has to give it back.
 */
#include "engine/brain_edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/core/ticks.h"
#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/brain_report.h"
#include "engine/tests/brain_fixtures.h"

namespace {

using brain_test::BrokenInvariant;
using brain_test::Describe;

// The order of the lines matters: a word takes the next free index when it is first met, and the
// expected texts name nodes by index.
void Learn(Cbrain& brain, const std::vector<std::u16string>& lines) {
    for (const auto& line : lines) brain.Assimilate(line.c_str());
}

// the(0,b) cat(1) sat(2,e) dog(3) a(4,b) ran(5,e); the->cat, the->dog,
// cat->sat, cat->ran, dog->sat, a->cat, each learned once.
const std::vector<std::u16string> kPets = {u"the cat sat", u"the dog sat", u"a cat ran"};

// After an edit the brain must still learn and look words up through its
// rebuilt indexes: a word learned again must not become a second node.
void ExpectIndexesRebuilt(Cbrain& brain) {
    // Call this last in a test: it learns each word as a line of its own, which can mark words as
    // beginnings and endings that were not so before.
    const DWORD before = brain.nodeCount();
    std::vector<std::u16string> names;
    // Copies of the names are kept, so that the loops below do not read node storage while
    // learning may be changing it.
    for (DWORD k = 0; k < before; ++k) names.emplace_back(brain.nodes[k].name);
    for (DWORD k = 0; k < before; ++k) EXPECT_EQ(brain.FindWord(names[k].c_str()), k);
    for (const auto& name : names) brain.Assimilate(name.c_str());
    EXPECT_EQ(brain.nodeCount(), before);
    EXPECT_EQ(BrokenInvariant(brain), "");
}

TEST(BrainEdit, ForgetRemovesWordsAndTheirLinksAndRenumbersTheRest) {
    struct Case {
        std::vector<std::u16string> words;
        std::string expected;
        DWORD words_removed;
        std::uint64_t links_removed;
        std::vector<std::u16string> unknown;
    };
    // Forgetting cat (1) takes the->cat, a->cat, cat->sat and cat->ran, so four links, and sat,
    // dog, a and ran each move down one index; the link the->dog becomes 2x1. Case is ignored, and
    // a word named twice is removed and counted once. Words not found, the empty one included,
    // come back in the order given, and the brain stays as it was.
    const Case cases[] = {
        {{u"cat"},
         "nodes=5\n0 the b=1 e=0 : 2x1\n1 sat b=0 e=1 :\n2 dog b=0 e=0 : 1x1\n3 a b=1 e=0 :\n4 ran b=0 e=1 :\n",
         1, 4, {}},
        {{u"Cat", u"zebra", u"cat"},
         "nodes=5\n0 the b=1 e=0 : 2x1\n1 sat b=0 e=1 :\n2 dog b=0 e=0 : 1x1\n3 a b=1 e=0 :\n4 ran b=0 e=1 :\n",
         1, 4, {u"zebra"}},
        // A link between two forgotten words counts once.
        {{u"the", u"dog"},
         "nodes=4\n0 cat b=0 e=0 : 1x1 3x1\n1 sat b=0 e=1 :\n2 a b=1 e=0 : 0x1\n3 ran b=0 e=1 :\n", 2, 3, {}},
        {{u"zebra", u""},
         "nodes=6\n0 the b=1 e=0 : 1x1 3x1\n1 cat b=0 e=0 : 2x1 5x1\n2 sat b=0 e=1 :\n3 dog b=0 e=0 : 2x1\n"
         "4 a b=1 e=0 : 1x1\n5 ran b=0 e=1 :\n",
         0, 0, {u"zebra", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Cbrain brain;
        Learn(brain, kPets);
        std::vector<std::u16string> unknown;
        const auto removed = BrainEditor::Forget(brain, c.words, unknown);
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(Describe(brain), c.expected);
        EXPECT_EQ(removed->words, c.words_removed);
        EXPECT_EQ(removed->links, c.links_removed);
        EXPECT_EQ(unknown, c.unknown);
        ExpectIndexesRebuilt(brain);
    }
}

// The single link no->no is both a link in and a link out of the forgotten word, yet it counts
// once.
TEST(BrainEdit, ForgettingAWordLinkedToItselfAndEveryWord) {
    Cbrain brain;
    brain.Assimilate(u"no no");
    std::vector<std::u16string> unknown;
    auto removed = BrainEditor::Forget(brain, {u"no"}, unknown);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->links, 1u);
    EXPECT_EQ(brain.nodeCount(), 0u);
    // The empty brain learns again from scratch.
    brain.Assimilate(u"fresh start");
    // Numbering starts at 0 again, so nothing of the forgotten word remains in the nodes.
    EXPECT_EQ(Describe(brain), "nodes=2\n0 fresh b=1 e=0 : 1x1\n1 start b=0 e=1 :\n");
}

TEST(BrainEdit, DroppingWeakLinksThenWordsLeftWithoutAWayThrough) {
    struct Case {
        std::vector<std::u16string> lines;
        DWORD minCount;
        std::string expected;
        DWORD words_removed;
        std::uint64_t links_removed;
    };
    // a(0,b) b(1) c(2,e) x(3) d(4,b) e(5,e) hi(6,b,e): a->b 2, b->c 2, a->x 1, x->c 1, d->e 1.
    const std::vector<std::u16string> abc = {u"a b c", u"a b c", u"a x c", u"d e", u"hi"};
    // A link goes when its count is below minCount. With 3, a->b and b->c (2 each) go as well,
    // which makes 5, and only hi stays, since it never had a link to lose. links_removed also
    // counts links that go along with a word: in the last case t->r and k->r fall short of 2, then
    // r->u, learned twice, goes with r, making 3.
    const Case cases[] = {
        // x is left with nothing; d and e begin and end sentences but have no link left at
        // all; a (a beginning) and c (an ending) keep one side; hi lost nothing.
        {abc, 2, "nodes=4\n0 a b=1 e=0 : 1x2\n1 b b=0 e=0 : 2x2\n2 c b=0 e=1 :\n3 hi b=1 e=1 :\n", 3, 3},
        {abc, 3, "nodes=1\n0 hi b=1 e=1 :\n", 6, 5},
        {abc, 1,
         "nodes=7\n0 a b=1 e=0 : 1x2 3x1\n1 b b=0 e=0 : 2x2\n2 c b=0 e=1 :\n3 x b=0 e=0 : 2x1\n"
         "4 d b=1 e=0 : 5x1\n5 e b=0 e=1 :\n6 hi b=1 e=1 :\n",
         0, 0},
        // r loses its only link in and begins no sentence: nothing can reach it, so it
        // goes, with its strong link out.
        {{u"s t u", u"s t u", u"s t u", u"s t r u", u"k r u"}, 2,
         "nodes=3\n0 s b=1 e=0 : 1x4\n1 t b=0 e=0 : 2x3\n2 u b=0 e=1 :\n", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Cbrain brain;
        Learn(brain, c.lines);
        const auto removed = BrainEditor::DropWeakLinks(brain, c.minCount);
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(Describe(brain), c.expected);
        EXPECT_EQ(removed->words, c.words_removed);
        EXPECT_EQ(removed->links, c.links_removed);
        ExpectIndexesRebuilt(brain);
    }
}

// Ties go to the lower index: with room for 3, cat (4) comes first, then the (0) and sat (2) win
// over dog (3), though all three have 2. Those kept stay in their old order. A kept word may lose
// every link, as cat does when it is the only one left; unlike DropWeakLinks, this edit does not
// remove it for that.
TEST(BrainEdit, KeepingTheBusiestWords) {
    struct Case {
        DWORD maxWords;
        std::string expected;
        DWORD words_removed;
    };
    // Learned links in and out: the 2, cat 4, sat 2, dog 2, a 1, ran 1.
    const Case cases[] = {
        {3, "nodes=3\n0 the b=1 e=0 : 1x1\n1 cat b=0 e=0 : 2x1\n2 sat b=0 e=1 :\n", 3},
        {1, "nodes=1\n0 cat b=0 e=0 :\n", 5},
        {0, "nodes=0\n", 6},
        {6, "", 0},
        {100, "", 0},
    };
    // Stands for the expected result where maxWords is no smaller than the brain: an empty
    // expected text means nothing changed.
    Cbrain original;
    Learn(original, kPets);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxWords);
        Cbrain brain;
        Learn(brain, kPets);
        const auto removed = BrainEditor::KeepBusiestWords(brain, c.maxWords);
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(Describe(brain), c.expected.empty() ? Describe(original) : c.expected);
        EXPECT_EQ(removed->words, c.words_removed);
        ExpectIndexesRebuilt(brain);
    }
}

TEST(BrainEdit, MergeMatchesWordsByNameAndAddsCounts) {
    struct Case {
        std::vector<std::u16string> ours, theirs;
        std::string expected;
    };
    // Links have to be translated from their indexes to ours. In the first case their cat is node
    // 3 but ours is 1, so their a->cat arrives as 1x1 on a. Words new to us are appended in their
    // order (dog 2, a 3), and the->cat, known to both, adds up to 2.
    const Case cases[] = {
        {{u"the cat"}, {u"the dog", u"a cat", u"the cat"},
         "nodes=4\n0 the b=1 e=0 : 1x2 2x1\n1 cat b=0 e=1 :\n2 dog b=0 e=1 :\n3 a b=1 e=0 : 1x1\n"},
        // Flags are or-ed: world now begins a sentence too.
        {{u"hello world"}, {u"world peace", u"world peace"},
         "nodes=3\n0 hello b=1 e=0 : 1x1\n1 world b=1 e=1 : 2x2\n2 peace b=0 e=1 :\n"},
        {{}, {u"x y"}, "nodes=2\n0 x b=1 e=0 : 1x1\n1 y b=0 e=1 :\n"},
        {{u"x y"}, {}, "nodes=2\n0 x b=1 e=0 : 1x1\n1 y b=0 e=1 :\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Cbrain ours, theirs;
        Learn(ours, c.ours);
        Learn(theirs, c.theirs);
        ASSERT_TRUE(BrainEditor::Merge(ours, theirs));
        EXPECT_EQ(Describe(ours), c.expected);
        ExpectIndexesRebuilt(ours);
    }
}

TEST(BrainEdit, MergedCountsStopAtTheLargestCount) {
    Cbrain ours, theirs;
    // Build sets the counts directly, as no test could learn a link that often. The sum is
    // 4294967280 + 32 = 4294967312, which would wrap round to 16 in 32 bits; the merge has to stop
    // at 4294967295 instead.
    ASSERT_TRUE(BrainEditor::Build(ours, 0, {{u"a", 1, 0, {{1, 0xFFFFFFF0u}}}, {u"b", 0, 1, {}}}));
    ASSERT_TRUE(BrainEditor::Build(theirs, 0, {{u"a", 1, 0, {{1, 0x20}}}, {u"b", 0, 1, {}}}));
    ASSERT_TRUE(BrainEditor::Merge(ours, theirs));
    EXPECT_EQ(Describe(ours), "nodes=2\n0 a b=1 e=0 : 1x4294967295\n1 b b=0 e=1 :\n");
}

// A loaded brain holds its nodes' arrays in one block; every edit, and
// learning that grows a loaded node's successors past what the file held,
// must leave it as the same edit leaves the brain that was learned.
TEST(BrainEdit, EditsOfALoadedBrainMatchThoseOfTheLearnedOne) {
    struct Case {
        const char* name;
        std::function<bool(Cbrain&)> edit;
    };
    // Gives "the" four successors (bird, fox, owl, cow) beside cat and dog, and cat a third one,
    // food.
    const std::vector<std::u16string> more = {u"the bird sat", u"the fox ran", u"the owl sat", u"the cow ran",
                                              u"cat food", u"a dog ran"};
    const Case cases[] = {
        {"learning", [&](Cbrain& b) { return (Learn(b, more), true); }},
        {"forget", [](Cbrain& b) {
             std::vector<std::u16string> unknown;
             return BrainEditor::Forget(b, {u"dog", u"a"}, unknown).has_value();
         }},
        {"drop weak links", [](Cbrain& b) { return BrainEditor::DropWeakLinks(b, 2).has_value(); }},
        {"keep busiest", [](Cbrain& b) { return BrainEditor::KeepBusiestWords(b, 3).has_value(); }},
        {"merge", [&](Cbrain& b) {
             // Built afresh in each call, so the learned and the loaded brain merge with equal
             // partners.
             Cbrain other;
             Learn(other, more);
             return BrainEditor::Merge(b, other);
         }},
    };
    brain_test::TempDir dir;
    const std::u16string file = dir.device("pets.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cbrain learned;
        Learn(learned, kPets);
        // Raises the->cat and cat->sat to 3 while the other links stay at 1. Without this,
        // dropping links below 2 would empty the brain and the comparison would show little.
        Learn(learned, {u"the cat sat", u"the cat sat"});
        // Saved before the edit, so both brains start from the same state; each case writes over
        // the same file.
        ASSERT_EQ(learned.SaveBrainToFile(file.c_str()), 1);
        Cbrain loaded;
        ASSERT_EQ(loaded.LoadBrainFromFile(file.c_str()), 1);
        ASSERT_TRUE(c.edit(learned));
        ASSERT_TRUE(c.edit(loaded));
        EXPECT_EQ(Describe(loaded), Describe(learned));
        // Learning goes on in both alike after the edit.
        Learn(learned, more);
        Learn(loaded, more);
        EXPECT_EQ(Describe(loaded), Describe(learned));
        ExpectIndexesRebuilt(loaded);
    }
}

TEST(BrainEdit, BuildMakesTheBrainTheRecordsDescribe) {
    brain_test::TempDir dir;
    Cbrain brain;
    ASSERT_TRUE(BrainEditor::Build(brain, 0, {{u"hi", 1, 1, {}}}));
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("hi.dat").c_str()), 1);
    EXPECT_EQ(brain_test::ReadBytes(dir.path() / "hi.dat"),
              brain_test::ReadBytes(std::filesystem::path(VARN_TESTDATA) / "brains" / "hi.dat"));

    // Build replaces what the brain held. Successors keep the order of the record (1 before 0),
    // and a link may lead back to its own node.
    ASSERT_TRUE(BrainEditor::Build(brain, 7, {{u"a", 1, 0, {{1, 3}, {0, 1}}}, {u"\U0001F600", 0, 1, {}}}));
    EXPECT_EQ(Describe(brain), "nodes=2\n0 a b=1 e=0 : 1x3 0x1\n1 \xF0\x9F\x98\x80 b=0 e=1 :\n");
    EXPECT_EQ(brain.header.reserved, 7);
    EXPECT_EQ(brain.FindWord(u"\U0001F600"), 1u);
    // 24 bytes for the file, then for each node 28, two for each UTF-16 unit of the name and its
    // terminator, and eight for each link. The emoji is a surrogate pair, so its name takes 6
    // bytes; the total is 106.
    EXPECT_EQ(BrainEditor::FileBytes(brain), 24u + (28 + 4 + 16) + (28 + 6));
}

TEST(BrainEdit, BuildRefusesRecordsThatBreakTheBrain) {
    // An empty name, a name with a 0 inside (the explicit length 3 keeps the literal from ending
    // there), and a link to node 1 where only node 0 exists.
    const std::vector<std::vector<BrainEditor::NodeRecord>> cases = {
        {{u"", 1, 1, {}}},
        {{std::u16string(u"a\0b", 3), 1, 1, {}}},
        {{u"a", 1, 0, {{1, 1}}}},
    };
    for (const auto& records : cases) {
        Cbrain brain;
        // Something to lose: a refused Build leaves the brain empty, not with its former words.
        brain.Assimilate(u"something old");
        EXPECT_FALSE(BrainEditor::Build(brain, 0, records));
        EXPECT_EQ(brain.nodeCount(), 0u);
    }
}

TEST(BrainReport, CountsAndTheWidestFanOut) {
    Cbrain brain;
    Learn(brain, kPets);
    // Adds no word and no link, but takes the->cat to 2, so learned is 7 against 6 links, and
    // makes cat the third ending.
    brain.Assimilate(u"the cat");
    const BrainCounts counts = CountBrain(brain);
    EXPECT_EQ(counts.words, 6u);
    EXPECT_EQ(counts.links, 6u);
    EXPECT_EQ(counts.learned, 7u);
    EXPECT_EQ(counts.beginnings, 2u);
    EXPECT_EQ(counts.endings, 3u);
    brain_test::TempDir dir;
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("b.dat").c_str()), 1);
    EXPECT_EQ(counts.fileBytes, std::filesystem::file_size(dir.path() / "b.dat"));

    // The and cat have two successors each, dog and a one each; equals are listed by index. Sat
    // and ran have none and are left out, even when ten are asked for.
    EXPECT_EQ(WidestFanOut(brain, 3), (std::vector<DWORD>{0, 1, 3}));
    EXPECT_EQ(WidestFanOut(brain, 10), (std::vector<DWORD>{0, 1, 3, 4}));
    EXPECT_TRUE(WidestFanOut(Cbrain(), 10).empty());
}

TEST(BrainReport, ExplainRetracesTheWalk) {
    struct Case {
        std::vector<std::u16string> lines;
        const char16_t* input;
        const char16_t* reply;
        std::vector<std::string> steps;  // "from successors to count/total"
        WalkEnd end;
        bool inLine, begins;
    };
    // In the second case a has one successor, b, with 2 of its 2 learned counts, while b splits
    // its 2 between a and c. The last reply stops on ab, which neither ends a sentence nor lacks a
    // successor, so the length limit is the explanation left.
    const Case cases[] = {
        {{u"yes", u"yes please"}, u"yes", u"yes please", {"yes 1 please 1/1"}, WalkEnd::EndingWord, true, true},
        {{u"a b a b c"}, u"hmm", u"a b a b c", {"a 1 b 2/2", "b 2 a 1/2", "a 1 b 2/2", "b 2 c 1/2"},
         WalkEnd::EndingWord, false, true},
        {{u"hello world"}, u"Hello World", u"world", {}, WalkEnd::NoSuccessor, true, false},
        {{u"hello world"}, u"zebra", u"zebra", {}, WalkEnd::UnknownSeed, true, false},
        {{u"ab cd ab cd ef"}, u"ab", u"ab cd ab", {"ab 1 cd 2/2", "cd 2 ab 1/2"}, WalkEnd::LengthLimit, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(device::utf16_to_utf8(c.reply));
        Cbrain brain;
        Learn(brain, c.lines);
        const ReplyExplanation explained = ExplainReply(brain, c.input, c.reply);
        std::vector<std::string> steps;
        for (const WalkStep& s : explained.steps)
            steps.push_back(device::utf16_to_utf8(s.from) + " " + std::to_string(s.successors) + " " +
                            device::utf16_to_utf8(s.to) + " " + std::to_string(s.linkCount) + "/" +
                            std::to_string(s.totalCount));
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(explained.end, c.end);
        EXPECT_EQ(explained.seedInLine, c.inLine);
        EXPECT_EQ(explained.seedBegins, c.begins);
    }
}

TEST(BrainReport, ExplainsWhatGenerateReplyMade) {
    Cbrain brain;
    Learn(brain, kPets);
    for (DWORD tick = 1; tick < 200; ++tick) {
        // Each round runs at its own tick, 1 to 199, to try the walk under many clock settings.
        device::clock::set_manual(tick);
        char16_t reply[kLineCapacity] = {};
        brain.GenerateReply(u"cat", reply);
        const ReplyExplanation explained = ExplainReply(brain, u"cat", reply);
        // The seed and the words stepped to, joined by single spaces as GenerateReply joins them,
        // must give back the reply exactly.
        std::u16string retraced = explained.seed;
        for (const WalkStep& s : explained.steps) {
            EXPECT_GT(s.linkCount, 0u);
            retraced += u" " + s.to;
        }
        EXPECT_EQ(retraced, reply);
        // Every walk of this brain ends on a word that ends a sentence.
        EXPECT_EQ(explained.end, explained.steps.empty() ? WalkEnd::NoSuccessor : WalkEnd::EndingWord);
    }
    // The manual clock would outlast this test. The EXPECT checks above do not leave the loop on
    // failure, so this line is still reached.
    device::clock::use_real();
}

TEST(BrainReport, HealthOfAChatTurn) {
    struct Case {
        std::vector<std::u16string> lines;
        unsigned longEnough, median;
    };
    // The one-word lines have no links, so each reply is the word itself: 26 units pass the 20
    // needed in every turn, 2 units in none. An empty brain is not measured at all, hence 0 turns.
    const Case cases[] = {
        {{u"abcdefghijklmnopqrstuvwxyz"}, 1000, 26},
        {{u"hi"}, 0, 2},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        Cbrain brain;
        Learn(brain, c.lines);
        const ReplyHealth health = MeasureReplyHealth(brain);
        EXPECT_EQ(health.turns, c.lines.empty() ? 0u : 1000u);
        EXPECT_EQ(health.longEnough, c.longEnough);
        EXPECT_EQ(health.medianLength, c.median);
    }
    EXPECT_FALSE(device::clock::is_manual());
}

TEST(BrainReport, HealthIsTheSameForTheSameBrain) {
    Cbrain brain;
    // Walks here can stop early ("ok then ok", 10 units) or run to the end (41 units), so the two
    // measurements have varied replies to agree on.
    Learn(brain, {u"ok", u"ok then we shall see what tomorrow brings", u"then ok"});
    const ReplyHealth first = MeasureReplyHealth(brain, 400);
    const ReplyHealth second = MeasureReplyHealth(brain, 400);
    EXPECT_EQ(first.turns, 400u);
    EXPECT_EQ(first.longEnough, second.longEnough);
    EXPECT_EQ(first.medianLength, second.medianLength);
    EXPECT_GT(first.longEnough, 0u);
    // No word here is shorter than two letters, so no reply can be either.
    EXPECT_GE(first.medianLength, 2u);
    // Measuring learns nothing.
    EXPECT_EQ(brain.nodeCount(), 8u);
}

}  // namespace
