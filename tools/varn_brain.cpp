// varn-brain: the brain file's command-line companion. Learns text into a
// brain, answers a line from it, shows, checks, edits, merges, dumps and
// imports what a brain file holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/core/crt.h"
#include "device/core/file_system.h"
#include "device/core/files.h"
#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/brain_edit.h"
#include "engine/brain_journal.h"
#include "engine/brain_report.h"
#include "engine/brain_store.h"
#include "engine/chat_turn.h"
#include "texts/program_paths.h"
#include "tools/brain_dump.h"
#include "tools/text_input.h"
#include "varn_version.h"

namespace {

constexpr const char* kUsage =
    "Usage: varn-brain COMMAND [-b FILE] [ARGUMENTS]\n"
    "\n"
    "Works on the chatterbot's brain file, by default the one the chat programs use\n"
    "(brain.dat in $XDG_DATA_HOME/varn-engine, else ~/.local/share/varn-engine).\n"
    "\n"
    "Commands:\n"
    "  learn [FILE|- ...]       learn every line of the text files (UTF-8; a line that\n"
    "                           is not UTF-8 is read as Windows-1252), standard input\n"
    "                           when none or -, then save the brain\n"
    "  reply [--explain] TEXT   answer TEXT as the chatterbot would, without learning\n"
    "                           it; --explain shows each step of the reply's walk\n"
    "  stats [--json]           counts, the largest fan-outs, and how often a chat turn\n"
    "                           gets a reply of 20 characters or more\n"
    "  dump                     a header line, then one JSON object per word\n"
    "  import [FILE|-]          the inverse of dump: write the brain from its lines\n"
    "  forget WORD ...          remove words and every link to or from them\n"
    "  prune [--min-count N] [--max-words N]\n"
    "                           drop links learned fewer than N times and the words\n"
    "                           they leave stranded; keep the N busiest words\n"
    "  merge OTHER.dat ...      learn other brains into this one\n"
    "  check                    exit 0 when the file is sound, 1 with the reason when damaged\n"
    "\n"
    "Options:\n"
    "  -b, --brain FILE         the brain file to use\n"
    "  -h, --help               show this help\n"
    "  -V, --version            show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the command failed (the reason on standard\n"
    "error), 2 for a wrong command line.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "varn-brain: %s\nTry 'varn-brain --help'.\n", message.c_str());
    return 2;
}

// A one-line failure of a command.
int Fail(const std::string& message) {
    std::fprintf(stderr, "varn-brain: %s\n", message.c_str());
    return 1;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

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

// What a command that only reads finds at the brain's path: a sound brain
// with the journal's lines learned on top, or a one-line reason why not,
// with `after` at its end.
bool LoadForReading(Cbrain& brain, const BrainFile& file, const std::string& after = "") {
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

std::unique_ptr<WritableBrain> OpenForWriting(const BrainFile& file, const char* command,
                                              Missing missing = Missing::Allowed) {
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

// Longer lines are learned in pieces that end at a word boundary, so that no
// word is cut and every piece fits a line of the chat.
void LearnLine(Cbrain& brain, const std::u16string& text) {
    constexpr std::size_t kMax = 254;
    if (!text.empty() && text.size() <= kMax) {  // the common case: learned as it is, no copy
        brain.Assimilate(text.c_str());
        return;
    }
    std::u16string_view line(text);
    while (!line.empty()) {
        std::size_t take = line.size();
        if (take > kMax) {
            take = kMax;
            while (take > 0 && _isctype(line[take], _ALPHA) && _isctype(line[take - 1], _ALPHA)) --take;
            if (take == 0) take = kMax;  // one word longer than a line: cut it
            if (line[take - 1] >= 0xD800 && line[take - 1] <= 0xDBFF) --take;  // never between a surrogate pair
        }
        const std::u16string piece(line.substr(0, take));
        brain.Assimilate(piece.c_str());
        line.remove_prefix(take);
    }
}

// A progress bar on a terminal for long inputs: a bar over the files' bytes,
// or a line count when standard input is among them, whose length is not known.
class Progress {
public:
    explicit Progress(std::uintmax_t total)
        : total_(total), enabled_(::isatty(STDERR_FILENO) && (total == 0 || total > (1u << 20))) {}
    void update(std::uintmax_t done, std::size_t lines) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100) || now - start_ < std::chrono::milliseconds(300)) return;
        last_ = now;
        if (total_ == 0) {
            std::fprintf(stderr, "\r%zu lines learned", lines);
        } else {
            const int width = 40;
            const int filled = static_cast<int>(width * std::min(done, total_) / total_);
            std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                         width - filled, "", static_cast<int>(100 * std::min(done, total_) / total_));
        }
        std::fflush(stderr);
        shown_ = true;
    }
    // Takes the bar off the terminal, before anything else is said.
    void clear() {
        if (shown_) std::fprintf(stderr, "\r%*s\r", 50, "");
        shown_ = false;
    }
    ~Progress() { clear(); }

