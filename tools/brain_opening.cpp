// How varn-brain opens a brain: to read it, or as its one writer, always
// through the brain store; and the one-line messages of every command.
#include <cstdio>
#include <mutex>

#include "device/core/command_line.h"
#include "device/core/file_system.h"
#include "tools/brain_tool.h"

namespace brain_tool {

int UsageError(const std::string& message) {
    std::fputs(device::command_line::usage_error("varn-brain", message).c_str(), stderr);
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "varn-brain: %s\n", message.c_str());
    return 1;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool LoadForReading(Cbrain& brain, const BrainFile& file, const std::string& after) {
    device::fs::Error error = 0;
    const bool exists = device::fs::info(file.where.readFrom, &error).exists;
    if (!exists && !device::fs::is_missing(error)) {
        Fail("cannot look at " + file.name + ": " + device::fs::error_text(error) + after);
        return false;
    }
    // One read: a file that is not sound is refused, and nothing is written.
    const BrainStore::Loaded loaded = BrainStore::OpenForReading(file.where)->Load(brain);
    switch (loaded.outcome) {
        case BrainLoadOutcome::Sound: return true;
        // A chat that never saved may still have left its lines in a journal.
        case BrainLoadOutcome::Missing:
            if (exists) break;
            if (loaded.journal.lines > 0) return true;
            Fail("no brain file at " + file.name + after);
            return false;
        case BrainLoadOutcome::Salvaged:
        case BrainLoadOutcome::Unreadable: break;
    }
    const std::string& problem = loaded.problem;
    Fail(file.name + (problem.rfind("cannot be read", 0) == 0 ? " " : " is damaged: ") + problem + after);
    return false;
}

std::unique_ptr<WritableBrain> OpenForWriting(const BrainFile& file, const char* command, Missing missing) {
    const std::string program = std::string("varn-brain ") + command;
    BrainStore::Opened opened = BrainStore::OpenForWriting(file.where, program);
    switch (opened.access) {
        case BrainStore::Access::Unsaved:
            Fail(file.name + " cannot be saved: " + opened.message + "; nothing was changed");
            return nullptr;
        case BrainStore::Access::InUse:
            std::fprintf(stderr, "%s: %s; ending without writing it\n", program.c_str(), opened.message.c_str());
            return nullptr;
        case BrainStore::Access::Unguarded:
            std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), opened.message.c_str());
            break;
        case BrainStore::Access::Guarded:
        case BrainStore::Access::Reading:
            break;
    }
    auto writable = std::make_unique<WritableBrain>();
    writable->store = std::move(opened.store);
    writable->store->OnJournalProblem([](const std::string& problem) {
        std::fprintf(stderr, "varn-brain: warning: the journal %s\n", problem.c_str());
    });
    // What a chat learned after its last save comes first, as it did there.
    const BrainStore::Loaded loaded = writable->store->Load(writable->brain);
    switch (loaded.outcome) {
        case BrainLoadOutcome::Sound: break;
        case BrainLoadOutcome::Missing:
            // A chat that never saved may have left its lines in a journal.
            if (missing == Missing::Refused && !(loaded.journal.applies && loaded.journal.lines > 0)) {
                Fail("no brain file at " + file.name + "; nothing was changed");
                return nullptr;
            }
            break;
        case BrainLoadOutcome::Unreadable:
            Fail(file.name + " " + loaded.problem + "; nothing was changed");
            return nullptr;
        case BrainLoadOutcome::Salvaged:
            std::fprintf(stderr, "varn-brain: %s is damaged (%s); working on its sound part, the original is kept as %s\n",
                         file.name.c_str(), loaded.problem.c_str(), loaded.damagedCopy.c_str());
            break;
    }
    return writable;
}

bool Save(WritableBrain& opened) {
    std::mutex unshared;  // no other thread has the brain
    const BrainStore::Saved saved = opened.store->Save(opened.brain, unshared);
    if (!saved.saved) {
        Fail("could not save the brain: " + saved.problem + "; the file on disk is unchanged");
        return false;
    }
    return true;
}

}  // namespace brain_tool
