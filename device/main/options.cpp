#include "device/main/options.h"

#include <algorithm>
#include <cstring>

namespace device::main_options {

namespace {

std::optional<Description>& description_slot() {
    static std::optional<Description> slot;
    return slot;
}

// "--name" or "--name=value": the name part.
std::string option_name(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    return argument.rfind("--", 0) == 0 && equals != std::string::npos ? argument.substr(0, equals) : argument;
}

std::string help_text(const Description& description, std::span<const DeviceOption> device_options) {
    struct Line {
        std::string left;
        std::string help;
    };
    std::vector<Line> lines;
    for (const backend::ProgramOption& option : description.options) {
        lines.push_back({std::string(option.name) + (option.value_name ? std::string(" ") + option.value_name : ""),
                         option.help});
    }
    for (const DeviceOption& option : device_options) {
        lines.push_back({std::string(option.name) + (option.value_name ? std::string(" ") + option.value_name : ""),
                         option.help});
    }
    lines.push_back({"-h, --help", "show this help and exit"});
    lines.push_back({"-V, --version", "show the version and exit"});
    std::size_t width = 0;
    for (const Line& line : lines) width = std::max(width, line.left.size());

    std::string text = "Usage: " + description.name + " [OPTION]...\n";
    if (!description.summary.empty()) text += "\n" + description.summary + "\n";
    text += "\nOptions:\n";
    for (const Line& line : lines) {
        text += "  " + line.left + std::string(width - line.left.size() + 2, ' ') + line.help + "\n";
    }
    return text;
}

}  // namespace

const std::optional<Description>& announced() { return description_slot(); }

Outcome take(const std::optional<Description>& description, const std::string& program,
             const std::vector<std::string>& arguments, std::span<const DeviceOption> device_options) {
    Outcome outcome;
    if (!description) {
        outcome.rest = arguments;
        return outcome;
    }
    auto fail = [&](const std::string& message) {
        outcome.exit_code = 2;
        outcome.err = program + ": " + message + " (see " + program + " --help)\n";
        return outcome;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            outcome.exit_code = 0;
            outcome.out = help_text(*description, device_options);
            return outcome;
        }
        if (argument == "-V" || argument == "--version") {
            outcome.exit_code = 0;
            outcome.out = description->name + " " + description->version + "\n";
            return outcome;
        }
        const std::string name = option_name(argument);
        const bool inline_value = name.size() < argument.size();
        const auto device_option = std::find_if(device_options.begin(), device_options.end(),
                                                [&](const DeviceOption& o) { return name == o.name; });
        if (device_option != device_options.end()) {
            // Left for the device's main, its value with it.
            outcome.rest.push_back(argument);
            if (device_option->value_name && !inline_value && i + 1 < arguments.size()) {
                outcome.rest.push_back(arguments[++i]);
            }
            continue;
        }
        const auto program_option = std::find_if(description->options.begin(), description->options.end(),
                                                 [&](const backend::ProgramOption& o) { return name == o.name; });
        if (program_option != description->options.end()) {
            std::optional<std::string> value;
            if (program_option->value_name) {
                if (inline_value) {
                    value = argument.substr(name.size() + 1);
                } else if (i + 1 < arguments.size()) {
                    value = arguments[++i];
                }
                if (!value || value->empty()) {
                    return fail(name + " needs a " + program_option->value_name);
                }
            } else if (inline_value) {
                return fail(name + " takes no value");
            }
            const char* refused = program_option->take(value ? value->c_str() : nullptr);
            if (refused != nullptr && *refused != '\0') return fail(name + ": " + refused);
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-') return fail("unknown option " + argument);
        return fail("takes no arguments, got \"" + argument + "\"");
    }
    return outcome;
}

}  // namespace device::main_options

device::backend::ProgramDescription::ProgramDescription(const char* name, const char* version, const char* summary,
                                                        std::initializer_list<ProgramOption> options) noexcept {
    device::main_options::description_slot() = device::main_options::Description{
        name ? name : "", version ? version : "", summary ? summary : "", std::vector<ProgramOption>(options)};
}
