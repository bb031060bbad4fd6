/*
 * Checks both conversions against fixed strings: a round trip over sequences of one to four bytes,
 * then malformed input, where the text around the damage must survive.
 */
#include "device/core/utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsEveryPlane) {
    const std::u16string text = u"hi \u00FC\u4E2D \U0001F600!";
    const std::string utf8 = device::utf16_to_utf8(text);
    EXPECT_EQ(utf8, "hi \xC3\xBC\xE4\xB8\xAD \xF0\x9F\x98\x80!");
    EXPECT_EQ(device::utf8_to_utf16(utf8), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Some literals are split after a hex escape because a following b, c or e would be read as
    // more hex digits.
    const Case cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                 // cut sequence
        {"\xC0\xAF", u"\uFFFD"},             // overlong
        {"\xED\xA0\x80", u"\uFFFD"},         // encoded surrogate
        {"\xE4\xB8" "x", u"\uFFFDx"},        // continuation missing
        {"ascii run \xC3", u"ascii run \uFFFD"},          // cut at the very end after ASCII
        {"ab\xC3\xBC" "cd\x80" "ef", u"ab\u00FCcd\uFFFDef"},  // stray continuation between runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(device::utf8_to_utf16(c.in), c.out);
    }
    // The high surrogate 0xD83D has no low half after it, so it alone is replaced and the x is
    // kept.
    EXPECT_EQ(device::utf16_to_utf8(std::u16string{char16_t{0xD83D}, u'x'}), "\xEF\xBF\xBDx");
}

}  // namespace
