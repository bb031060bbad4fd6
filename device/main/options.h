// The command line of a program on the device: the device's own options
// (main.cpp's table), the program's (its ProgramDescription, win_main.h),
// --help and --version.
//
// Owner: the process. The announced description (win_main.h) is kept in one
// place for the process's one run: written during static initialisation on
// the main thread, read-only after.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/main/win_main.h"

namespace device::main_options {

// An option of the device's main, for --help and so that the check knows
// which options take a value.
struct DeviceOption {
    const char* name;        // "--screen"
    const char* value_name;  // "WxH"; null for an option without a value
    const char* help;
};

// The description the program announced, if any.
struct Description {
    std::string name;
    std::string version;
    std::string summary;
    std::vector<backend::ProgramOption> options;
    std::string caption = {};  // the desktop window's title while no window has one
};
const std::optional<Description>& announced();

struct Outcome {
    std::optional<int> exit_code;  // set: the process ends with it now
    std::string out;               // for standard output (--help, --version)
    std::string err;               // for standard error (one line)
    std::vector<std::string> rest; // the arguments left for the device's main
};

// Takes --help, -h, --version, -V and the program's options off `arguments`
// (without the program's own name), calling each option's `take`. Without a
// description every argument is left as it is. With one, an option that
// neither the device nor the program knows, an option without its value and
// an argument that is no option end the process with 2 and a one-line
// message naming `program` and --help.
Outcome take(const std::optional<Description>& description, const std::string& program,
             const std::vector<std::string>& arguments, std::span<const DeviceOption> device_options);

}  // namespace device::main_options
