// varn-brain's commands: learn, reply, stats, dump, import, forget, prune,
// merge and check, each on a brain opened through brain_opening.cpp.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/core/crt.h"
#include "device/core/utf.h"
#include "engine/brain_edit.h"
#include "engine/brain_journal.h"
#include "engine/brain_report.h"
#include "engine/chat_turn.h"
#include "tools/brain_dump.h"
#include "tools/brain_tool.h"
#include "tools/text_input.h"

namespace brain_tool {

namespace {

// Longer lines are learned in pieces that end at a word boundary, so that no
// word is cut and every piece fits a line of the chat.
void LearnLine(Cbrain& brain, const std::u16string& text) {
    // An empty text fails this test and then skips the loop as well, so nothing is learned from
    // it.
    if (!text.empty() && text.size() <= kLongestLine) {  // the common case: learned as it is, no copy
        brain.Assimilate(text.c_str());
        return;
    }
    std::u16string_view line(text);
    while (!line.empty()) {
        // Each round takes one piece off the front. With a limit of 10, "hello wonderful day"
        // would be cut inside "wonderful", between d and e; stepping back to 6 gives "hello " and
        // leaves "wonderful day" for the next round. Reading line[take] is in range because the
        // line is longer than take there.
        std::size_t take = line.size();
        if (take > kLongestLine) {
            take = kLongestLine;
            while (take > 0 && _isctype(line[take], _ALPHA) && _isctype(line[take - 1], _ALPHA)) --take;
            if (take == 0) take = kLongestLine;  // one word longer than a line: cut it
            // The range is that of high surrogates, the first half of a pair; stepping back one
            // leaves both halves to the next piece.
            if (line[take - 1] >= 0xD800 && line[take - 1] <= 0xDBFF) --take;  // never between a surrogate pair
        }
        // Assimilate takes a terminated string, and a view into the middle of the line has no
        // terminator of its own, hence the copy.
        const std::u16string piece(line.substr(0, take));
        brain.Assimilate(piece.c_str());
        line.remove_prefix(take);
    }
}

// A progress bar on a terminal for long inputs: a bar over the files' bytes,
// or a line count when standard input is among them, whose length is not known.
class Progress {
public:
    // A total of 0 stands for an unknown length and selects the line count. Otherwise the bar
    // needs more than 1 MiB of input, and in both cases standard error must be a terminal, so
    // redirected output stays free of it.
    explicit Progress(std::uintmax_t total)
        : total_(total), enabled_(::isatty(STDERR_FILENO) && (total == 0 || total > (1u << 20))) {}
    void update(std::uintmax_t done, std::size_t lines) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // Draws at most ten times a second, and not at all in the first 300 milliseconds, so a
        // short run shows nothing.
        if (now - last_ < std::chrono::milliseconds(100) || now - start_ < std::chrono::milliseconds(300)) return;
        last_ = now;
        if (total_ == 0) {
            std::fprintf(stderr, "\r%zu lines learned", lines);
        } else {
            const int width = 40;
            // done can pass total_, as the caller adds a byte for a line end even when the last
            // line has none; min keeps the bar at 100%. At a quarter of the bytes filled is 10,
            // giving ten marks and 30 blanks. total_ is not 0 in this branch, so the division
            // holds.
            const int filled = static_cast<int>(width * std::min(done, total_) / total_);
            std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                         width - filled, "", static_cast<int>(100 * std::min(done, total_) / total_));
        }
        std::fflush(stderr);
        shown_ = true;
    }
    // Takes the bar off the terminal, before anything else is said.
    void clear() {
        // The bar takes 47 columns: 40 marks, two brackets, a space and four for the percentage.
        // Fifty blanks cover it, and the final return puts the next message at the start of the
        // line.
        if (shown_) std::fprintf(stderr, "\r%*s\r", 50, "");
        shown_ = false;
    }
    // Covers the paths that return without calling clear; after an earlier clear it writes
    // nothing.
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
    // No names means standard input, written as "-".
    const std::vector<std::string> all = names.empty() ? std::vector<std::string>{"-"} : names;
    for (const std::string& name : all) {
        std::string problem;
        auto input = text_input::Input::Open(name, problem);
        if (!input) {
            Fail("cannot open " + (name == "-" ? std::string("standard input") : name) + ": " + problem +
                 "; nothing was learned");
            return false;
        }
        // Inputs keep the order of the names, which is also the order they are learned in.
        inputs.push_back(std::move(*input));
    }
    return true;
}

}  // namespace

