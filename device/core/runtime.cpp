/*
 * Keeps two lists of function pointers, for start-up and for exit, and empties each one as it is
 * run.
 */
#include "device/core/runtime.h"

#include <vector>

namespace device::runtime {

namespace {

// Built on the first call, so a static object in another translation unit can register before this
// one is initialised.
std::vector<Step>& StartSteps() {
    static std::vector<Step> steps;
    return steps;
}

std::vector<Step>& ExitSteps() {
    static std::vector<Step> steps;
    return steps;
}

}  // namespace

StartUp::StartUp(Step step) { StartSteps().push_back(step); }

void at_exit(Step step) { ExitSteps().push_back(step); }

void run_start_up() {
    std::vector<Step> steps;
    // Steps registered during the run go to the emptied list, so the loop's iterators stay valid.
    steps.swap(StartSteps());
    for (Step step : steps) step();
}

void run_exit() {
    std::vector<Step> steps;
    steps.swap(ExitSteps());
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)();
}

}  // namespace device::runtime
