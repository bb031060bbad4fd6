// varn-brain's parts: the command line it was given, the brain a command
// works on, and the commands. Internal to varn-brain.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/core/types.h"
#include "engine/brain.h"
#include "engine/brain_store.h"

namespace brain_tool {

struct Options {
    std::string command;
    std::optional<std::string> brain;
    std::vector<std::string> arguments;
    bool explain = false;
    bool json = false;
    std::optional<DWORD> minCount;
    std::optional<DWORD> maxWords;
};

// The brain a command works on: where it lives, and how the user named it.
struct BrainFile {
    BrainLocation where;
    std::string name;  // as the user knows it
};


// A wrong command line: its one line on standard error; the result is 2.
int UsageError(const std::string& message);
// A one-line failure of a command on standard error; the result is 1.
int Fail(const std::string& message);
// "1 word", "2 words".
std::string Plural(std::uint64_t n, const char* one, const char* many);

// What a command that only reads finds at the brain's path: a sound brain
// with the journal's lines learned on top, or false after a one-line reason
// why not, with `after` at its end.
bool LoadForReading(Cbrain& brain, const BrainFile& file, const std::string& after = "");

// A brain opened for a command that writes it: the store holds the writer's
// lock until the object goes, and the brain holds the file's content with
// the journal's lines learned on top (an empty brain when there was no file
// yet). Every writing command opens and saves its brain through these two.
struct WritableBrain {
    std::unique_ptr<BrainStore> store;
    Cbrain brain;
};

// A command that can only change what is there (forget, prune) needs a
// brain file; the others make one when there is none yet.
enum class Missing { Allowed, Refused };

// Null after a one-line reason on standard error.
std::unique_ptr<WritableBrain> OpenForWriting(const BrainFile& file, const char* command,
                                              Missing missing = Missing::Allowed);
// False after a one-line reason; the file on disk is then unchanged.
bool Save(WritableBrain& opened);

// The commands: each returns the exit code.
int Learn(const Options& options, const BrainFile& where);
int Reply(const Options& options, const BrainFile& where);
int Stats(const Options& options, const BrainFile& where);
int Dump(const BrainFile& where);
int Import(const Options& options, const BrainFile& where);
int Forget(const Options& options, const BrainFile& where);
int Prune(const Options& options, const BrainFile& where);
int Merge(const Options& options, const BrainFile& where);
int Check(const BrainFile& where);

}  // namespace brain_tool