// All learning happens on the brain in memory and a single Save at the end writes it. A read error
// in any input returns before that Save, so lines already learned from earlier inputs are dropped
// too.
int Learn(const Options& options, const BrainFile& where) {
    std::vector<text_input::Input> inputs;
    if (!OpenInputs(options.arguments, inputs)) return 1;
    auto opened = OpenForWriting(where, "learn");
    if (!opened) return 1;
    Cbrain& brain = opened->brain;
    // Taken before the first line is learned; the summary subtracts it to get the number of new
    // words.
    const DWORD wordsBefore = brain.nodeCount();

    std::uintmax_t total = 0;
    bool sizeKnown = true;
    for (const auto& input : inputs) {
        // One input without a size makes the sum useless as a total, so Progress then gets 0 and
        // counts lines. value_or(0) only keeps the addition going.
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
            // The added byte stands for the line end, which is not part of line.
            done += line.size() + 1;
            bool legacy = false;
            // legacy is reset for each line, so the summary counts the lines read as Windows-1252,
            // not the files.
            LearnLine(brain, text_input::DecodeLine(line, legacy));
            windows1252 += legacy ? 1 : 0;
            ++lines;
            progress.update(done, lines);
        }
    }
    // Cleared before Save, so that whatever is printed next doesn't land on the bar's line.
    progress.clear();
    if (!Save(*opened)) return 1;
    std::string summary = "learned " + Plural(lines, "line", "lines");
    if (windows1252 > 0) summary += " (" + std::to_string(windows1252) + " read as Windows-1252)";
    summary += ": " + Plural(brain.nodeCount(), "word", "words") + " known (" +
               std::to_string(brain.nodeCount() - wordsBefore) + " new), saved to " + where.name;
    std::printf("%s\n", summary.c_str());
    return 0;
}

namespace {

// Uses the same JSON form of a word as the output of stats, quotes included.
std::string Quoted(const std::u16string& word) { return brain_dump::JsonName(word); }

}  // namespace

