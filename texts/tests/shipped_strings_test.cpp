// The string files that ship beside the program, read the way the program
// reads them: from the program folder's strings\, by language.
#include "device/core/crt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "device/core/files.h"
#include "device/core/tests/scoped_env.h"
#include "device/core/utf.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"
#include "device/testing/read_file.h"

namespace {

using device::testing::ScopedEnv;

// One language to test: the test's name suffix, the LANG value that selects it, the shipped file
// expected to load and the readable source it must match.
struct Shipped {
    const char* name;
    const char* lang;
    const char* file;
    const char* source;
};
// French has no string file of its own, so that row reaches strings.def.xml, whose texts are the
// English ones.
const Shipped kShipped[] = {
    {"en", "en_US.UTF-8", "strings.en.xml", "en.txt"},
    {"de", "de_DE.UTF-8", "strings.de.xml", "de.txt"},
    {"nl", "nl_NL.UTF-8", "strings.nl.xml", "nl.txt"},
    {"def", "fr_FR.UTF-8", "strings.def.xml", "en.txt"},
};

// Numbering starts at 1 in each family, giving 26 + 30 + 6 = 62 keys.
std::vector<std::u16string> all_keys() {
    std::vector<std::u16string> keys;
    const std::pair<const char*, int> families[] = {{"train", 26}, {"random", 30}, {"greet", 6}};
    for (const auto& [family, count] : families) {
        for (int n = 1; n <= count; ++n) {
            keys.push_back(device::utf8_to_utf16(family + std::to_string(n)));
        }
    }
    return keys;
}

// All train keys count, but of the random keys only 1 to 26. The number is parsed only after the
// prefix matched, so a greet key never reaches stoi.
bool is_training_key(const std::u16string& key) {
    const std::string k = device::utf16_to_utf8(key);
    if (k.starts_with("train")) {
        return true;
    }
    return k.starts_with("random") && std::stoi(k.substr(6)) <= 26;
}

// A word is a run of letters, counted at its first letter. Any other character ends it, so "it's"
// counts as two.
int count_words(const std::u16string& text) {
    int words = 0;
    bool in_word = false;
    for (char16_t c : text) {
        const bool letter = _isctype(c, _ALPHA) != 0;
        words += letter && !in_word;
        in_word = letter;
    }
    return words;
}

std::string read_all(const std::string& path) {
    return device::testing::read_file(path);
}

// The readable source of a shipped file: "key: value" lines.
std::map<std::u16string, std::u16string> source_entries(const char* name) {
    std::map<std::u16string, std::u16string> entries;
    std::istringstream in(read_all(std::string(VARN_DATA_DIR) + "/strings-src/" + name));
    for (std::string source_line; std::getline(in, source_line);) {
        // Splits at the first ": ", so a value may contain further ones. Empty lines, # lines and
        // lines without the separator are skipped; a repeated key keeps its last value.
        const auto colon = source_line.find(": ");
        if (source_line.empty() || source_line[0] == '#' || colon == std::string::npos) {
            continue;
        }
        entries[device::utf8_to_utf16(source_line.substr(0, colon))] =
            device::utf8_to_utf16(source_line.substr(colon + 2));
    }
    return entries;
}

class ShippedStrings : public ::testing::TestWithParam<Shipped> {
protected:
    void SetUp() override {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the caller's
        // environment could select another language.
        env_.unset("LC_ALL");
        env_.unset("LC_MESSAGES");
        env_.set("LANG", GetParam().lang);
        // The file name is there only to be cut off: what remains is the application folder with
        // its closing backslash.
        ComputeProgramDirFrom((device::device_path(VARN_APP_DIR) + u"\\varn-engine").c_str());
        // With both other parts empty, MakePath returns the folder with a doubled backslash, which
        // serves as the prefix before "strings\".
        ASSERT_EQ(LoadStrings(table_, MakePath(ProgramDir, u"", u"")), 1);
    }
    void TearDown() override { FreeStrings(table_); }

    ScopedEnv env_;
    StringTableData table_;
};

TEST_P(ShippedStrings, IsUtf16WithAByteOrderMark) {
    const std::string bytes = read_all(std::string(VARN_APP_DIR) + "/strings/" + GetParam().file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(bytes.substr(0, 2), "\xff\xfe");
    // Loading strips nothing, so the byte order mark stays as the first character. Lookups search
    // for the entry's mark anywhere in the text and pass over it.
    EXPECT_EQ(table_.text[0], u'\ufeff');
}

TEST_P(ShippedStrings, HasEveryKeyWithinTheLimit) {
    for (const std::u16string& key : all_keys()) {
        SCOPED_TRACE(device::utf16_to_utf8(key));
        // Asks for more than the 255 allowed, so an overlong value is seen at its real length and
        // not cut to fit.
        const std::u16string value = GetString(table_, key.c_str(), 1023);
        EXPECT_FALSE(value.empty());
        EXPECT_LE(value.size(), 255u);
        // A "<" inside a value would mean that its closing tag is missing and the lookup ran on
        // into a later entry.
        EXPECT_EQ(value.find(u'<'), std::u16string::npos);
    }
}

TEST_P(ShippedStrings, TrainingTextsAreSentencesOfWords) {
    for (const std::u16string& key : all_keys()) {
        if (!is_training_key(key)) {
            continue;
        }
        SCOPED_TRACE(device::utf16_to_utf8(key));
        const std::u16string value = GetString(table_, key.c_str(), 255);
        const int words = count_words(value);
        EXPECT_GE(words, 1);
        // The range of 6 to 20 words holds for train texts; random texts need just one word.
        if (device::utf16_to_utf8(key).starts_with("train")) {
            EXPECT_GE(words, 6);
            EXPECT_LE(words, 20);
        }
        for (char16_t c : value) {
            const bool ordinary = _isctype(c, _ALPHA) || c == u' ' ||
                                  std::u16string_view(u".,!?'-;:").find(c) != std::u16string_view::npos;
            EXPECT_TRUE(ordinary) << "character " << static_cast<int>(c);
        }
    }
}

TEST_P(ShippedStrings, MatchesItsReadableSource) {
    const auto entries = source_entries(GetParam().source);
    // Equal counts catch a key missing from the source; the loop then catches a differing or
    // absent shipped text, since an absent one reads as empty.
    EXPECT_EQ(entries.size(), all_keys().size());
    for (const auto& [key, value] : entries) {
        SCOPED_TRACE(device::utf16_to_utf8(key));
        EXPECT_EQ(std::u16string(GetString(table_, key.c_str(), 1023)), value);
    }
}

// Runs each TEST_P once per row and names the runs by the row's short name.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedStrings, ::testing::ValuesIn(kShipped),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