private:
    std::uintmax_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Opens every input before anything is learned, so that a missing file
// costs nothing.
bool OpenInputs(const std::vector<std::string>& names, std::vector<text_input::Input>& inputs) {
    const std::vector<std::string> all = names.empty() ? std::vector<std::string>{"-"} : names;
    for (const std::string& name : all) {
        std::string problem;
        auto input = text_input::Input::Open(name, problem);
        if (!input) {
            Fail("cannot open " + (name == "-" ? std::string("standard input") : name) + ": " + problem +
                 "; nothing was learned");
            return false;
        }
        inputs.push_back(std::move(*input));
    }
    return true;
}

int Learn(const Options& options, const BrainFile& where) {
    std::vector<text_input::Input> inputs;
    if (!OpenInputs(options.arguments, inputs)) return 1;
    auto opened = OpenForWriting(where, "learn");
    if (!opened) return 1;
    Cbrain& brain = opened->brain;
    const DWORD wordsBefore = brain.nodeCount();

    std::uintmax_t total = 0;
    bool sizeKnown = true;
    for (const auto& input : inputs) {
        sizeKnown = sizeKnown && input.size().has_value();
        total += input.size().value_or(0);
    }
    Progress progress(sizeKnown ? total : 0);
    std::uintmax_t done = 0;
    std::size_t lines = 0, windows1252 = 0;
    for (auto& input : inputs) {
        std::string line;
        for (;;) {
            const auto got = input.ReadLine(line);
            if (got == text_input::Read::End) break;
            if (got == text_input::Read::Error) {
                progress.clear();
                return Fail("cannot read " + input.name() + ": " + input.problem() + "; nothing was saved");
            }
            done += line.size() + 1;
            bool legacy = false;
            LearnLine(brain, text_input::DecodeLine(line, legacy));
            windows1252 += legacy ? 1 : 0;
            ++lines;
            progress.update(done, lines);
        }
    }
    progress.clear();
    if (!Save(*opened)) return 1;
    std::string summary = "learned " + Plural(lines, "line", "lines");
    if (windows1252 > 0) summary += " (" + std::to_string(windows1252) + " read as Windows-1252)";
    summary += ": " + Plural(brain.nodeCount(), "word", "words") + " known (" +
               std::to_string(brain.nodeCount() - wordsBefore) + " new), saved to " + where.name;
    std::printf("%s\n", summary.c_str());
    return 0;
}

std::string Quoted(const std::u16string& word) { return brain_dump::JsonName(word); }

