/*
 * Runs the current test again in a child process without root's rights and reports the result to
 * the parent. One environment variable both marks the child and carries the folder. A test has to
 * check InUnprivilegedRun before it starts a run, or each child would start another.
 */
#include "engine/tests/unprivileged.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include "device/testing/host_calls.h"

#include <cstdio>
#include <cstdlib>

namespace brain_test {

namespace {
constexpr const char* kFolderVariable = "VARN_UNPRIVILEGED_FOLDER";
}  // namespace

bool InUnprivilegedRun() { return std::getenv(kFolderVariable) != nullptr; }

std::filesystem::path UnprivilegedFolder() {
    const char* folder = std::getenv(kFolderVariable);
    return folder ? folder : "";
}

bool UnprivilegedIsAnotherUser() { return ::geteuid() == 0; }

void HandToUnprivileged(const std::filesystem::path& folder) {
    ::chmod(folder.c_str(), 0755);
    if (::geteuid() != 0) return;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        [[maybe_unused]] const int changed = ::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
}

std::string RunThisTestUnprivileged(const std::filesystem::path& folder) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    // Resolved here because inside the command the same link would name whichever program reads
    // it, not this test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = std::string("env ") + kFolderVariable + "='" + folder.string() + "' ";
    if (::geteuid() == 0) command += "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    command += "'" + self + "' --gtest_filter='" + filter + "' 2>&1";
    FILE* run = ::popen(command.c_str(), "r");
    if (!run) return "cannot start " + command;
    std::string output;
    char chunk[4096];
    // Reads to the end of the output before pclose, so the child cannot stall on a full pipe.
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, run)) > 0) output.append(chunk, n);
    const int status = ::pclose(run);
    // Exit status 0 is not enough: a run whose test was skipped, or whose filter matched nothing,
    // can also end with 0. The text shows that one test really passed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos)
        return "";
    return "unprivileged run of " + filter + " failed:\n" + output;
}

}  // namespace brain_test
