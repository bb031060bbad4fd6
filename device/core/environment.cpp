/*
 * Reads environment variables and works out the user's home folder, asking the password database
 * when HOME is unset or empty.
 */
#include "device/core/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace device::environment {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string(value);
}

std::string home_folder() {
    std::string home = variable("HOME");
    if (!home.empty()) return home;
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings lie in this buffer, so the folder is copied out before it goes.
    std::string buffer(4096, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace device::environment