int Reply(const Options& options, const BrainFile& where) {
    if (options.arguments.size() != 1) return UsageError("reply takes exactly one TEXT");
    Cbrain brain;
    if (!LoadForReading(brain, where)) return 1;
    std::u16string input = device::utf8_to_utf16(options.arguments[0]);
    if (input.size() > 254) input.resize(254);
    char16_t reply[kReplyCapacity] = {};
    const int attempts = ChatTurnReply(brain, input.c_str(), reply);
    std::printf("%s\n", ShownText(reply).c_str());
    if (!options.explain) return 0;

    if (brain.nodeCount() == 0) {
        std::printf("the brain is empty: no reply\n");
        return 0;
    }
    std::printf("attempt %d of %d (a reply shorter than %zu characters is tried again)\n", attempts, kTurnAttempts,
                kLongEnoughReply);
    const ReplyExplanation explained = ExplainReply(brain, input.c_str(), reply);
    std::string seed = "seed " + Quoted(explained.seed) + ":";
    if (explained.seedInLine) seed += " a word of the line";
    if (explained.seedInLine && explained.seedBegins) seed += ",";
    if (explained.seedBegins) seed += " a word that has begun a sentence";
    std::printf("%s\n", seed.c_str());
    for (const WalkStep& step : explained.steps) {
        std::printf("%s, %s: took %s (link count %u of %llu)\n", Quoted(step.from).c_str(),
                    Plural(step.successors, "successor", "successors").c_str(), Quoted(step.to).c_str(), step.linkCount,
                    static_cast<unsigned long long>(step.totalCount));
    }
    const std::u16string last = explained.steps.empty() ? explained.seed : explained.steps.back().to;
    switch (explained.end) {
        case WalkEnd::EndingWord: std::printf("stopped: %s has ended a sentence\n", Quoted(last).c_str()); break;
        case WalkEnd::NoSuccessor: std::printf("stopped: %s has no successor\n", Quoted(last).c_str()); break;
        case WalkEnd::LengthLimit:
            std::printf("stopped: the next word would not fit in %zu characters\n", kReplyCapacity - 1);
            break;
        case WalkEnd::UnknownSeed:
            std::printf("stopped: the brain does not know %s, so nothing follows it\n", Quoted(last).c_str());
            break;
    }
    return 0;
}

int Stats(const Options& options, const BrainFile& where) {
    Cbrain brain;
    if (!LoadForReading(brain, where)) return 1;
    const BrainCounts counts = CountBrain(brain);
    const std::vector<DWORD> widest = WidestFanOut(brain, 10);
    const ReplyHealth health = MeasureReplyHealth(brain);
    const double share = health.turns ? static_cast<double>(health.longEnough) / health.turns : 0.0;
    const auto u = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };

    if (options.json) {
        std::string out = "{\"words\":" + std::to_string(counts.words) + ",\"links\":" + std::to_string(counts.links) +
                          ",\"learned\":" + std::to_string(counts.learned) +
                          ",\"beginnings\":" + std::to_string(counts.beginnings) +
                          ",\"endings\":" + std::to_string(counts.endings) +
                          ",\"file_bytes\":" + std::to_string(counts.fileBytes);
        char shareText[32];
        std::snprintf(shareText, sizeof shareText, "%.3f", share);
        out += ",\"health\":{\"turns\":" + std::to_string(health.turns) +
               ",\"long_enough\":" + std::to_string(health.longEnough) + ",\"long_enough_share\":" + shareText +
               ",\"median_length\":" + std::to_string(health.medianLength) + "},\"top_fan_out\":[";
        for (std::size_t i = 0; i < widest.size(); ++i) {
            const BrainNode& node = brain.nodes[widest[i]];
            out += (i ? "," : "") + std::string("{\"word\":") +
                   brain_dump::JsonName(std::u16string_view(node.name, node.nameLength - 1)) +
                   ",\"successors\":" + std::to_string(node.successorCount) + "}";
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }

    std::printf("words: %u\n", counts.words);
    std::printf("links: %llu (learned %s)\n", u(counts.links), Plural(counts.learned, "time", "times").c_str());
    std::printf("sentence beginnings: %u\n", counts.beginnings);
    std::printf("sentence endings: %u\n", counts.endings);
    std::printf("file size: %s\n", Plural(counts.fileBytes, "byte", "bytes").c_str());
    if (health.turns > 0) {
        std::printf("chat turns reaching %zu characters: %.1f%% (%u of %u, %d attempts each)\n", kLongEnoughReply,
                    100.0 * share, health.longEnough, health.turns, kTurnAttempts);
        std::printf("median reply length: %s\n", Plural(health.medianLength, "character", "characters").c_str());
    }
    if (widest.empty()) {
        std::printf("largest fan-outs: none\n");
    } else {
        std::printf("largest fan-outs:\n");
        for (DWORD k : widest)
            std::printf("  %6u  %s\n", brain.nodes[k].successorCount, ShownText(brain.nodes[k].name).c_str());
    }
    return 0;
}

