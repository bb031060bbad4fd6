// varn-brain: the brain file's command-line companion. Learns text into a
// brain, answers a line from it, shows, checks, edits, merges, dumps and
// imports what a brain file holds. Here: its command line; the brain's
// opening and the commands are in brain_opening.cpp and brain_commands.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "device/core/command_line.h"
#include "texts/program_paths.h"
#include "tools/brain_tool.h"
#include "varn_version.h"

namespace {

using namespace brain_tool;

constexpr const char* kUsage =
    "Usage: varn-brain COMMAND [-b FILE] [ARGUMENTS]\n"
    "\n"
    "Works on the chatterbot's brain file, by default the one the chat programs use\n"
    "(brain.dat in $XDG_DATA_HOME/varn-engine, else ~/.local/share/varn-engine).\n"
    "\n"
    "Commands:\n"
    "  learn [FILE|- ...]       learn every line of the text files (UTF-8; a line\n"
    "                           that is not UTF-8 is read as Windows-1252), standard\n"
    "                           input when none or -, then save the brain\n"
    "  reply [--explain] TEXT   answer TEXT as the chatterbot would, without learning\n"
    "                           it; --explain shows each step of the reply's walk\n"
    "  stats [--json]           counts, the largest fan-outs, and how often a chat\n"
    "                           turn gets a reply of 20 characters or more\n"
    "  dump                     a header line, then one JSON object per word\n"
    "  import [FILE|-]          the inverse of dump: write the brain from its lines\n"
    "  forget WORD ...          remove words and every link to or from them\n"
    "  prune [--min-count N] [--max-words N]\n"
    "                           drop links learned fewer than N times and the words\n"
    "                           they leave stranded; keep the N busiest words\n"
    "  merge OTHER.dat ...      learn other brains into this one\n"
    "  check                    exit 0 when the file is sound, 1 with the reason when\n"
    "                           damaged\n"
    "\n"
    "Options:\n";

// The options every command takes, for --help.
constexpr device::command_line::Option kCommonOptions[] = {
    {"--brain", 'b', "FILE", "the brain file to use"},
    {"--help", 'h', nullptr, "show this help"},
    {"--version", 'V', nullptr, "show the version"},
};

// Every option, as the one reader takes them; the commands' own are
// checked against the command after the reading.
constexpr device::command_line::Option kOptions[] = {
    {"--brain", 'b', "FILE", ""},
    {"--explain", 0, nullptr, ""},
    {"--json", 0, nullptr, ""},
    {"--min-count", 0, "N", ""},
    {"--max-words", 0, "N", ""},
};

constexpr const char* kUsageEnd =
    "\n"
    "Exit status: 0 on success, 1 when the command failed (the reason on standard\n"
    "error), 2 for a wrong command line.\n";


// N for --min-count and --max-words: a whole number that fits the brain.
std::optional<DWORD> Count(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const unsigned long long n = std::stoull(text);
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(n);
}

// Parses the command line into `options`; returns nothing to go on, or the
// exit code (2 for a usage error, 0 after --help or --version).
std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
    namespace cl = device::command_line;
    // Any other dash word is the text to answer for reply (an option only
    // when no command takes it).
    const cl::Reading reading =
        cl::read(kOptions, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), cl::Unknown::AsOperands);
    if (!reading.error.empty()) return UsageError(reading.error);
    if (reading.help) {
        std::fputs(kUsage, stdout);
        std::fputs(cl::help_lines(kCommonOptions).c_str(), stdout);
        std::fputs(kUsageEnd, stdout);
        return 0;
    }
    if (reading.version) {
        std::printf("varn-brain %s\n", VARN_VERSION);
        return 0;
    }
    if (reading.operands.empty()) return UsageError("no command given");
    options.command = reading.operands.front();
    options.arguments.assign(reading.operands.begin() + 1, reading.operands.end());
    if (options.command != "reply" && !reading.unknown.empty()) return UsageError("unknown option " + reading.unknown.front());
    for (const cl::Given& given : reading.options) {
        const std::string name = given.option->name;
        if (name == "--brain") {
            options.brain = given.value;
        } else if (name == "--explain" || name == "--json") {
            if (options.command != (name == "--explain" ? "reply" : "stats")) return UsageError("unknown option " + name);
            (name == "--explain" ? options.explain : options.json) = true;
        } else {
            if (options.command != "prune") return UsageError(name + " belongs to prune");
            const auto n = Count(given.value);
            if (!n) return UsageError(name + " needs a whole number from 0 to 4294967295, not '" + given.value + "'");
            (name == "--min-count" ? options.minCount : options.maxWords) = *n;
        }
    }
    return std::nullopt;
}

int Run(const Options& options) {
    BrainFile where;
    if (options.brain) {
        where.where = BrainLocation::At(*options.brain);
        where.name = *options.brain;
    } else {
        ComputeProgramDir();
        where.where = BrainLocation::OnDevice(MakePath(ProgramDir, u"", u"brain.dat"));
        where.name = where.where.readFrom;
    }
    const std::string& command = options.command;
    if (command == "learn") return Learn(options, where);
    if (command == "reply") return Reply(options, where);
    if (command == "import") return Import(options, where);
    if (command == "forget") return Forget(options, where);
    if (command == "prune") return Prune(options, where);
    if (command == "merge") return Merge(options, where);
    if (command != "stats" && command != "dump" && command != "check") return UsageError("unknown command " + command);
    if (!options.arguments.empty()) return UsageError(command + " takes no arguments");
    if (command == "stats") return Stats(options, where);
    if (command == "dump") return Dump(where);
    return Check(where);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto done = ParseArguments(argc, argv, options)) return *done;
    int code = 1;
    try {
        code = Run(options);
    } catch (const std::exception& failure) {
        code = Fail(failure.what());
    }
    // Output that could not be written is a failure like any other.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "varn-brain: cannot write the output: %s\n", std::strerror(error ? error : EIO));
        return 1;
    }
    return code;
}

