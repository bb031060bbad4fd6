// Test helpers: environment variables that go back to their old values
// (and the temporary folder of device/testing, which most users want too). Tests that touch
// the documents folder point HOME and the XDG variables into a TempFolder so
// that no test ever writes into the real home.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "device/testing/temp_folder.h"

namespace device::testing {

// Sets or unsets variables for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// HOME in `home`, no XDG overrides: the documents folder is home/Documents.
inline void use_home(ScopedEnv& env, const TempFolder& home) {
    env.set("HOME", home.str());
    env.unset("XDG_DOCUMENTS_DIR");
    env.set("XDG_CONFIG_HOME", home.str() + "/.config");
}

}  // namespace device::testing
