#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/brain.h"
#include "engine/brain_file_lock.h"
#include "engine/tests/brain_fixtures.h"
#include "engine/tests/sample_text.h"
#include "tools/tests/run_program.h"

namespace {

using brain_test::TempDir;
using cli_test::RunProgram;

const std::string kProgram = VARN_BRAIN_PROGRAM;

class VarnBrain : public ::testing::Test {
protected:
    std::string brain() const { return (dir.path() / "brain.dat").string(); }
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }
    TempDir dir;
};

TEST_F(VarnBrain, LearnsFilesAndShowsTheBrain) {
    WriteText("a.txt", "the cat\r\nthe dog\n");
    WriteText("b.txt", "Hi!\n");
    const auto learned = RunProgram(kProgram, {"learn", "--brain", brain(), (dir.path() / "a.txt").string(),
                                        (dir.path() / "b.txt").string()});
    ASSERT_EQ(learned.exitCode, 0) << learned.err;
    EXPECT_NE(learned.out.find("learned 3 lines: 4 words known (4 new)"), std::string::npos) << learned.out;

    const auto dump = RunProgram(kProgram, {"dump", "--brain", brain()});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out,
              "{\"index\":0,\"word\":\"the\",\"begins\":true,\"ends\":false,\"successors\":[[1,1],[2,1]]}\n"
              "{\"index\":1,\"word\":\"cat\",\"begins\":false,\"ends\":true,\"successors\":[]}\n"
              "{\"index\":2,\"word\":\"dog\",\"begins\":false,\"ends\":true,\"successors\":[]}\n"
              "{\"index\":3,\"word\":\"hi\",\"begins\":true,\"ends\":true,\"successors\":[]}\n");

    const auto stats = RunProgram(kProgram, {"stats", "--brain", brain()});
    ASSERT_EQ(stats.exitCode, 0);
    EXPECT_EQ(stats.out,
              "words: 4\nlinks: 2 (learned 2 times)\nsentence beginnings: 2\nsentence endings: 3\n"
              "largest fan-out: 2 (\"the\")\n");
    EXPECT_EQ(RunProgram(kProgram, {"check", "--brain", brain()}).exitCode, 0);
}

TEST_F(VarnBrain, LearnsStandardInputOnTopOfTheBrainAndKeepsUnicode) {
    ASSERT_EQ(RunProgram(kProgram, {"learn", "--brain", brain()}, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\n").exitCode, 0);
    ASSERT_EQ(RunProgram(kProgram, {"learn", "--brain", brain()}, "aus \"quotes\"\n").exitCode, 0);
    const auto dump = RunProgram(kProgram, {"dump", "--brain", brain()});
    EXPECT_NE(dump.out.find("\"word\":\"gr\xC3\xBC\xC3\x9F" "e\""), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("\"word\":\"quotes\""), std::string::npos);
    EXPECT_NE(dump.out.find("{\"index\":1,\"word\":\"aus\",\"begins\":true"), std::string::npos);
}

TEST_F(VarnBrain, RepliesWithoutLearning) {
    ASSERT_EQ(RunProgram(kProgram, {"learn", "--brain", brain()}, "yes please\n").exitCode, 0);
    const auto before = std::filesystem::last_write_time(brain());
    const auto reply = RunProgram(kProgram, {"reply", "--brain", brain(), "yes"});
    ASSERT_EQ(reply.exitCode, 0) << reply.err;
    EXPECT_EQ(reply.out, "yes please\n");
    const auto unknown = RunProgram(kProgram, {"reply", "--brain", brain(), "-- strange"});
    EXPECT_EQ(unknown.exitCode, 0);
    EXPECT_EQ(std::filesystem::last_write_time(brain()), before);
    EXPECT_EQ(RunProgram(kProgram, {"stats", "--brain", brain()}).out.substr(0, 9), "words: 2\n");
}

TEST_F(VarnBrain, DamagedFileIsReportedAndLeftAlone) {
    WriteText("brain.dat", std::string("VARN-BRAIN-FILE\0\0\1\1\0\5\0\0\0", 24));
    const auto check = RunProgram(kProgram, {"check", "--brain", brain()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.out.empty());
    EXPECT_NE(check.err.find("node 0"), std::string::npos) << check.err;
    EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(brain() + ".damaged"));  // checking writes nothing
    EXPECT_EQ(RunProgram(kProgram, {"stats", "--brain", brain()}).exitCode, 1);

    // Learning keeps the damaged original aside before it saves.
    const auto learn = RunProgram(kProgram, {"learn", "--brain", brain()}, "fresh start\n");
    EXPECT_EQ(learn.exitCode, 0);
    EXPECT_NE(learn.err.find("damaged"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(brain() + ".damaged"), 24u);
    EXPECT_EQ(RunProgram(kProgram, {"check", "--brain", brain()}).exitCode, 0);
}

// The whole way from a UTF-8 file to the brain file: reading lines, decoding,
// cutting words, learning, saving. The sample's brain file is pinned.
TEST_F(VarnBrain, LearnsTheSampleTextIntoTheKnownBrainFile) {
    std::string text;
    for (const std::string& line : brain_test::SampleLines(brain_test::kSampleWords)) text += line + "\n";
    WriteText("sample.txt", text);
    const auto learned = RunProgram(kProgram, {"learn", "--brain", brain(), (dir.path() / "sample.txt").string()});
    ASSERT_EQ(learned.exitCode, 0) << learned.err;
    const std::vector<unsigned char> file = brain_test::ReadBytes(brain());
    EXPECT_EQ(brain_test::Sha256Hex(std::string(file.begin(), file.end())), brain_test::kSampleBrainSha256);
}

TEST_F(VarnBrain, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"frobnicate"}, {"stats", "extra"}, {"reply"}, {"learn", "--bogus"}, {"stats", "--brain"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const auto r = RunProgram(kProgram, args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
    const auto help = RunProgram(kProgram, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: varn-brain"), std::string::npos);
    EXPECT_EQ(RunProgram(kProgram, {"stats", "--brain", (dir.path() / "none.dat").string()}).exitCode, 1);
}

TEST_F(VarnBrain, LearningIsRefusedWhileAnotherProgramHoldsTheBrain) {
    auto lock = BrainFileLock::Acquire(brain_test::DevicePath(brain()).c_str(), "varn-chat");
    ASSERT_EQ(lock.status, BrainFileLock::Status::Held) << lock.message;
    const auto refused = RunProgram(kProgram, {"learn", "--brain", brain()}, "anything\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("in use by varn-chat, process"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(brain()));
    lock.lock.reset();
    EXPECT_EQ(RunProgram(kProgram, {"learn", "--brain", brain()}, "anything\n").exitCode, 0);
}

}  // namespace
