// Feeds arbitrary bytes to the brain file reader. Whatever the file holds,
// the loaded brain must keep every invariant and walk without faults.
#include "device/testing/host_calls.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/core/ticks.h"
#include "device/testing/temp_folder.h"
#include "engine/brain.h"
#include "engine/tests/brain_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const device::testing::TempFolder folder;
    const std::string file = folder.str() + "/brain.dat";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    Cbrain brain;
    const int result = brain.LoadBrainFromFile(brain_test::DevicePath(file).c_str());
    const std::string broken = brain_test::BrokenInvariant(brain, brain_test::Made::FromAnyFile);
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    if (result == 0 && brain.LastLoadProblem().empty()) std::abort();
    device::clock::set_manual(static_cast<DWORD>(size));
    char16_t reply[kLineCapacity] = {};
    brain.GenerateReply(u"hi there", reply);
    if (std::char_traits<char16_t>::length(reply) >= kLineCapacity) std::abort();
    brain.Assimilate(u"learning goes on after any file");
    // Each damage keeps a copy of its own; this run needs none of them.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename() != "brain.dat") std::filesystem::remove(entry.path());
    return 0;
}
