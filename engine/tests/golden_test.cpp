// Pins what the brain makes of a long text: the exact bytes of its brain file
// and the replies of many chat turns under a fixed tick sequence. Any change to
// learning, the reply walk, saving or loading that alters a single byte or a
// single word shows here. The text is the generated sample (about a million
// words), the same on every machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/core/crt.h"
#include "device/core/ticks.h"
#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/tests/brain_fixtures.h"
#include "engine/tests/sample_text.h"
#include "device/testing/read_file.h"

namespace {

using brain_test::kSampleWords;
using brain_test::Sha256Hex;

constexpr char kAttemptsSha256[] = "755b44ee5e0646c5c1a3ddd88f5a610f77633b029783d445bcbabf836eb2a8b3";
constexpr int kTurns = 400;

const std::vector<std::u16string>& SampleSentences() {
    static const std::vector<std::u16string> sentences = [] {
        std::vector<std::u16string> decoded;
        for (const std::string& line : brain_test::SampleLines(kSampleWords)) decoded.push_back(device::utf8_to_utf16(line));
        return decoded;
    }();
    return sentences;
}

const std::string& LearnedBrainFile() {
    static const std::string bytes = [] {
        Cbrain brain;
        for (const std::u16string& s : SampleSentences()) brain.Assimilate(s.c_str());
        brain_test::TempDir dir;
        EXPECT_EQ(brain.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
        const std::vector<unsigned char> file = brain_test::ReadBytes(dir.path() / "brain.dat");
        return std::string(file.begin(), file.end());
    }();
    return bytes;
}

struct Turns {
    std::string finalReplies;  // one line per turn, UTF-8
    std::string everyAttempt;  // every attempt's reply, each closed by a line feed
};

// Chat turns as the chat worker makes them: up to 50 attempts, stopping at
// the first reply of at least 20 characters. The clock starts at a new value
// each turn and moves on by one millisecond at every reading.
Turns TalkTo(Cbrain& brain) {
    const auto& sentences = SampleSentences();
    Turns turns;
    device::clock::set_manual(0);
    device::clock::set_manual_step(1);
    for (int t = 0; t < kTurns; ++t) {
        device::clock::set_manual(static_cast<DWORD>(1000 + 7919 * t));
        // Every tenth input has no word at all, so the seed must be a beginning.
        const std::u16string input =
            t % 10 == 9 ? std::u16string(u"42 ?!") : sentences[(static_cast<std::size_t>(t) * 104729) % sentences.size()];
        char16_t reply[kLineCapacity] = {};
        for (int attempt = 0; attempt < 50; ++attempt) {
            brain.GenerateReply(input.c_str(), reply);
            turns.everyAttempt += device::utf16_to_utf8(reply) + "\n";
            if (wcslen(reply) >= 20) break;
        }
        turns.finalReplies += device::utf16_to_utf8(reply) + "\n";
    }
    device::clock::use_real();
    return turns;
}

std::string ExpectedReplies() {
    return device::testing::read_file(std::string(VARN_TESTDATA) + "/golden/replies.txt");
}

// Where a run that differs leaves what it got, for a look with diff.
void KeepActual(const std::string& name, const std::string& text) {
    if (const char* folder = std::getenv("VARN_GOLDEN_OUT")) std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << text;
}

TEST(Golden, SampleTextGivesTheSameBrainFile) {
    const std::string& file = LearnedBrainFile();
    KeepActual("brain.dat", file);
    EXPECT_EQ(Sha256Hex(file), brain_test::kSampleBrainSha256) << "brain file of " << file.size() << " bytes";
}

TEST(Golden, LearnedBrainGivesTheSameReplies) {
    Cbrain brain;
    for (const std::u16string& s : SampleSentences()) brain.Assimilate(s.c_str());
    const Turns turns = TalkTo(brain);
    KeepActual("replies.txt", turns.finalReplies);
    EXPECT_EQ(turns.finalReplies, ExpectedReplies());
    EXPECT_EQ(Sha256Hex(turns.everyAttempt), kAttemptsSha256);
}

TEST(Golden, LoadedBrainGivesTheSameReplies) {
    brain_test::TempDir dir;
    const std::string& file = LearnedBrainFile();
    brain_test::WriteBytes(dir.path() / "brain.dat", std::vector<unsigned char>(file.begin(), file.end()));
    Cbrain brain;
    ASSERT_EQ(brain.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    const Turns turns = TalkTo(brain);
    EXPECT_EQ(turns.finalReplies, ExpectedReplies());
    EXPECT_EQ(Sha256Hex(turns.everyAttempt), kAttemptsSha256);
}

// A brain saved, loaded and taught on gives the file that learning it all in
// one go gives: loading rebuilds everything learning relies on.
TEST(Golden, LearningGoesOnAfterALoadAsIfNeverSaved) {
    const auto& sentences = SampleSentences();
    const std::size_t half = sentences.size() / 8, end = sentences.size() / 4;
    brain_test::TempDir dir;
    Cbrain whole;
    for (std::size_t i = 0; i < end; ++i) whole.Assimilate(sentences[i].c_str());
    ASSERT_EQ(whole.SaveBrainToFile(dir.device("whole.dat").c_str()), 1);

    Cbrain first;
    for (std::size_t i = 0; i < half; ++i) first.Assimilate(sentences[i].c_str());
    ASSERT_EQ(first.SaveBrainToFile(dir.device("parts.dat").c_str()), 1);
    Cbrain second;
    ASSERT_EQ(second.LoadBrainFromFile(dir.device("parts.dat").c_str()), 1);
    for (std::size_t i = half; i < end; ++i) second.Assimilate(sentences[i].c_str());
    ASSERT_EQ(second.SaveBrainToFile(dir.device("parts.dat").c_str()), 1);
    EXPECT_EQ(brain_test::ReadBytes(dir.path() / "parts.dat"), brain_test::ReadBytes(dir.path() / "whole.dat"));
}

TEST(Golden, Sha256MatchesTheStandardVectors) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

}  // namespace
