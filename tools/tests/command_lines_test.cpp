// The three programs read their command lines with one reader: a wrong one
// is said the same way by each, in one line, with the exit code 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tests/run_program.h"

namespace {

TEST(CommandLines, EveryProgramSaysAWrongOneTheSameWay) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;  // after "<program>: "
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--brain"}, "--brain needs a FILE"},
        {{"--brain="}, "--brain needs a FILE"},
        {{"-b", ""}, "--brain needs a FILE"},
    };
    for (const auto& [program, name] : {std::pair{std::string(VARN_ENGINE_PROGRAM), "varn-engine"},
                                        std::pair{std::string(VARN_CHAT_PROGRAM), "varn-chat"},
                                        std::pair{std::string(VARN_BRAIN_PROGRAM), "varn-brain"}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.message);
            std::vector<std::string> arguments = c.arguments;
            if (std::string(name) == "varn-brain") arguments.insert(arguments.begin(), "stats");
            const cli_test::Outcome run = cli_test::RunProgram(program, arguments, "", {}, 20);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, std::string(name) + ": " + c.message + " (see " + name + " --help)\n");
        }
    }
}

// Every program's --help is read in a terminal of 80 columns: no line is
// wider (counted in characters, not bytes: the help has non-ASCII text).
TEST(CommandLines, EveryHelpFitsEightyColumns) {
    for (const auto& [program, name] : {std::pair{std::string(VARN_ENGINE_PROGRAM), "varn-engine"},
                                        std::pair{std::string(VARN_CHAT_PROGRAM), "varn-chat"},
                                        std::pair{std::string(VARN_BRAIN_PROGRAM), "varn-brain"}}) {
        SCOPED_TRACE(name);
        const cli_test::Outcome run = cli_test::RunProgram(program, {"--help"}, "", {}, 20);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_NE(run.out.find(name), std::string::npos) << run.out;
        std::size_t column = 0;
        for (const char byte : run.out) {
            if (byte == '\n') {
                column = 0;
            } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
                ++column;
                EXPECT_LE(column, 80u) << run.out;
                if (column > 80u) break;
            }
        }
    }
}

}  // namespace
