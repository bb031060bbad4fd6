/*
 * Checks that start-up functions run in the order of their registration, that clean-ups they
 * register run in reverse, and that nothing runs before it is asked for.
 */
#include "device/core/runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string trail;

// Registered during static initialisation, as a program's start-up is.
const device::runtime::StartUp first([] {
    trail += "init1 ";
    device::runtime::at_exit([] { trail += "exit1 "; });
});
const device::runtime::StartUp second([] {
    trail += "init2 ";
    device::runtime::at_exit([] { trail += "exit2 "; });
});

TEST(Runtime, StartUpRunsInOrderAndCleanUpsInReverseOnce) {
    EXPECT_EQ(trail, "");  // nothing runs at registration
    device::runtime::run_start_up();
    EXPECT_EQ(trail, "init1 init2 ");
    device::runtime::run_exit();
    EXPECT_EQ(trail, "init1 init2 exit2 exit1 ");
    // Both lists are used up by the first round, so a second one leaves the trail unchanged.
    device::runtime::run_start_up();
    device::runtime::run_exit();
    EXPECT_EQ(trail, "init1 init2 exit2 exit1 ");
}

}  // namespace
