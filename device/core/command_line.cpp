/*
 * Turns a program's arguments into a Reading by matching them against a table of options, and lays
 * out the help text from the same kind of table. read() goes through the arguments once, left to
 * right, and hands back what it has gathered so far as soon as one is wrong or asks for help or
 * the version. The result points into the caller's table, and find() points into the Reading, so
 * the table must outlive the Reading, and the Reading must outlive what find() gave.
 */
#include "device/core/command_line.h"

#include <algorithm>
#include <optional>

namespace device::command_line {

namespace {

constexpr std::size_t kColumns = 80;

const Option* find_long(std::span<const Option> options, std::string_view name) {
    for (const Option& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

const Option* find_short(std::span<const Option> options, char name) {
    for (const Option& option : options)
        if (option.short_name != 0 && option.short_name == name) return &option;
    return nullptr;
}

std::string left_column(const Option& option) {
    std::string left = option.short_name ? std::string("-") + option.short_name + ", " : std::string();
    left += option.name;
    if (option.value_name) left += std::string(" ") + option.value_name;
    return left;
}

}  // namespace

Reading read(std::span<const Option> options, const std::vector<std::string>& arguments, Unknown unknown,
             Builtins builtins) {
    const bool standard = builtins == Builtins::Standard;
    Reading reading;
    bool only_operands = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and "-" alone are too short to be options. Once "--" has been seen,
        // even "-x" ends up here.
        if (only_operands || argument.size() < 2 || argument[0] != '-') {
            reading.operands.push_back(argument);
            continue;
        }
        if (standard && argument == "--") {
            only_operands = true;
            continue;
        }
        if (standard && (argument == "-h" || argument == "--help")) {
            reading.help = true;
            return reading;
        }
        if (standard && (argument == "-V" || argument == "--version")) {
            reading.version = true;
            return reading;
        }
        const bool long_form = argument[1] == '-';
        const Option* option = nullptr;
        std::string name;
        std::optional<std::string> inline_value;
        if (long_form) {
            const std::size_t equals = argument.find('=');
            // Without a '=' the position is npos, and substr then takes the whole argument as the
            // name.
            name = argument.substr(0, equals);
            if (equals != std::string::npos) inline_value = argument.substr(equals + 1);
            option = find_long(options, name);
        } else {
            option = find_short(options, argument[1]);
            if (option) {
                // From here on the long name stands for the option, so errors about "-b" speak of
                // "--brain". For "-bx" the inline value is "x".
                name = option->name;
                if (argument.size() > 2) inline_value = argument.substr(2);
            }
        }
        // A short option without a value must stand alone: "-qv" counts as unknown as a whole, not
        // as -q and -v. The long form "--quiet=x" passes this test and gets the "takes no value"
        // error below.
        if (!option || (!long_form && !option->value_name && inline_value)) {
            if (unknown == Unknown::AsOperands) {
                reading.operands.push_back(argument);
                reading.unknown.push_back(argument);
                continue;
            }
            reading.error = "unknown option " + argument;
            return reading;
        }
        Given given{option, {}, {argument}};
        if (option->value_name) {
            if (inline_value) {
                given.value = *inline_value;
            } else if (i + 1 < arguments.size()) {
                // The next argument is the value whatever it looks like, even with a leading '-'.
                // Moving i past it keeps it from being read again as an option or operand.
                given.value = arguments[++i];
                given.said.push_back(given.value);
            } else {
                reading.error = name + " needs a " + option->value_name;
                return reading;
            }
            // Reached by "--brain=" and by an empty argument after "--brain".
            if (given.value.empty()) {
                reading.error = name + " needs a " + option->value_name;
                return reading;
            }
        } else if (inline_value) {
            reading.error = name + " takes no value";
            return reading;
        }
        reading.options.push_back(std::move(given));
    }
    return reading;
}

const Given* find(const Reading& reading, std::string_view name) {
    const Given* found = nullptr;
    for (const Given& given : reading.options)
        if (name == given.option->name) found = &given;  // the last one counts
    return found;
}

std::string usage_error(std::string_view program, std::string_view message) {
    std::string line(program);
    line += ": ";
    line += message;
    line += " (see ";
    line += program;
    line += " --help)\n";
    return line;
}

std::string help_lines(std::span<const Option> options) {
    std::size_t width = 0;
    for (const Option& option : options) width = std::max(width, left_column(option).size());
    // Two spaces before the left column and two after it. With "-b, --brain FILE" (16 characters)
    // as the widest, helps start at column 20 and have 60 left.
    const std::size_t indent = 2 + width + 2;
    std::string text;
    for (const Option& option : options) {
        const std::string left = left_column(option);
        std::string line = "  " + left + std::string(width - left.size() + 2, ' ');
        // The help in words, going on under itself where the line is full.
        std::string_view help = option.help;
        bool first = true;
        while (!help.empty()) {
            // The subtraction is unsigned, so a left column of 80 or more must not reach it; such
            // helps get 20 characters a line.
            const std::size_t room = kColumns > indent ? kColumns - indent : 20;
            std::size_t take = help.size();
            if (take > room) {
                // The search may hit the space at index room itself, since the text before it just
                // fits. A word too long for the column is cut at room, so that the loop moves on.
                take = help.rfind(' ', room);
                if (take == std::string_view::npos || take == 0) take = room;
            }
            if (!first) line += "\n" + std::string(indent, ' ');
            line += help.substr(0, take);
            help.remove_prefix(take);
            while (!help.empty() && help.front() == ' ') help.remove_prefix(1);
            first = false;
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace device::command_line