// Prints the reply first and, with the explain option, the path that led to it. The explanation is
// worked out from the finished reply, so it describes the text just printed and not a second,
// different walk.
int Reply(const Options& options, const BrainFile& where) {
    if (options.arguments.size() != 1) return UsageError("reply takes exactly one TEXT");
    Cbrain brain;
    if (!LoadForReading(brain, where)) return 1;
    std::u16string input = device::utf8_to_utf16(options.arguments[0]);
    // A longer line is cut to the limit here, not split into pieces as learning does.
    if (input.size() > kLongestLine) input.resize(kLongestLine);
    char16_t reply[kLineCapacity] = {};
    const int attempts = ChatTurnReply(brain, input.c_str(), reply);
    std::printf("%s\n", ShownText(reply).c_str());
    if (!options.explain) return 0;

    // Without words there is no seed and no step to explain, so this ends before ExplainReply.
    if (brain.nodeCount() == 0) {
        std::printf("the brain is empty: no reply\n");
        return 0;
    }
    std::printf("attempt %d of %d (a reply shorter than %zu characters is tried again)\n", attempts, kTurnAttempts,
                kLongEnoughReply);
    const ReplyExplanation explained = ExplainReply(brain, input.c_str(), reply);
    std::string seed = "seed " + Quoted(explained.seed) + ":";
    // The two facts are independent: both give "a word of the line, a word that has begun a
    // sentence", and with neither the line ends at the colon.
    if (explained.seedInLine) seed += " a word of the line";
    if (explained.seedInLine && explained.seedBegins) seed += ",";
    if (explained.seedBegins) seed += " a word that has begun a sentence";
    std::printf("%s\n", seed.c_str());
    for (const WalkStep& step : explained.steps) {
        std::printf("%s, %s: took %s (link count %u of %llu)\n", Quoted(step.from).c_str(),
                    Plural(step.successors, "successor", "successors").c_str(), Quoted(step.to).c_str(), step.linkCount,
                    static_cast<unsigned long long>(step.totalCount));
    }
    // With no steps the reply never got past its seed, so the seed is the word the walk stopped
    // at.
    const std::u16string last = explained.steps.empty() ? explained.seed : explained.steps.back().to;
    switch (explained.end) {
        case WalkEnd::EndingWord: std::printf("stopped: %s has ended a sentence\n", Quoted(last).c_str()); break;
        case WalkEnd::NoSuccessor: std::printf("stopped: %s has no successor\n", Quoted(last).c_str()); break;
        case WalkEnd::LengthLimit:
            std::printf("stopped: the next word would not fit in %zu characters\n", kLongestLine);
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
    // A brain that yields no turns would divide by zero; its share is reported as 0.
    const double share = health.turns ? static_cast<double>(health.longEnough) / health.turns : 0.0;
    // std::uint64_t is unsigned long on some platforms and unsigned long long on others, so values
    // are converted to match %llu.
    const auto u = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };

    if (options.json) {
        std::string out = "{\"words\":" + std::to_string(counts.words) + ",\"links\":" + std::to_string(counts.links) +
                          ",\"learned\":" + std::to_string(counts.learned) +
                          ",\"beginnings\":" + std::to_string(counts.beginnings) +
                          ",\"endings\":" + std::to_string(counts.endings) +
                          ",\"file_bytes\":" + std::to_string(counts.fileBytes);
        char shareText[32];
        // Three decimals are enough for a share: 2 of 3 turns gives 0.667, where std::to_string
        // would print six.
        std::snprintf(shareText, sizeof shareText, "%.3f", share);
        out += ",\"health\":{\"turns\":" + std::to_string(health.turns) +
               ",\"long_enough\":" + std::to_string(health.longEnough) + ",\"long_enough_share\":" + shareText +
               ",\"median_length\":" + std::to_string(health.medianLength) + "},\"top_fan_out\":[";
        for (std::size_t i = 0; i < widest.size(); ++i) {
            const BrainNode& node = brain.nodes[widest[i]];
            // nameLength counts the terminator, so a five-letter word has 6 and the view must stop
            // one short. The comma goes before every entry but the first.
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
    // With no turns measured, both lines about replies are left out instead of showing zeros; the
    // JSON form keeps its fields.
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
    // Lines are made and written one at a time in node order, so the dump is never held whole in
    // memory. A short write, as on a full disk, ends the loop.
    for (DWORD k = 0; k < brain.nodeCount(); ++k) {
        const std::string line = brain_dump::NodeLine(brain, k);
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
    }
    return 0;
}

// Reads and checks the whole input before the brain is opened for writing, so a bad line anywhere
// in it leaves the brain as it was. Only then is the new content built and saved.
int Import(const Options& options, const BrainFile& where) {
    if (options.arguments.size() > 1) return UsageError("import takes at most one FILE");
    const std::string name = options.arguments.empty() ? "-" : options.arguments[0];
    std::string problem;
    auto input = text_input::Input::Open(name, problem);
    if (!input) return Fail("cannot open " + name + ": " + problem + "; nothing was written");
    brain_dump::Reader reader;
    std::string line;
    for (;;) {
        // The longest allowed length is asked for again before each line, since it is the reader's
        // to decide and may change as it reads.
        const auto got = input->ReadLine(line, reader.LongestLine());
        if (got == text_input::Read::Error)
            return Fail("cannot read " + input->name() + ": " + input->problem() + "; nothing was written");
        if (got == text_input::Read::End) break;
        // The order matters: an overlong line goes first to RefuseLongLine, and only if that
        // returns true is it passed to ReadLine like the others. A false from either ends the
        // import with the reader's reason.
        if ((got == text_input::Read::TooLong && !reader.RefuseLongLine()) || !reader.ReadLine(line))
            return Fail(input->name() + ", line " + std::to_string(reader.line()) + ": " + reader.reason() +
                        "; nothing was written");
    }
    // Every line can be valid on its own and the dump still be unfinished, so the reader has a
    // last say once the input ends.
    if (!reader.Finish())
        return Fail(input->name() + ", line " + std::to_string(reader.line()) + ": " + reader.reason() +
                    "; nothing was written");

    auto opened = OpenForWriting(where, "import");
    if (!opened) return 1;
    if (!BrainEditor::Build(opened->brain, reader.header().reserved, reader.records()))
        return Fail("out of memory building the brain; nothing was written");
    // Widens 15 characters of the tag one by one, so it can be compared with the header's UTF-16
    // tag.
    std::u16string standardTag(kBrainTag, kBrainTag + 15);
    // A different tag or version only earns a warning, because the saved file gets the standard
    // ones whatever the dump said.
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
    // Missing::Refused makes an absent brain an error, as there would be nothing in it to forget.
    auto opened = OpenForWriting(where, "forget", Missing::Refused);
    if (!opened) return 1;
    std::vector<std::u16string> words, unknown;
    for (const std::string& word : options.arguments) words.push_back(device::utf8_to_utf16(word));
    // An empty result means memory ran out. Words the brain lacks are collected in unknown and
    // only warned about, so one misspelled word doesn't stop the others from being forgotten.
    const auto removed = BrainEditor::Forget(opened->brain, words, unknown);
    if (!removed) return Fail("out of memory while forgetting; nothing was saved");
    for (const std::u16string& word : unknown)
        std::fprintf(stderr, "varn-brain: warning: the brain does not know %s\n", Quoted(word).c_str());
    // Reached with 0 when none of the words was known; returning here avoids a Save that would
    // change nothing.
    if (removed->words == 0) return Fail("nothing was forgotten; " + where.name + " is unchanged");
    if (!Save(*opened)) return 1;
    std::printf("forgot %s and %s\n", Plural(removed->words, "word", "words").c_str(),
                Plural(removed->links, "link", "links").c_str());
    return 0;
}

namespace {

std::string SizeLine(const Cbrain& brain) {
    const BrainCounts counts = CountBrain(brain);
    return Plural(counts.words, "word", "words") + ", " + Plural(counts.links, "link", "links") + ", " +
           Plural(counts.fileBytes, "byte", "bytes");
}

}  // namespace

int Prune(const Options& options, const BrainFile& where) {
    if (!options.arguments.empty()) return UsageError("prune takes no arguments");
    // Either option will do and both may be given. The test is for presence, so the values
    // themselves are not judged here.
    if (!options.minCount && !options.maxWords) return UsageError("prune needs --min-count N or --max-words N");
    auto opened = OpenForWriting(where, "prune", Missing::Refused);
    if (!opened) return 1;
    // The edits below change the brain in place, so its old size has to be put into text now.
    const std::string before = SizeLine(opened->brain);
    // Weak links go first, so the choice of the busiest words is made on the links that remain.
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
        // The brain may be read from one path and written to another, so the other file is
        // compared with both. The error_code form returns false for a path that doesn't exist
        // instead of throwing; a missing other brain is then left to LoadForReading.
        for (const std::string& mine : {where.where.readFrom, where.where.writeTo}) {
            if (std::filesystem::equivalent(other.where.readFrom, mine, error))
                return Fail(name + " is the brain being merged into (" + where.name + "); nothing was merged");
        }
        // Held by pointer, so a growing vector moves pointers and never a Cbrain.
        others.push_back(std::make_unique<Cbrain>());
        if (!LoadForReading(*others.back(), other, "; nothing was merged")) return 1;
    }
    auto opened = OpenForWriting(where, "merge");
    if (!opened) return 1;
    // Counted before the first merge; the summary's new words and links are differences from it.
    const BrainCounts before = CountBrain(opened->brain);
    for (const auto& other : others)
        if (!BrainEditor::Merge(opened->brain, *other)) return Fail("out of memory while merging; nothing was saved");
    // One Save after all merges: if memory runs out on the second brain, the first one's words
    // aren't saved either.
    if (!Save(*opened)) return 1;
    const BrainCounts after = CountBrain(opened->brain);
    std::printf("merged %s: %s known (%u new), %s (%llu new), saved to %s\n",
                Plural(others.size(), "brain", "brains").c_str(), Plural(after.words, "word", "words").c_str(),
                after.words - before.words, Plural(after.links, "link", "links").c_str(),
                static_cast<unsigned long long>(after.links - before.links), where.name.c_str());
    return 0;
}

// The exit status depends on the brain alone. A journal that doesn't apply is reported on standard
// output, but doesn't turn a sound brain into a failure.
int Check(const BrainFile& where) {
    std::string problem;
    BrainJournal::Contents journal;
    // Fills two things at once: problem, printed when the brain isn't sound, and journal, used
    // below in either case.
    const bool sound = BrainStore::OpenForReading(where.where)->Check(problem, journal);
    if (!sound) std::fprintf(stderr, "%s: %s\n", where.name.c_str(), problem.c_str());
    // The journal beside the brain: how many lines, and whether the next load learns them.
    if (journal.exists && journal.readable) {
        // The journal belongs to the path the brain is written to, which need not be the one it
        // was read from.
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


}  // namespace brain_tool
