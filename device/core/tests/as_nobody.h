// Test helper: runs one test case as an unprivileged user.
//
// Permission checks mean nothing as root, who may read and write anything.
// A test that is about permissions begins with rerun_as_nobody():
//
//   TEST(Suite, RefusesWhatNobodyMayNotWrite) {
//       if (device::testing::rerun_as_nobody()) return;
//       ...the case, as a user whom permissions bind...
//   }
//
// As root it runs this same test case again, in a copy of the test program,
// as user nobody (setpriv), expects it to pass there and returns true; as any
// other user it returns false and the case goes on as that user. The case
// makes its own files (in a TempFolder), so it needs nothing from root.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "device/core/tests/scoped_env.h"

namespace device::testing {

inline bool rerun_as_nobody() {
    if (::geteuid() != 0) return false;
    // The test program's own folder may be closed to nobody: run a copy from
    // a folder that every user can reach.
    TempFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    const std::filesystem::path copy = folder.path() / "test-program";
    std::error_code error;
    std::filesystem::copy_file("/proc/self/exe", copy, error);
    EXPECT_FALSE(error) << error.message();
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                copy.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the case failed when run as nobody (wait status " << status << ")";
    return true;
}

}  // namespace device::testing
