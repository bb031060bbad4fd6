/*
 * Keeps the description a program announces during static initialisation and uses it to sort the
 * command line. The program's and the device's options are put in one table and read in one pass;
 * the program's are handed to their own callbacks, while the device's go back to the caller in
 * `rest`. Errors, help and version come back as text with an exit code, so nothing is printed here
 * and the caller decides when to end.
 */
#include "device/main/options.h"

#include "device/core/command_line.h"

namespace device::main_options {

namespace {

// A function's static is made on first use, so a ProgramDescription in another source file can
// fill it whatever the order of static initialisation.
std::optional<Description>& description_slot() {
    static std::optional<Description> slot;
    return slot;
}

// The program's options, then the device's, as the one reader takes them.
std::vector<command_line::Option> table_of(const Description& description,
                                          std::span<const DeviceOption> device_options) {
    // The program's options must come first: take() tells the two kinds apart by their index in
    // this table.
    std::vector<command_line::Option> table;
    for (const backend::ProgramOption& option : description.options)
        table.push_back({option.name, option.short_name, option.value_name, option.help});
    for (const DeviceOption& option : device_options)
        table.push_back({option.name, 0, option.value_name, option.help});
    return table;
}

// The lines for --help and --version are added for display only; take() learns of those two from
// the reader's own flags.
std::string help_text(const Description& description, std::span<const DeviceOption> device_options) {
    std::vector<command_line::Option> lines = table_of(description, device_options);
    lines.push_back({"--help", 'h', nullptr, "show this help and exit"});
    lines.push_back({"--version", 'V', nullptr, "show the version and exit"});
    std::string text = "Usage: " + description.name + " [OPTION]...\n";
    if (!description.summary.empty()) text += "\n" + description.summary + "\n";
    return text + "\nOptions:\n" + command_line::help_lines(lines);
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
    // Fills the shared outcome and returns a copy of it. `rest` may already hold some options by
    // then, but a set exit code tells the caller to stop.
    auto fail = [&](const std::string& message) {
        outcome.exit_code = 2;
        outcome.err = command_line::usage_error(program, message);
        return outcome;
    };
    const std::vector<command_line::Option> table = table_of(*description, device_options);
    const command_line::Reading reading = command_line::read(table, arguments);
    if (!reading.error.empty()) return fail(reading.error);
    const std::size_t program_options = description->options.size();
    for (const command_line::Given& given : reading.options) {
        // given.option points into `table`, so the table must stay alive and unchanged while the
        // reading is used. With two program options, indexes 0 and 1 are the program's and index 2
        // is the device's first.
        const auto index = static_cast<std::size_t>(given.option - table.data());
        if (index >= program_options) {
            // Left for the device's main, as it was said.
            outcome.rest.insert(outcome.rest.end(), given.said.begin(), given.said.end());
            continue;
        }
        const backend::ProgramOption& option = description->options[index];
        // An option without a value gets null. The callback accepts by returning null or an empty
        // string; other text is the reason for refusal.
        const char* refused = option.take(option.value_name ? given.value.c_str() : nullptr);
        if (refused != nullptr && *refused != '\0') return fail(std::string(option.name) + ": " + refused);
    }
    // Tested after the callbacks have run, so a refused option value wins over --help, and --help
    // wins over --version and over stray operands.
    if (reading.help) {
        outcome.exit_code = 0;
        outcome.out = help_text(*description, device_options);
        return outcome;
    }
    if (reading.version) {
        outcome.exit_code = 0;
        outcome.out = description->name + " " + description->version + "\n";
        return outcome;
    }
    if (!reading.operands.empty()) return fail("takes no arguments, got \"" + reading.operands.front() + "\"");
    return outcome;
}

}  // namespace device::main_options

// Null strings become empty ones, as std::string cannot be built from null. A later announcement
// replaces an earlier one.
device::backend::ProgramDescription::ProgramDescription(const char* name, const char* version, const char* summary,
                                                        std::initializer_list<ProgramOption> options,
                                                        const char* caption) noexcept {
    device::main_options::description_slot() =
        device::main_options::Description{name ? name : "", version ? version : "", summary ? summary : "",
                                          std::vector<ProgramOption>(options), caption ? caption : ""};
}