int Dump(const BrainFile& where) {
    Cbrain brain;
    if (!LoadForReading(brain, where)) return 1;
    const std::string header = brain_dump::HeaderLine(brain);
    std::fwrite(header.data(), 1, header.size(), stdout);
    for (DWORD k = 0; k < brain.nodeCount(); ++k) {
        const std::string line = brain_dump::NodeLine(brain, k);
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
    }
    return 0;
}

int Import(const Options& options, const BrainFile& where) {
    if (options.arguments.size() > 1) return UsageError("import takes at most one FILE");
    const std::string name = options.arguments.empty() ? "-" : options.arguments[0];
    std::string problem;
    auto input = text_input::Input::Open(name, problem);
    if (!input) return Fail("cannot open " + name + ": " + problem + "; nothing was written");
    brain_dump::Reader reader;
    std::string line;
    for (;;) {
        const auto got = input->ReadLine(line, reader.LongestLine());
        if (got == text_input::Read::Error)
            return Fail("cannot read " + input->name() + ": " + input->problem() + "; nothing was written");
        if (got == text_input::Read::End) break;
        if ((got == text_input::Read::TooLong && !reader.RefuseLongLine()) || !reader.ReadLine(line))
            return Fail(input->name() + ", line " + std::to_string(reader.line()) + ": " + reader.reason() +
                        "; nothing was written");
    }
    if (!reader.Finish())
        return Fail(input->name() + ", line " + std::to_string(reader.line()) + ": " + reader.reason() +
                    "; nothing was written");

    auto opened = OpenForWriting(where, "import");
    if (!opened) return 1;
    if (!BrainEditor::Build(opened->brain, reader.header().reserved, reader.records()))
        return Fail("out of memory building the brain; nothing was written");
    std::u16string standardTag(kBrainTag, kBrainTag + 15);
    if (reader.header().tag != standardTag || reader.header().version != kBrainVersion) {
        std::fprintf(stderr, "varn-brain: warning: the header's tag and version are written as \"%s\" and %u, as every brain file has them\n",
                     kBrainTag, kBrainVersion);
    }
    if (!Save(*opened)) return 1;
    const BrainCounts counts = CountBrain(opened->brain);
    std::printf("imported %s and %s into %s\n", Plural(counts.words, "word", "words").c_str(),
                Plural(counts.links, "link", "links").c_str(), where.name.c_str());
    return 0;
}

int Forget(const Options& options, const BrainFile& where) {
    if (options.arguments.empty()) return UsageError("forget needs at least one WORD");
    auto opened = OpenForWriting(where, "forget", Missing::Refused);
    if (!opened) return 1;
    std::vector<std::u16string> words, unknown;
    for (const std::string& word : options.arguments) words.push_back(device::utf8_to_utf16(word));
    const auto removed = BrainEditor::Forget(opened->brain, words, unknown);
    if (!removed) return Fail("out of memory while forgetting; nothing was saved");
    for (const std::u16string& word : unknown)
        std::fprintf(stderr, "varn-brain: warning: the brain does not know %s\n", Quoted(word).c_str());
    if (removed->words == 0) return Fail("nothing was forgotten; " + where.name + " is unchanged");
    if (!Save(*opened)) return 1;
    std::printf("forgot %s and %s\n", Plural(removed->words, "word", "words").c_str(),
                Plural(removed->links, "link", "links").c_str());
    return 0;
}

