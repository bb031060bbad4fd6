// A damaged brain file's sound part: every whole node before the damage,
// without links past what was loaded, and the damaged original kept aside
// before anything can save over it.
#include <new>
#include <optional>
#include <string>

#include "engine/brain.h"
#include "engine/brain_file_write.h"

int Cbrain::salvage(const std::string& problem, const unsigned char* data, std::size_t size, std::uint32_t mode,
                    const std::string& copyBeside) {
    // Links may point at nodes that were announced but never loaded.
    const DWORD loaded = header.nodeCount;
    for (DWORD k = 0; k < loaded; ++k) {
        BrainNode& node = nodes[k];
        DWORD kept = 0;
        for (DWORD j = 0; j < node.successorCount; ++j) {
            if (node.successors[j] < loaded) {
                node.successors[kept] = node.successors[j];
                node.linkCounts[kept] = node.linkCounts[j];
                ++kept;
            }
        }
        node.successorCount = kept;
    }
    try {
        rebuildIndexes();
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
    loadOutcome_ = BrainLoadOutcome::Salvaged;
    loadProblem_ = problem;
    if (copyBeside.empty()) return 0;

    // Without that copy the file must never be saved over: it counts as
    // unreadable (the sound part stays loaded for this run).
    std::string copyProblem;
    if (const auto copy = brain_files::KeepCopy(copyBeside + ".damaged", data, size, mode, copyProblem)) {
        damagedCopy_ = *copy;
    } else {
        loadOutcome_ = BrainLoadOutcome::Unreadable;
        loadProblem_ = "is damaged (" + problem + ") and no copy of it could be kept: " + copyProblem;
    }
    return 0;
}
