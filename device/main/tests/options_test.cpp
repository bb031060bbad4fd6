/*
 * Checks how mo::take splits a command line between a program's own options, the device's options
 * and mistakes. A made-up program with two options, one with a value and one without, stands for
 * the caller; its handlers note what they were given in `taken`. Each test then compares the
 * outcome's exit code, output, error text and left-over arguments.
 */
#include "device/main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace mo = device::main_options;

constexpr mo::DeviceOption kDevice[] = {
    {"--screen", "WxH", "the screen size"},
    {"--headless", nullptr, "no display"},
};

// The handlers only append, so a test that compares the list has to clear it first.
std::vector<std::string> taken;  // what --brain was given, in order

// The answer is "" for a value that is taken, else the reason against it. The reason for "refused"
// turns up again in the expected error line, after the option's name.
const char* TakeBrain(const char* value) {
    if (std::string(value) == "refused") return "that file will not do";
    taken.emplace_back(value);
    return "";
}

// Success is null here and "" in TakeBrain, so the test that gives both options covers both forms.
const char* TakeQuiet(const char*) {
    taken.emplace_back("quiet");
    return nullptr;
}

mo::Description Chatterbot() {
    return {"varn-engine", "1.2.3", "Chats.",
            {{"--brain", "FILE", "the brain to use", TakeBrain}, {"--quiet", nullptr, "say less", TakeQuiet}}};
}

TEST(ProgramOptions, HelpListsEveryOptionAndEnds) {
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        // The device option stands first with its value, so help must be reached past it and
        // 240x320 must not count as a stray argument.
        const mo::Outcome outcome = mo::take(Chatterbot(), "varn-engine", {"--screen", "240x320", help}, kDevice);
        // An ASSERT, because the next line reads through the optional.
        ASSERT_TRUE(outcome.exit_code);
        EXPECT_EQ(*outcome.exit_code, 0);
        EXPECT_EQ(outcome.err, "");
        // The help texts start two spaces after the longest left part: "-V, --version" has 13
        // characters, so "--brain FILE" with 12 gets three spaces.
        EXPECT_EQ(outcome.out,
                  "Usage: varn-engine [OPTION]...\n"
                  "\n"
                  "Chats.\n"
                  "\n"
                  "Options:\n"
                  "  --brain FILE   the brain to use\n"
                  "  --quiet        say less\n"
                  "  --screen WxH   the screen size\n"
                  "  --headless     no display\n"
                  "  -h, --help     show this help and exit\n"
                  "  -V, --version  show the version and exit\n");
    }
}

TEST(ProgramOptions, VersionIsNameAndVersion) {
    for (const char* version : {"--version", "-V"}) {
        const mo::Outcome outcome = mo::take(Chatterbot(), "varn-engine", {version}, kDevice);
        ASSERT_TRUE(outcome.exit_code);
        EXPECT_EQ(*outcome.exit_code, 0);
        EXPECT_EQ(outcome.out, "varn-engine 1.2.3\n");
    }
}

TEST(ProgramOptions, ProgramOptionsAreTakenAndDeviceOptionsLeft) {
    taken.clear();
    // Both spellings of a value are mixed, "--brain anna.dat" and "--brain=ben.dat", with device
    // options in between. What is left keeps its order and spelling, and --screen=1x1 shows that
    // the size is not judged here.
    const mo::Outcome outcome = mo::take(
        Chatterbot(), "varn-engine",
        {"--screen", "240x320", "--brain", "anna.dat", "--headless", "--brain=ben.dat", "--quiet", "--screen=1x1"},
        kDevice);
    EXPECT_FALSE(outcome.exit_code);
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_EQ(taken, (std::vector<std::string>{"anna.dat", "ben.dat", "quiet"}));
    EXPECT_EQ(outcome.rest, (std::vector<std::string>{"--screen", "240x320", "--headless", "--screen=1x1"}));
}

TEST(ProgramOptions, WrongCommandLinesEndWithOneLineAndTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "varn-engine: unknown option --bogus (see varn-engine --help)\n"},
        {{"-x"}, "varn-engine: unknown option -x (see varn-engine --help)\n"},
        {{"--brain"}, "varn-engine: --brain needs a FILE (see varn-engine --help)\n"},
        {{"--brain="}, "varn-engine: --brain needs a FILE (see varn-engine --help)\n"},
        {{"--quiet=yes"}, "varn-engine: --quiet takes no value (see varn-engine --help)\n"},
        {{"--brain", "refused"}, "varn-engine: --brain: that file will not do (see varn-engine --help)\n"},
        {{"hello"}, "varn-engine: takes no arguments, got \"hello\" (see varn-engine --help)\n"},
        // The error comes first, whatever follows it.
        {{"--bogus", "--help"}, "varn-engine: unknown option --bogus (see varn-engine --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const mo::Outcome outcome = mo::take(Chatterbot(), "varn-engine", c.arguments, kDevice);
        ASSERT_TRUE(outcome.exit_code);
        EXPECT_EQ(*outcome.exit_code, 2);
        EXPECT_EQ(outcome.err, c.message);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(ProgramOptions, ProgramWithoutDescriptionKeepsItsArguments) {
    // Without a description even --help is left for the program, where the tests above expect an
    // answer or an error.
    const mo::Outcome outcome = mo::take(std::nullopt, "demo", {"--bogus", "--help", "word"}, kDevice);
    EXPECT_FALSE(outcome.exit_code);
    EXPECT_EQ(outcome.rest, (std::vector<std::string>{"--bogus", "--help", "word"}));
}

}  // namespace
