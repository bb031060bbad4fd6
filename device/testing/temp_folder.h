// Test support: a temporary folder of its own for one test, removed with
// everything in it when the object goes.
//
//   device::testing::TempFolder folder;
//   std::ofstream(folder.path() / "brain.dat") << "...";
//
// The folder is made with mkdtemp under the system's temporary folder. A
// test must never write beside itself or into a path made of nothing: when
// the folder cannot be made, the program stops with a message at once
// instead of handing out an empty path.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace device::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varn-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror(("cannot make a temporary folder from " + pattern).c_str());
            std::abort();
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace device::testing
