/*
 * Checks the command-line reader and its messages against small option tables. Shown() flattens a
 * whole reading into one string, so a single comparison covers the options, their values, the
 * operands and any error at once.
 */
#include "device/core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cl = device::command_line;

// One option that takes a value and one flag; the null value name is what marks the flag.
constexpr cl::Option kOptions[] = {
    {"--brain", 'b', "FILE", "the brain file to use"},
    {"--quiet", 'q', nullptr, "say less"},
};

// What a reading gave, in one line: the options with their values, then the operands.
std::string Shown(const cl::Reading& r) {
    // An error hides everything else that was read. Otherwise each item ends in a space, and a
    // flag shows as its name with nothing after the equals sign.
    if (!r.error.empty()) return "error: " + r.error;
    std::string out;
    if (r.help) out += "help ";
    if (r.version) out += "version ";
    for (const cl::Given& g : r.options) out += std::string(g.option->name) + "=" + g.value + " ";
    for (const std::string& operand : r.operands) out += "[" + operand + "] ";
    return out;
}

TEST(CommandLine, ReadsLongShortJoinedAndSeparateForms) {
    struct Case {
        std::vector<std::string> arguments;
        const char* read;
    };
    // Points to keep: a short option may have its value joined on, short flags are not bundled
    // ("-qx" is refused whole), and an empty value counts as a missing one in both the long and
    // the short form.
    const Case cases[] = {
        {{"--brain", "a.dat"}, "--brain=a.dat "},
        {{"--brain=a.dat"}, "--brain=a.dat "},
        {{"-b", "a.dat"}, "--brain=a.dat "},
        {{"-ba.dat"}, "--brain=a.dat "},
        {{"--brain", "-q"}, "--brain=-q "},  // a value may begin with a dash
        {{"-q", "word", "-"}, "--quiet= [word] [-] "},
        {{"--", "--brain", "-q"}, "[--brain] [-q] "},
        {{"-h", "--bogus"}, "help "},  // --help ends the reading
        {{"-V"}, "version "},
        {{"--bogus"}, "error: unknown option --bogus"},
        {{"-x"}, "error: unknown option -x"},
        {{"-qx"}, "error: unknown option -qx"},
        {{"--brain"}, "error: --brain needs a FILE"},
        {{"--brain="}, "error: --brain needs a FILE"},
        {{"-b", ""}, "error: --brain needs a FILE"},
        {{"--quiet=yes"}, "error: --quiet takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(Shown(cl::read(kOptions, c.arguments)), c.read);
    }
}

TEST(CommandLine, UnknownOptionsCanBeOperandsAndBuiltinsTheTables) {
    // The unknown "-x" appears both as an operand and in `unknown`, and reading goes on after it,
    // so "-q" is still taken as an option.
    const cl::Reading text = cl::read(kOptions, {"reply", "-x", "-q"}, cl::Unknown::AsOperands);
    EXPECT_EQ(Shown(text), "--quiet= [reply] [-x] ");
    EXPECT_EQ(text.unknown, (std::vector<std::string>{"-x"}));
    // With Builtins::Table, "--help" and "--" lose their special meaning: both become operands,
    // and "-q" after the dashes is still an option.
    EXPECT_EQ(Shown(cl::read(kOptions, {"--help", "--", "-q"}, cl::Unknown::AsOperands, cl::Builtins::Table)),
              "--quiet= [--help] [--] ");
}

TEST(CommandLine, OneLineErrorAndHelpWithinEightyColumns) {
    EXPECT_EQ(cl::usage_error("varn-chat", "unknown option -x"), "varn-chat: unknown option -x (see varn-chat --help)\n");
    // A short name of 0 means there is only the long form.
    constexpr cl::Option kLong[] = {
        {"--zoom", 0, "N", "show each screen pixel N times larger, 1 to 8 (the desktop's scale unless given)"},
        {"--brain", 'b', "FILE", "the brain"},
    };
    // The widest label, "-b, --brain FILE", has 16 characters; with two spaces on either side the
    // descriptions start after column 20. The first line fills exactly 80 columns, so "scale"
    // moves to a continuation line at the same indent.
    EXPECT_EQ(cl::help_lines(kLong),
              "  --zoom N          show each screen pixel N times larger, 1 to 8 (the desktop's\n"
              "                    scale unless given)\n"
              "  -b, --brain FILE  the brain\n");
}

}  // namespace
