// The one reader of a program's command line, for every program: the chat
// window's device main, varn-chat and varn-brain.
//
// Options come as "--name VALUE", "--name=VALUE", "-n VALUE" or "-nVALUE";
// "--" ends the options, and "-" alone is an argument. -h/--help and
// -V/--version are known to every program. A wrong command line is said the
// same way everywhere, in one line (usage_error) with the exit code 2.
//
//   constexpr command_line::Option kOptions[] = {{"--brain", 'b', "FILE", "the brain file to use"}};
//   const command_line::Reading read = command_line::read(kOptions, arguments);
//   if (!read.error.empty()) { std::fputs(command_line::usage_error("varn-chat", read.error).c_str(), stderr); return 2; }
//
// Threads: any; nothing is kept.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace device::command_line {

struct Option {
    const char* name;        // "--brain"
    char short_name;         // 'b', or 0 for none
    const char* value_name;  // "FILE"; null for an option without a value
    const char* help;        // for --help
};

// One option as it was given.
struct Given {
    const Option* option;           // into the table read with
    std::string value;              // "" for an option without a value
    std::vector<std::string> said;  // the argument or two it came as
};

struct Reading {
    std::vector<Given> options;         // in their order
    std::vector<std::string> operands;  // every other argument, in order
    std::vector<std::string> unknown;   // options the table does not hold (Unknown::AsOperands)
    bool help = false;                  // -h or --help
    bool version = false;               // -V or --version
    std::string error;                  // "" when the line reads; else what is wrong ("unknown option -x")
};

enum class Unknown {
    Refused,     // an option the table does not hold is an error
    AsOperands,  // it is an operand (and listed in `unknown`)
};

// Whether -h, --help, -V, --version and "--" are read as every program's
// (Standard), or left to the table like any other argument (Table: a part of
// the line that another reader reads again).
enum class Builtins { Standard, Table };

// Reads `arguments` (without the program's own name). An option needs its
// value, which may not be empty ("--brain needs a FILE"); one without a value
// takes none ("--quiet takes no value"). The first error ends the reading,
// and so do --help and --version.
Reading read(std::span<const Option> options, const std::vector<std::string>& arguments,
             Unknown unknown = Unknown::Refused, Builtins builtins = Builtins::Standard);

// A value `given` for `name` ("--brain"), or null.
const Given* find(const Reading& reading, std::string_view name);

// The one-line message for a wrong command line:
// "varn-chat: unknown option -x (see varn-chat --help)\n".
std::string usage_error(std::string_view program, std::string_view message);

// The options' lines for --help: "  -b, --brain FILE   the brain file to use",
// the helps in one column, each line within 80 columns (a long help goes
// on under itself).
std::string help_lines(std::span<const Option> options);

}  // namespace device::command_line
