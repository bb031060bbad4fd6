/*
 * Each test teaches a fresh brain a few short sentences, sets the tick clock by hand and checks
 * what GenerateReply writes. The reply depends on the tick count through 255 seeds, so running
 * ticks 0 to 254 gives the complete spread of replies to an input, and the tests can compare whole
 * sets and counts. Some tests change node flags directly to reach a rare state, and call
 * rebuildIndexes when the sentence beginnings have to follow those flags.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "device/core/ticks.h"
#include "engine/brain.h"

namespace {

class Reply : public ::testing::Test {
protected:
    // The manual clock is global, so without this a later test in the same process would still
    // read a frozen tick.
    void TearDown() override { device::clock::use_real(); }

    // The reply made when every tick reading is `tick`.
    std::u16string ReplyAt(Cbrain& brain, const char16_t* input, DWORD tick) {
        device::clock::set_manual(tick);
        // The buffer has to start empty: GenerateReply leaves it as it was when the brain is
        // empty, and the result would then be read from uninitialised memory.
        char16_t reply[kLineCapacity] = u"";
        brain.GenerateReply(input, reply);
        return reply;
    }

    // Replies over all 255 seeds the tick count can give.
    std::map<std::u16string, int> RepliesOverAllSeeds(Cbrain& brain, const char16_t* input) {
        std::map<std::u16string, int> seen;
        for (DWORD tick = 0; tick < 255; ++tick) ++seen[ReplyAt(brain, input, tick)];
        return seen;
    }
};

TEST_F(Reply, EmptyBrainLeavesTheBufferAsItWas) {
    Cbrain brain;
    char16_t reply[kLineCapacity] = u"untouched";
    brain.GenerateReply(u"hello", reply);
    EXPECT_EQ(std::u16string(reply), u"untouched");
}

TEST_F(Reply, HelloWorld) {
    Cbrain brain;
    brain.Assimilate(u"hello world");
    const auto seen = RepliesOverAllSeeds(brain, u"hello world");
    // Both input words can be the seed. From "hello" the walk goes on to "world"; from "world" it
    // has no successor and ends there.
    for (const auto& [text, count] : seen) EXPECT_TRUE(text == u"hello world" || text == u"world");
    EXPECT_GT(seen.at(u"hello world"), 0);
    EXPECT_GT(seen.at(u"world"), 0);
}

TEST_F(Reply, SeedsEndingFlagDoesNotEndTheWalk) {
    Cbrain brain;
    brain.Assimilate(u"yes");
    brain.Assimilate(u"yes please");
    // "yes" was learned as a whole sentence and also as the start of a longer one, so its node
    // both ends a sentence and has a successor. The flag on the seed itself must not stop the
    // walk, whatever the tick.
    const auto seen = RepliesOverAllSeeds(brain, u"yes");
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.begin()->first, u"yes please");
}

TEST_F(Reply, SuccessorsAreEquallyLikelyWhateverTheirCounts) {
    Cbrain brain;
    // "b" follows "a" ten times and "c" once. A choice weighted by those counts would give about
    // 232 to 23 over the 255 seeds, far outside the tolerance below.
    for (int i = 0; i < 10; ++i) brain.Assimilate(u"a b");
    brain.Assimilate(u"a c");
    const auto seen = RepliesOverAllSeeds(brain, u"a");
    ASSERT_EQ(seen.size(), 2u);
    // 255 draws of a fair coin: 127.5 +- 8 (one standard deviation).
    EXPECT_NEAR(seen.at(u"a b"), 127.5, 40);
    EXPECT_NEAR(seen.at(u"a c"), 127.5, 40);
}

TEST_F(Reply, LoopingWalkHalvesWithEveryRound) {
    Cbrain brain;
    // After "b" the walk goes to "a" or to "c" with equal chance, so a reply with k rounds of "a
    // b" has the chance 1/2^k.
    brain.Assimilate(u"a b a b c");
    const auto seen = RepliesOverAllSeeds(brain, u"a");
    int total = 0;
    for (const auto& [text, count] : seen) {
        // Every reply is 'a b', then 'a b' again any number of times, then 'c'.
        std::u16string rest = text;
        ASSERT_EQ(rest.substr(0, 4), u"a b ") << std::string(text.begin(), text.end());
        while (rest.substr(0, 4) == u"a b ") rest = rest.substr(4);
        EXPECT_EQ(rest, u"c");
        total += count;
    }
    EXPECT_EQ(total, 255);
    // Expected 127.5, 63.75 and 31.9, with room for four standard deviations.
    EXPECT_NEAR(seen.at(u"a b c"), 127.5, 32);
    EXPECT_NEAR(seen.at(u"a b a b c"), 63.75, 28);
    EXPECT_NEAR(seen.at(u"a b a b a b c"), 31.9, 21);
}

TEST_F(Reply, WordWithoutSuccessorsIsTheWholeReply) {
    Cbrain brain;
    brain.Assimilate(u"lonely");
    // 17 divides 255, so this tries fifteen evenly spaced seeds, 0 to 238.
    for (DWORD tick = 0; tick < 255; tick += 17) EXPECT_EQ(ReplyAt(brain, u"lonely", tick), u"lonely");
}

TEST_F(Reply, IsLowerCaseWordsWithSingleSpaces) {
    Cbrain brain;
    brain.Assimilate(u"Well, HELLO there -- my friend!");
    brain.Assimilate(u"There is my CAT.");
    for (DWORD tick = 0; tick < 255; ++tick) {
        const std::u16string text = ReplyAt(brain, u"hello my friend", tick);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.front(), u' ');
        EXPECT_NE(text.back(), u' ');
        EXPECT_EQ(text.find(u"  "), std::u16string::npos);
        for (char16_t c : text) EXPECT_TRUE(c == u' ' || (c >= u'a' && c <= u'z'));
    }
}

TEST_F(Reply, NeverRunsPastTheBufferAndStopsBeforeAWordThatWouldNotFit) {
    Cbrain brain;
    // Here "ab" becomes its own successor. Once its ending flag is cleared, only the size of the
    // buffer can stop the walk.
    brain.Assimilate(u"ab ab");
    brain.nodes[0].endsSentence = 0;  // an endless loop, as only a foreign file makes one
    // The eight extra units lie past the capacity that GenerateReply may use; they are filled with
    // a marker so that a write beyond it shows.
    char16_t reply[kLineCapacity + 8];
    for (char16_t& c : reply) c = u'#';
    device::clock::set_manual(3);
    brain.GenerateReply(u"ab", reply);
    const std::u16string text(reply);
    // "ab" then " ab" as often as fits: 2 + 3 * 84 = 254 characters.
    EXPECT_EQ(text.size(), 254u);
    // The last word must stand whole, not cut off to fill the remaining space.
    EXPECT_EQ(text.substr(text.size() - 3), u" ab");
    for (std::size_t i = kLineCapacity; i < kLineCapacity + 8; ++i) EXPECT_EQ(reply[i], u'#');

    Cbrain longWords;
    // The two words follow each other in both orders. With the space between them they need 301
    // units, so the second word is never added, and the reply must not keep a space meant for it.
    longWords.Assimilate(std::u16string(200, u'x').append(u" ").append(std::u16string(100, u'y')).c_str());
    longWords.nodes[1].endsSentence = 0;
    longWords.Assimilate((std::u16string(100, u'y') + u" " + std::u16string(200, u'x')).c_str());
    for (DWORD tick = 0; tick < 255; tick += 5) {
        const std::u16string t = ReplyAt(longWords, std::u16string(200, u'x').c_str(), tick);
        EXPECT_LE(t.size(), 254u);
        EXPECT_NE(t.back(), u' ');
    }
}

TEST_F(Reply, InputWithoutWordsSeedsFromSentenceBeginnings) {
    Cbrain brain;
    brain.Assimilate(u"start here");
    brain.Assimilate(u"middle");
    // Node 2 is "middle", after "start" (0) and "here" (1). Without its flag, "start" is the only
    // beginning left, so every tick has to choose it.
    brain.nodes[2].beginsSentence = 0;
    brain.rebuildIndexes();
    for (DWORD tick = 0; tick < 255; ++tick) EXPECT_EQ(ReplyAt(brain, u"123 ?", tick), u"start here") << tick;
}

TEST_F(Reply, WordThatBeginsASentenceLaterIsASeedInItsPlace) {
    Cbrain brain;
    // The nodes are x (0), ends (1) and y (2), but "ends" becomes a beginning after "y" did. It
    // has to be entered between them, in node order; added at the end, it would change which seed
    // a tick picks once the index is rebuilt.
    brain.Assimilate(u"x ends");
    brain.Assimilate(u"y ends");
    brain.Assimilate(u"ends");  // node 1 begins a sentence only now
    const auto seen = RepliesOverAllSeeds(brain, u"?");
    EXPECT_GT(seen.at(u"x ends"), 0);
    EXPECT_GT(seen.at(u"y ends"), 0);
    EXPECT_GT(seen.at(u"ends"), 0);
    EXPECT_EQ(seen.size(), 3u);
    // Rebuilt from the nodes alone (as a load does), the beginnings stand in
    // the same order, so every seed gives the same reply.
    brain.rebuildIndexes();
    EXPECT_EQ(RepliesOverAllSeeds(brain, u"?"), seen);
}

TEST_F(Reply, BrainWithoutBeginningsSeedsFromAnyNode) {
    Cbrain brain;
    brain.Assimilate(u"one");
    brain.Assimilate(u"two");
    // With both flags cleared and no word in the input, neither usual source gives a seed, so the
    // choice must fall back to all nodes.
    brain.nodes[0].beginsSentence = 0;
    brain.nodes[1].beginsSentence = 0;
    brain.rebuildIndexes();
    const auto seen = RepliesOverAllSeeds(brain, u"");
    EXPECT_GT(seen.at(u"one"), 0);
    EXPECT_GT(seen.at(u"two"), 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Reply, UnlearnedInputWordStandsAlone) {
    Cbrain brain;
    brain.Assimilate(u"known words only");
    // Some ticks return the unknown word by itself, others a learned sentence from its beginning.
    // A set of exactly two also rules out seeds from the middle, which would give "words only" or
    // "only".
    const auto seen = RepliesOverAllSeeds(brain, u"stranger");
    EXPECT_GT(seen.at(u"stranger"), 0);
    EXPECT_GT(seen.at(u"known words only"), 0);
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
