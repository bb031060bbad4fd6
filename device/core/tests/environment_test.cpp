/*
 * Checks how environment variables and the home folder are read, changing the process environment
 * through ScopedEnv and taking the password database as the reference for the fallback.
 */
#include "device/core/environment.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "device/core/tests/scoped_env.h"

namespace {

using device::testing::ScopedEnv;
namespace environment = device::environment;

// The password database's home folder of the user running the test.
std::string users_entry() {
    // Looks up the real user id. A missing entry gives "", which the home test rejects first,
    // since comparing two empty strings would prove nothing.
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(Environment, AVariableIsItsValueAndEmptyWhenUnset) {
    ScopedEnv env;
    env.set("VARN_ENVIRONMENT_PROBE", "a value with spaces");
    EXPECT_EQ(environment::variable("VARN_ENVIRONMENT_PROBE"), "a value with spaces");
    env.unset("VARN_ENVIRONMENT_PROBE");
    EXPECT_EQ(environment::variable("VARN_ENVIRONMENT_PROBE"), "");
}

TEST(Environment, HomeIsTheVariableElseTheUsersEntry) {
    ASSERT_FALSE(users_entry().empty()) << "the test user has no home folder in the password database";
    ScopedEnv env;
    env.set("HOME", "/somewhere/else");
    EXPECT_EQ(environment::home_folder(), "/somewhere/else");
    // Empty and unset are tried separately because getenv tells them apart, while home_folder must
    // treat them alike.
    env.set("HOME", "");
    EXPECT_EQ(environment::home_folder(), users_entry()) << "an empty HOME names no folder";
    env.unset("HOME");
    EXPECT_EQ(environment::home_folder(), users_entry());
}

}  // namespace
