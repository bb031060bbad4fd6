/*
 * Checks reading a string file into a table and looking values up in it by key, using fixture
 * files and one file written on the spot. The plain tests fill the table with ReadTextFile and
 * query it through a helper. The language tests first set the locale variables and the program
 * folder, because LoadStrings depends on both. Each fixture frees its table after the test, so a
 * body may leave it loaded, empty or already freed.
 */
#include "device/core/crt.h"

#include "texts/string_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/core/files.h"
#include "device/core/tests/scoped_env.h"
#include "texts/program_paths.h"

namespace {

using device::testing::ScopedEnv;
using device::testing::TempFolder;

std::u16string fixture(const char* name) { return device::device_path(std::string(VARN_TESTDATA) + "/" + name); }

// The return type copies the characters GetString points to, so EXPECT_EQ compares text and not
// addresses.
std::u16string lookup(StringTableData& table, const char16_t* key, int limit = 255) {
    return GetString(table, key, limit);
}

class StringTableTest : public ::testing::Test {
protected:
    void TearDown() override { FreeStrings(table_); }
    StringTableData table_;
};

TEST_F(StringTableTest, FindsValuesByExactKey) {
    ASSERT_EQ(ReadTextFile(table_, fixture("lookup.xml").c_str()), 1);
    struct Case {
        const char16_t* key;
        std::u16string expected;
    };
    // A prefix of a key or another case of it finds nothing, and entities come back undecoded,
    // still spelled out.
    const Case cases[] = {
        // train10 comes first in the file: the mark's quote keeps them apart.
        {u"train1", u"one"},
        {u"train10", u"ten"},
        {u"train", u""},
        {u"Greet", u"upper case"},
        {u"greet", u""},
        {u"GREET", u""},
        {u"empty", u""},
        {u"lines", u"first\r\nsecond"},
        {u"entity", u"fish &amp; chips &lt;3"},
        {u"twice", u"first wins"},
        {u"hidden", u"found in a comment"},
        {u"umlaut", u"Gr\u00fc\u00dfe"},
        {u"open", u""},
        {u"missing", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(device::host_path(c.key));
        EXPECT_EQ(lookup(table_, c.key), c.expected);
    }
}

TEST_F(StringTableTest, CutsTheValueToTheLimit) {
    ASSERT_EQ(ReadTextFile(table_, fixture("lookup.xml").c_str()), 1);
    std::u16string alphabet;
    for (int i = 0; i < 300; ++i) {
        alphabet.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
    struct Case {
        int limit;
        std::size_t length;
    };
    // Zero and negative limits give an empty string; 5000 is past the value's end and gives all
    // 300 characters.
    const Case cases[] = {{255, 255}, {1, 1}, {0, 0}, {-5, 0}, {300, 300}, {5000, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(lookup(table_, u"long", c.limit), alphabet.substr(0, c.length));
    }
}

TEST_F(StringTableTest, ResultNeverExceedsItsBuffer) {
    TempFolder folder;
    const std::u16string path = device::device_path(folder.str()) + u"\\big.xml";
    std::u16string text = u"<i n=\"big\">" + std::u16string(3000, u'z') + u"</i>";
    std::FILE* file = _wfopen(path.c_str(), u"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), sizeof(char16_t), text.size(), file);
    std::fclose(file);
    ASSERT_EQ(ReadTextFile(table_, path.c_str()), 1);
    EXPECT_EQ(lookup(table_, u"big", 100000), std::u16string(1023, u'z'));
}

// The read succeeds, but the text is taken as 16-bit units, so two ASCII bytes share one unit and
// no key can match.
TEST_F(StringTableTest, AUtf8FileIsReadButHoldsNoKeys) {
    ASSERT_EQ(ReadTextFile(table_, fixture("lookup.utf8.xml").c_str()), 1);
    ASSERT_NE(table_.text, nullptr);
    EXPECT_EQ(lookup(table_, u"train1"), u"");
    EXPECT_EQ(lookup(table_, u"Greet"), u"");
}

// The 15 expected units take 30 bytes; a single byte left over can't form a unit and must not show
// in the text.
TEST_F(StringTableTest, AFileOfOddLengthDropsItsLastByte) {
    ASSERT_EQ(ReadTextFile(table_, fixture("odd_length.xml").c_str()), 1);
    const std::u16string text = table_.text;
    EXPECT_EQ(text, u"<i n=\"k\">ab</i>");
    EXPECT_EQ(lookup(table_, u"k"), u"ab");
}

// A failed read returns 0 and leaves the earlier text in place, so train1 is still found.
TEST_F(StringTableTest, AMissingFileKeepsTheTextThatWasThere) {
    ASSERT_EQ(ReadTextFile(table_, fixture("lookup.xml").c_str()), 1);
    EXPECT_EQ(ReadTextFile(table_, fixture("no-such-file.xml").c_str()), 0);
    EXPECT_EQ(lookup(table_, u"train1"), u"one");
}

TEST_F(StringTableTest, FreedTableAnswersEmpty) {
    ASSERT_EQ(ReadTextFile(table_, fixture("lookup.xml").c_str()), 1);
    FreeStrings(table_);
    EXPECT_EQ(table_.text, nullptr);
    EXPECT_EQ(lookup(table_, u"train1"), u"");
    // Freeing twice must be harmless: this call meets a null text, and TearDown makes a third.
    FreeStrings(table_);
    EXPECT_EQ(lookup(table_, u"train1"), u"");
}

TEST_F(StringTableTest, ACallerMayHoldTheLockAcrossALookup) {
    ASSERT_EQ(ReadTextFile(table_, fixture("lookup.xml").c_str()), 1);
    // The same thread holds the lock and then looks up, so if GetString takes it too, it must be
    // able to re-enter it or the test hangs. The lock goes when the body ends, before TearDown.
    auto held = LockStrings(table_);
    EXPECT_TRUE(held.owns_lock());
    EXPECT_EQ(lookup(table_, u"train10"), u"ten");
}

// The program folder of the fixtures holds strings.en.xml, strings.def.xml
// and an empty strings.nl.xml, each with its own greet1.
class LanguageChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // LC_ALL and LC_MESSAGES outrank LANG, so a value from the surrounding shell would hide
        // the one load sets.
        env_.unset("LC_ALL");
        env_.unset("LC_MESSAGES");
        ComputeProgramDirFrom((fixture("app") + u"\\varn-engine").c_str());
    }
    void TearDown() override { FreeStrings(table_); }
    int load(const char* lang) {
        env_.set("LANG", lang);
        return LoadStrings(table_, MakePath(ProgramDir, u"", u""));
    }
    ScopedEnv env_;
    StringTableData table_;
};

TEST_F(LanguageChoice, PicksTheFileOfTheDevicesLanguage) {
    struct Case {
        const char* lang;
        std::u16string greeting;
    };
    const Case cases[] = {
        {"en_US.UTF-8", u"from the English file"},
        {"en_GB.UTF-8", u"from the English file"},
        {"cs_CZ.UTF-8", u"from the English file"},   // Czech reads the English file
        {"C", u"from the English file"},
        {"fr_FR.UTF-8", u"from the default file"},   // no French file is looked for
        {"de_DE.UTF-8", u"from the default file"},   // the German file is missing
        {"eo.UTF-8", u"from the default file"},
    };
    // The table isn't freed between cases, so each load has to replace the text of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        EXPECT_EQ(load(c.lang), 1);
        EXPECT_EQ(lookup(table_, u"greet1"), c.greeting);
    }
}

// An empty file is a successful read whose text is a lone terminator. The default file isn't used
// in its place, so greet1 is not found.
TEST_F(LanguageChoice, AnEmptyLanguageFileCountsAsRead) {
    EXPECT_EQ(load("nl_NL.UTF-8"), 1);
    ASSERT_NE(table_.text, nullptr);
    EXPECT_EQ(table_.text[0], u'\0');
    EXPECT_EQ(lookup(table_, u"greet1"), u"");
}

TEST_F(LanguageChoice, WithNoFileTheTableHasNoText) {
    TempFolder empty;
    ComputeProgramDirFrom((device::device_path(empty.str()) + u"\\varn-engine").c_str());
    EXPECT_EQ(load("en_US.UTF-8"), 0);
    EXPECT_EQ(table_.text, nullptr);
    EXPECT_EQ(lookup(table_, u"greet1"), u"");
}

}  // namespace
