/*
 * Checks the 16-bit character, random number and wide text functions that stand in for the
 * device's C run time. Character cases come as tables of input and expected result. The random
 * tests seed first and depend on the order of draws, while the text tests compare whole buffers,
 * including what lies past a terminator or at the cut.
 */
#include "device/core/crt.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Letters, FollowTheUnicodeAlphabeticProperty) {
    struct Case {
        char16_t c;
        bool letter;
    };
    const Case cases[] = {
        {u'a', true},   {u'Z', true},    {u'\u00FC', true} /* ü */, {u'\u00DF', true} /* ß */,
        {u'\u0436', true} /* ж */,       {u'\u4E2D', true} /* 中 */, {u'\u0905', true} /* अ */,
        {u'0', false},  {u'9', false},   {u'\u0663', false} /* Arabic-Indic three */,
        {u' ', false},  {u'\'', false},  {u'-', false},  {u'_', false}, {u'\t', false},
        {u'\u00D7', false} /* × */,      {u'\u00B7', false} /* middle dot */,
        {char16_t{0xD83D}, false} /* high surrogate */, {char16_t{0xDE00}, false} /* low surrogate */,
        {u'\0', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        // Any non-zero result means yes, so the test compares against zero rather than with a
        // fixed value. Half of a surrogate pair is no letter by itself.
        EXPECT_EQ(_isctype(c.c, _ALPHA) != 0, c.letter);
    }
}

TEST(Letters, LowerCaseIsTheSimpleMapping) {
    struct Case {
        char16_t in, out;
    };
    // The mapping is one unit to one unit: U+0130 becomes a plain "i", with no combining dot after
    // it. Characters without a lower-case partner, lone surrogates included, come back unchanged.
    const Case cases[] = {
        {u'A', u'a'}, {u'a', u'a'}, {u'\u00C4', u'\u00E4'} /* Ä */, {u'\u0130', u'i'} /* İ */,
        {u'\u03A3', u'\u03C3'} /* Σ */, {u'\u0416', u'\u0436'} /* Ж */, {u'\u00DF', u'\u00DF'},
        {u'1', u'1'}, {char16_t{0xD83D}, char16_t{0xD83D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.in));
        EXPECT_EQ(towlower16(c.in), c.out);
    }
    // An array rather than a pointer to a literal, because _wcslwr changes the text in place.
    char16_t text[] = u"HeLLo \u00C4RGER 42";
    EXPECT_EQ(std::u16string(_wcslwr(text)), u"hello \u00E4rger 42");
}

TEST(Random, SameSeedGivesSameSequenceWithinRange) {
    crt::srand(77);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) first.push_back(crt::rand());
    crt::srand(77);
    for (int i = 0; i < 1000; ++i) {
        const int v = crt::rand();
        // ASSERT rather than EXPECT, so that a broken sequence stops at its first wrong draw
        // instead of reporting up to a thousand.
        ASSERT_EQ(v, first[i]) << "draw " << i;
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
    crt::srand(78);
    EXPECT_NE(crt::rand(), first[0]);
}

// The first two draws after seeding are recorded, then the seed is set again and another thread
// seeds and draws between them. With one shared state the second draw would differ from the
// recorded one.
TEST(Random, EachThreadKeepsItsOwnSequence) {
    crt::srand(5);
    const int expected_first = crt::rand();
    const int expected_second = crt::rand();
    crt::srand(5);
    EXPECT_EQ(crt::rand(), expected_first);
    std::thread other([] {
        crt::srand(999);
        for (int i = 0; i < 100; ++i) crt::rand();
    });
    other.join();
    EXPECT_EQ(crt::rand(), expected_second);  // the other thread's draws did not move ours
}

TEST(Random, ValuesSpreadOverTheWholeRange) {
    crt::srand(1);
    int low = 0, high = 0;
    // 16384 halves the range 0 to 32767, so about 5000 draws are expected on each side and 4500
    // leaves a wide margin. The fixed seed makes the outcome the same on every run.
    for (int i = 0; i < 10000; ++i) (crt::rand() < 16384 ? low : high)++;
    EXPECT_GT(low, 4500);
    EXPECT_GT(high, 4500);
}

TEST(WideText, CompareCopyAndSearch) {
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"abc"), 3u);
    EXPECT_EQ(wcscmp(u"abc", u"abc"), 0);
    EXPECT_LT(wcscmp(u"ab", u"abc"), 0);
    EXPECT_GT(wcscmp(u"b", u"abc"), 0);
    EXPECT_EQ(_wcsicmp(u"!ListWords", u"!listwords"), 0);
    EXPECT_EQ(_wcsicmp(u"\u00C4", u"\u00E4"), 0);
    EXPECT_NE(_wcsicmp(u"!listwords ", u"!listwords"), 0);
    // Filled with x to show where writing stops: a count of 5 copies two letters and pads with
    // three zeros, leaving the last two x alone. The comparison gives a length of 7 because the
    // text holds zeros.
    char16_t buf[8] = u"xxxxxxx";
    wcsncpy(buf, u"ab", 5);
    EXPECT_EQ(std::u16string(buf, 7), std::u16string(u"ab\0\0\0xx", 7));
    char16_t joined[16] = u"ab";
    wcscat(joined, u"cd");
    EXPECT_EQ(std::u16string(joined), u"abcd");
    const char16_t* hay = u"x<i n=\"a1\">";
    EXPECT_EQ(wcsstr(hay, u"<i"), hay + 1);
    EXPECT_EQ(wcsstr(hay, u"zz"), nullptr);
}

TEST(WideText, FormatsTheConversionsTheProgramUses) {
    char16_t buf[64];
    // The return value counts the characters written without the terminator.
    ASSERT_EQ(swprintf(buf, 64, u"%d known word(s).", 0), 16);
    EXPECT_EQ(std::u16string(buf), u"0 known word(s).");
    swprintf(buf, 64, u"random%d", 30);
    EXPECT_EQ(std::u16string(buf), u"random30");
    swprintf(buf, 64, u"%s\\%d-%d-%d_%d-%d.txt", u"\\docs\\aichat", 2009, 3, 14, 5, 9);
    EXPECT_EQ(std::u16string(buf), u"\\docs\\aichat\\2009-3-14_5-9.txt");
    swprintf(buf, 64, u"  %s", u"hello");
    EXPECT_EQ(std::u16string(buf), u"  hello");
    // The sign counts towards the width: -5 in "%03d" gives "-05", not "-005".
    swprintf(buf, 64, u"%d|%5d|%-3d|%03d|%u|%x|%%", -12, 42, 7, -5, 4000000000u, 255u);
    EXPECT_EQ(std::u16string(buf), u"-12|   42|7  |-05|4000000000|ff|%");
    swprintf(buf, 64, u"%s", static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(std::u16string(buf), u"(null)");
}

TEST(WideText, FormattingCutsAndTerminatesAtTheBufferSize) {
    char16_t buf[6] = u"zzzzz";
    // A size of 6 holds five characters and the terminator, so "user: hello" is cut to "user:" and
    // the result is -1. Five characters fit exactly and return 5; a size of 0 has no room even for
    // the terminator.
    EXPECT_EQ(swprintf(buf, 6, u"user: %s", u"hello"), -1);
    EXPECT_EQ(std::u16string(buf), u"user:");
    EXPECT_EQ(swprintf(buf, 6, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(swprintf(buf, 6, u"%s", u"abcde"), 5);
    EXPECT_EQ(swprintf(buf, 0, u"x"), -1);
}

}  // namespace