std::string SizeLine(const Cbrain& brain) {
    const BrainCounts counts = CountBrain(brain);
    return Plural(counts.words, "word", "words") + ", " + Plural(counts.links, "link", "links") + ", " +
           Plural(counts.fileBytes, "byte", "bytes");
}

int Prune(const Options& options, const BrainFile& where) {
    if (!options.arguments.empty()) return UsageError("prune takes no arguments");
    if (!options.minCount && !options.maxWords) return UsageError("prune needs --min-count N or --max-words N");
    auto opened = OpenForWriting(where, "prune", Missing::Refused);
    if (!opened) return 1;
    const std::string before = SizeLine(opened->brain);
    if (options.minCount && !BrainEditor::DropWeakLinks(opened->brain, *options.minCount))
        return Fail("out of memory while pruning; nothing was saved");
    if (options.maxWords && !BrainEditor::KeepBusiestWords(opened->brain, *options.maxWords))
        return Fail("out of memory while pruning; nothing was saved");
    if (!Save(*opened)) return 1;
    std::printf("before: %s\nafter:  %s\n", before.c_str(), SizeLine(opened->brain).c_str());
    return 0;
}

int Merge(const Options& options, const BrainFile& where) {
    if (options.arguments.empty()) return UsageError("merge needs at least one OTHER.dat");
    // Every other brain is read before this one is touched.
    std::vector<std::unique_ptr<Cbrain>> others;
    for (const std::string& name : options.arguments) {
        const BrainFile other{BrainLocation::At(name), name};
        // Itself, under any name (a link, another path to the same file):
        // every count would be doubled.
        std::error_code error;
        for (const std::string& mine : {where.where.readFrom, where.where.writeTo}) {
            if (std::filesystem::equivalent(other.where.readFrom, mine, error))
                return Fail(name + " is the brain being merged into (" + where.name + "); nothing was merged");
        }
        others.push_back(std::make_unique<Cbrain>());
        if (!LoadForReading(*others.back(), other, "; nothing was merged")) return 1;
    }
    auto opened = OpenForWriting(where, "merge");
    if (!opened) return 1;
    const BrainCounts before = CountBrain(opened->brain);
    for (const auto& other : others)
        if (!BrainEditor::Merge(opened->brain, *other)) return Fail("out of memory while merging; nothing was saved");
    if (!Save(*opened)) return 1;
    const BrainCounts after = CountBrain(opened->brain);
    std::printf("merged %s: %s known (%u new), %s (%llu new), saved to %s\n",
                Plural(others.size(), "brain", "brains").c_str(), Plural(after.words, "word", "words").c_str(),
                after.words - before.words, Plural(after.links, "link", "links").c_str(),
                static_cast<unsigned long long>(after.links - before.links), where.name.c_str());
    return 0;
}

int Check(const BrainFile& where) {
    std::string problem;
    BrainJournal::Contents journal;
    const bool sound = BrainStore::OpenForReading(where.where)->Check(problem, journal);
    if (!sound) std::fprintf(stderr, "%s: %s\n", where.name.c_str(), problem.c_str());
    // The journal beside the brain: how many lines, and whether the next load learns them.
    if (journal.exists && journal.readable) {
        const std::string name = BrainJournal::PathFor(where.where.writeTo);
        if (journal.applies) {
            std::printf("journal %s: %s learned since the last save, replayed at the next load%s\n", name.c_str(),
                        Plural(journal.lines, "line", "lines").c_str(),
                        journal.cutShort ? " (a last line cut short by a crash is left out)" : "");
        } else {
            std::printf("journal %s: does not apply, %s; the next writer starts it afresh\n", name.c_str(),
                        journal.problem.c_str());
        }
    }
    return sound ? 0 : 1;
}

// N for --min-count and --max-words: a whole number that fits the brain.
std::optional<DWORD> Count(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const unsigned long long n = std::stoull(text);
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(n);
}

