/*
 * Checks how text is cut into words and how random numbers follow from the tick count. GetWord
 * returns a pointer into an area that the next call reuses, so results are copied into strings
 * before they are compared. The random number tests freeze the clock and also call crt::srand and
 * crt::rand directly, because RandomNumber works on that same generator state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/core/crt.h"
#include "device/core/ticks.h"
#include "engine/brain.h"

namespace {

struct WordsCase {
    std::u16string text;
    std::vector<std::u16string> words;
};

TEST(Words, CutsTextIntoLowerCaseLetterRuns) {
    const WordsCase cases[] = {
        {u"Hello, World!", {u"hello", u"world"}},
        {u"don't", {u"don", u"t"}},
        {u"well-known", {u"well", u"known"}},
        {u"abc123def", {u"abc", u"def"}},
        {u"123 !!", {}},
        {u"  one,,  two  ", {u"one", u"two"}},
        {u"say hi", {u"say", u"hi"}},
        {u"", {}},
        {u"HELLO there", {u"hello", u"there"}},
        {u"x", {u"x"}},
        {u"Gr\u00FC\u00DFe aus K\u00D6LN", {u"gr\u00FC\u00DFe", u"aus", u"k\u00F6ln"}},
        {u"\u041F\u0440\u0438\u0432\u0435\u0442 \u4E16\u754C", {u"\u043F\u0440\u0438\u0432\u0435\u0442", u"\u4E16\u754C"}},
        // A character outside the Basic Multilingual Plane is a surrogate pair: it separates.
        {u"ab\U0001F600cd", {u"ab", u"cd"}},
        {u"tab\tand\nnewline", {u"tab", u"and", u"newline"}},
    };
    Cbrain brain;
    for (const WordsCase& c : cases) {
        // Each UTF-16 unit is narrowed to one char, so the trace is readable only for ASCII texts.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        ASSERT_EQ(brain.CountWords(c.text.c_str()), c.words.size());
        for (unsigned n = 0; n < c.words.size(); ++n) EXPECT_EQ(std::u16string(brain.GetWord(c.text.c_str(), n)), c.words[n]);
        // Past the last word, and far past it, the result is empty.
        EXPECT_EQ(std::u16string(brain.GetWord(c.text.c_str(), static_cast<unsigned>(c.words.size()))), u"");
        EXPECT_EQ(std::u16string(brain.GetWord(c.text.c_str(), 1000)), u"");
    }
}

TEST(Words, LetterTestIsThePlatformsAlphabeticClassForEveryUnit) {
    // The counter is wider than char16_t on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        ASSERT_EQ(IsWordLetter(static_cast<char16_t>(c)), _isctype(static_cast<int>(c), _ALPHA) != 0) << std::hex << c;
    }
}

TEST(Words, ResultAreaIsClearedBetweenCalls) {
    Cbrain brain;
    const char16_t* first = brain.GetWord(u"extraordinary", 0);
    EXPECT_EQ(std::u16string(first), u"extraordinary");
    const char16_t* second = brain.GetWord(u"ab", 0);
    // The pointer from the first call now shows "ab", so a caller that needs a word for longer
    // must copy it.
    EXPECT_EQ(first, second);  // one shared area
    // The first word left 13 letters in the area. The whole rest must be zero, not just the unit
    // that ends "ab".
    for (std::size_t i = 2; i < kWordCapacity; ++i) ASSERT_EQ(second[i], 0) << i;
}

TEST(Words, LongestPossibleWordFitsWhole) {
    // 255 letters and the terminating zero take 256 units.
    const std::u16string word(255, u'q');
    Cbrain brain;
    EXPECT_EQ(brain.CountWords(word.c_str()), 1u);
    EXPECT_EQ(std::u16string(brain.GetWord(word.c_str(), 0)), word);
}

class RandomNumberTest : public ::testing::Test {
protected:
    // Puts the global clock back, so that later tests do not run on a frozen tick.
    void TearDown() override { device::clock::use_real(); }
};

TEST_F(RandomNumberTest, DependsOnlyOnTheTickCount) {
    // The values lie on both sides of a multiple of 255 and at both ends of the 32-bit range.
    for (DWORD tick : {0u, 1u, 254u, 255u, 256u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(tick);
        device::clock::set_manual(tick);
        const int a = RandomNumber();
        crt::srand(12345);  // whatever the generator did in between
        crt::rand();
        EXPECT_EQ(RandomNumber(), a);
        // The same seed (tick modulo 255) gives the same value; the 32-bit
        // count's wrap shifts the seeds, so stay clear of it.
        device::clock::set_manual(tick < 0x10000000u ? tick + 255 * 7 : tick - 255 * 7);
        // Tick 1000 and tick 2785 both leave 235 modulo 255. Across the wrap this would not hold,
        // as 2^32 leaves 1 modulo 255.
        EXPECT_EQ(RandomNumber(), a);
    }
}

TEST_F(RandomNumberTest, StaysWithinItsRangeAndTakesAtMost255Values) {
    int lowest = 1 << 30, highest = -1;
    std::vector<int> seen;
    // Four full rounds of seeds, 1020 readings in all, so the values of the first round must come
    // back in the other three.
    for (DWORD tick = 0; tick < 255 * 4; ++tick) {
        device::clock::set_manual(tick);
        const int v = RandomNumber();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        seen.push_back(v);
    }
    EXPECT_GE(lowest, 0);
    // 254 is the largest remainder modulo 255, added to a draw of at most 32767.
    EXPECT_LE(highest, 32767 + 254);
    std::sort(seen.begin(), seen.end());
    // std::unique removes only equal neighbours, so the sort has to come first.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_LE(seen.size(), 255u);
    EXPECT_GT(seen.size(), 200u);  // and the seeds really differ
}

TEST_F(RandomNumberTest, LaterDrawsContinueTheSequenceItStarted) {
    device::clock::set_manual(77);
    RandomNumber();
    const int next1 = crt::rand();
    const int next2 = crt::rand();
    // Tick 77 is below 255 and so is the seed itself. The first draw after this stands for the one
    // RandomNumber made; the next two match only if it took exactly one.
    crt::srand(77);
    crt::rand();
    EXPECT_EQ(crt::rand(), next1);
    EXPECT_EQ(crt::rand(), next2);
}

}  // namespace
