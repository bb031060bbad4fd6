// Feeds arbitrary records to the journal reader, behind a header that names
// no brain file (so that they are replayed), in both forms of records.
// Whatever the records hold, the replayed brain keeps every invariant, and a
// journal opened for appending keeps its whole records and adds the new one
// after them.
#include "device/testing/host_calls.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/brain.h"
#include "engine/brain_journal.h"
#include "engine/tests/brain_fixtures.h"

namespace {

// The records behind a header of `version` (1, an earlier release's form,
// or 2) that names no brain file.
void TryRecords(const std::string& brainFile, std::uint8_t version, const std::uint8_t* data, std::size_t size) {
    const std::string& brainPath = brainFile;
    FILE* out = std::fopen((brainFile + ".journal").c_str(), "wb");
    if (!out) std::abort();
    // "VARNJRNL", the version, no brain file, size 0, checksum 0.
    const unsigned char header[32] = {'V', 'A', 'R', 'N', 'J', 'R', 'N', 'L', version};
    std::fwrite(header, 1, sizeof header, out);
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    Cbrain brain;
    const BrainJournal::Contents replayed = BrainJournal::Replay(brainPath, brain);
    if (!replayed.applies) std::abort();
    const std::string broken = brain_test::BrokenInvariant(brain);
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    BrainJournal journal;
    std::string problem;
    if (!journal.Open(brainPath, BrainFileIdentity{}, problem) || !journal.Append(u"one more line")) std::abort();
    journal.Close();
    const BrainJournal::Contents after = BrainJournal::Read(brainPath, BrainFileIdentity{});
    if (after.lines != replayed.lines + 1 || after.cutShort) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        std::string pattern = "/tmp/varn-fuzz-journal-XXXXXX";
        return std::string(::mkdtemp(pattern.data()));
    }();
    for (const std::uint8_t version : {1, 2}) TryRecords(folder + "/brain.dat", version, data, size);
    return 0;
}