// Parses the command line into `options`; returns 0 to go on, or the exit
// code (2 for a usage error, 0 after --help or --version).
std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
    bool onlyArguments = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyArguments || arg == "-" || arg.empty() || arg[0] != '-') {
            if (options.command.empty()) options.command = arg;
            else options.arguments.push_back(arg);
            continue;
        }
        // An option with a value: "--name VALUE", "--name=VALUE", or "-xVALUE" for a short one.
        const auto value = [&](const std::string& longName, const char* shortName,
                               std::string& out) -> std::optional<bool> {
            if (arg == longName || (shortName && arg == shortName)) {
                if (i + 1 >= argc) return std::nullopt;
                out = argv[++i];
                return true;
            }
            if (arg.rfind(longName + "=", 0) == 0) {
                out = arg.substr(longName.size() + 1);
                return true;
            }
            if (shortName && arg.size() > 2 && arg.rfind(shortName, 0) == 0) {
                out = arg.substr(2);
                return true;
            }
            return false;
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            std::printf("varn-brain %s\n", VARN_VERSION);
            return 0;
        }
        if (arg == "--") {
            onlyArguments = true;
            continue;
        }
        if (const auto got = value("--brain", "-b", text); !got || *got) {
            if (!got) return UsageError("--brain needs a FILE");
            if (text.empty()) return UsageError("--brain needs a FILE, not an empty name");
            options.brain = text;
            continue;
        }
        bool isCount = false;
        for (const char* name : {"--min-count", "--max-words"}) {
            const auto got = value(name, nullptr, text);
            if (got && !*got) continue;
            isCount = true;
            if (options.command != "prune") return UsageError(std::string(name) + " belongs to prune");
            if (!got) return UsageError(std::string(name) + " needs a number N");
            const auto n = Count(text);
            if (!n) return UsageError(std::string(name) + " needs a whole number from 0 to 4294967295, not '" + text + "'");
            (std::string(name) == "--min-count" ? options.minCount : options.maxWords) = *n;
            break;
        }
        if (isCount) continue;
        if (arg == "--explain" && options.command == "reply") {
            options.explain = true;
            continue;
        }
        if (arg == "--json" && options.command == "stats") {
            options.json = true;
            continue;
        }
        // Any other dash word is the text to answer for reply (an option only
        // when no command takes it).
        if (options.command == "reply") {
            options.arguments.push_back(arg);
            continue;
        }
        return UsageError("unknown option " + arg);
    }
    if (options.command.empty()) return UsageError("no command given");
    return std::nullopt;
}

int Run(const Options& options) {
    BrainFile where;
    if (options.brain) {
        where.where = BrainLocation::At(*options.brain);
        where.name = *options.brain;
    } else {
        ComputeProgramDir();
        where.where = BrainLocation::OnDevice(MakePath(ProgramDir, u"", u"brain.dat"));
        where.name = where.where.readFrom;
    }
    const std::string& command = options.command;
    if (command == "learn") return Learn(options, where);
    if (command == "reply") return Reply(options, where);
    if (command == "import") return Import(options, where);
    if (command == "forget") return Forget(options, where);
    if (command == "prune") return Prune(options, where);
    if (command == "merge") return Merge(options, where);
    if (command != "stats" && command != "dump" && command != "check") return UsageError("unknown command " + command);
    if (!options.arguments.empty()) return UsageError(command + " takes no arguments");
    if (command == "stats") return Stats(options, where);
    if (command == "dump") return Dump(where);
    return Check(where);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto done = ParseArguments(argc, argv, options)) return *done;
    int code = 1;
    try {
        code = Run(options);
    } catch (const std::exception& failure) {
        code = Fail(failure.what());
    }
    // Output that could not be written is a failure like any other.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "varn-brain: cannot write the output: %s\n", std::strerror(error ? error : EIO));
        return 1;
    }
    return code;
}
