// Inside device/core: what the folder functions (program_folder.cpp,
// system.cpp) read from the environment. Not for callers outside
// device/core.
//
// Owner: none; both functions read the process's environment when asked.
// Threads: any, as long as nothing changes the environment meanwhile.
#pragma once

#include <string>

namespace device::environment {

// The variable's value; empty when it is unset.
std::string variable(const char* name);

// $HOME, else the user's entry in the password database; empty when neither
// names a folder.
std::string home_folder();

}  // namespace device::environment
