// Runs a program of ours as a user would, for the command-line tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cli_test {

struct Outcome {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `arguments`, feeding `input` on standard input, with
// the extra environment variables `env`. Waits at most `seconds`.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input = "",
            const std::map<std::string, std::string>& env = {}, int seconds = 60);

}  // namespace cli_test
