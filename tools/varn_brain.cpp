// varn-brain: the brain file's command-line companion. Learns text into a
// brain, answers a line from it, and shows or checks what a brain file holds.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "device/core/crt.h"
#include "device/core/files.h"
#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/brain_file_write.h"
#include "engine/brain_journal.h"
#include "engine/brain_paths.h"
#include "texts/program_paths.h"
#include "tools/cli_common.h"

namespace {

constexpr const char* kUsage =
    "Usage: varn-brain COMMAND [--brain FILE] [ARGUMENTS]\n"
    "\n"
    "Works on the chatterbot's brain file, by default brain.dat beside the program.\n"
    "\n"
    "Commands:\n"
    "  learn [TEXT-FILE ...]  learn every line of the UTF-8 files (standard input when\n"
    "                         none), then save the brain\n"
    "  reply TEXT             answer TEXT as the chatterbot would, without learning it\n"
    "  stats                  words, links, sentence beginnings and endings, largest fan-out\n"
    "  dump                   one JSON object per word, in index order\n"
    "  check                  exit 0 when the file is sound, 1 with the reason when damaged\n"
    "\n"
    "Options:\n"
    "  --brain FILE           the brain file to use\n"
    "  -h, --help             show this help\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "varn-brain: %s\nTry 'varn-brain --help'.\n", message.c_str());
    return 2;
}

struct Options {
    std::string command;
    std::optional<std::string> brain;
    std::vector<std::string> arguments;
};

// Longer lines are learned in pieces that end at a word boundary, so that no
// word is cut and every piece fits a line of the chat.
void LearnLine(Cbrain& brain, const std::u16string& text, std::size_t& pieces) {
    constexpr std::size_t kMax = 254;
    if (!text.empty() && text.size() <= kMax) {  // the common case: learned as it is, no copy
        brain.Assimilate(text.c_str());
        ++pieces;
        return;
    }
    std::u16string_view line(text);
    while (!line.empty()) {
        std::size_t take = line.size();
        if (take > kMax) {
            take = kMax;
            while (take > 0 && _isctype(line[take], _ALPHA) && _isctype(line[take - 1], _ALPHA)) --take;
            if (take == 0) take = kMax;  // one word longer than a line: cut it
        }
        const std::u16string piece(line.substr(0, take));
        brain.Assimilate(piece.c_str());
        ++pieces;
        line.remove_prefix(take);
    }
}

// A progress bar on a terminal for long inputs: a bar over the files' bytes,
// or a line count for standard input, whose length is not known.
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
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r%*s\r", 50, "");
    }

private:
    std::uintmax_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

int Learn(const Options& options, const std::u16string& brainPath, const std::string& brainName) {
    std::optional<BrainFileLock> lock;
    if (!cli::LockBrainOrSay(brainPath, "varn-brain learn", lock)) return 1;
    Cbrain brain;
    if (lock) brain_files::RemoveLeftovers(brain_paths::RealWritePath(brainPath.c_str()));
    brain.LoadBrainFromFile(brainPath.c_str());
    if (brain.LastLoadOutcome() == BrainLoadOutcome::Unreadable) {
        std::fprintf(stderr, "varn-brain: %s %s; nothing was learned or saved\n", brainName.c_str(),
                     brain.LastLoadProblem().c_str());
        return 1;
    }
    if (brain.LastLoadOutcome() == BrainLoadOutcome::Salvaged) {
        std::fprintf(stderr, "varn-brain: %s is damaged (%s); learning on top of its sound part, the original is kept as %s\n",
                     brainName.c_str(), brain.LastLoadProblem().c_str(), brain.LastDamagedCopy().c_str());
    }
    // What a chat learned after its last save comes first, as it did there.
    BrainJournal::Replay(brainPath.c_str(), brain);
    const DWORD wordsBefore = brain.nodeCount();

    std::vector<std::string> files = options.arguments;
    std::uintmax_t total = 0;
    for (const std::string& f : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(f, error);
        if (error) {
            std::fprintf(stderr, "varn-brain: cannot read %s: %s\n", f.c_str(), error.message().c_str());
            return 1;
        }
        total += size;
    }
    Progress progress(total);
    std::uintmax_t done = 0;
    std::size_t lines = 0, pieces = 0;
    auto learnStream = [&](std::istream& in) {
        std::string line;
        while (std::getline(in, line)) {
            done += line.size() + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            LearnLine(brain, device::utf8_to_utf16(line), pieces);
            ++lines;
            progress.update(done, lines);
        }
    };
    if (files.empty()) {
        learnStream(std::cin);
    } else {
        for (const std::string& f : files) {
            std::ifstream in(f, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "varn-brain: cannot open %s\n", f.c_str());
                return 1;
            }
            learnStream(in);
        }
    }
    if (brain.SaveBrainToFile(brainPath.c_str()) == 0) {
        std::fprintf(stderr, "varn-brain: could not save the brain: %s; the file on disk is unchanged\n",
                     brain.LastSaveProblem().c_str());
        return 1;
    }
    // The saved brain holds the journal's lines: a fresh journal for it.
    BrainJournal journal;
    std::string journalProblem;
    if (!journal.Open(brainPath.c_str(), brain.FileIdentity(), journalProblem))
        std::fprintf(stderr, "varn-brain: warning: the journal %s\n", journalProblem.c_str());
    std::printf("learned %zu lines: %u words known (%u new), saved to %s\n", lines, brain.nodeCount(),
                brain.nodeCount() - wordsBefore, brainName.c_str());
    return 0;
}

bool LoadForReading(Cbrain& brain, const std::u16string& brainPath, const std::string& brainName) {
    if (!std::filesystem::exists(device::host_path(brainPath.c_str()))) {
        // A chat that never saved may still have left its lines in a journal.
        if (BrainJournal::Replay(brainPath.c_str(), brain).lines > 0) return true;
        std::fprintf(stderr, "varn-brain: no brain file at %s\n", brainName.c_str());
        return false;
    }
    std::string problem;
    if (!Cbrain::CheckBrainFile(brainPath.c_str(), problem)) {
        std::fprintf(stderr, "varn-brain: %s is damaged: %s\n", brainName.c_str(), problem.c_str());
        return false;
    }
    if (brain.LoadBrainFromFile(brainPath.c_str()) != 1) return false;
    BrainJournal::Replay(brainPath.c_str(), brain);
    return true;
}

int Reply(const Options& options, const std::u16string& brainPath, const std::string& brainName) {
    if (options.arguments.size() != 1) return UsageError("reply takes exactly one TEXT");
    Cbrain brain;
    if (!LoadForReading(brain, brainPath, brainName)) return 1;
    std::u16string input = device::utf8_to_utf16(options.arguments[0]);
    if (input.size() > 254) input.resize(254);
    char16_t reply[kReplyCapacity] = {};
    for (int attempt = 0; attempt < 50; ++attempt) {
        brain.GenerateReply(input.c_str(), reply);
        if (std::char_traits<char16_t>::length(reply) >= 20) break;
    }
    std::printf("%s\n", device::utf16_to_utf8(reply).c_str());
    return 0;
}

int Stats(const std::u16string& brainPath, const std::string& brainName) {
    Cbrain brain;
    if (!LoadForReading(brain, brainPath, brainName)) return 1;
    std::uint64_t links = 0, occurrences = 0, begins = 0, ends = 0;
    DWORD widest = 0;
    for (DWORD k = 0; k < brain.nodeCount(); ++k) {
        const BrainNode& node = brain.nodes[k];
        links += node.successorCount;
        for (DWORD j = 0; j < node.successorCount; ++j) occurrences += node.linkCounts[j];
        begins += node.beginsSentence ? 1 : 0;
        ends += node.endsSentence ? 1 : 0;
        if (node.successorCount > brain.nodes[widest].successorCount) widest = k;
    }
    std::printf("words: %u\n", brain.nodeCount());
    std::printf("links: %llu (learned %llu times)\n", static_cast<unsigned long long>(links),
                static_cast<unsigned long long>(occurrences));
    std::printf("sentence beginnings: %llu\n", static_cast<unsigned long long>(begins));
    std::printf("sentence endings: %llu\n", static_cast<unsigned long long>(ends));
    if (brain.nodeCount() > 0) {
        std::printf("largest fan-out: %u (\"%s\")\n", brain.nodes[widest].successorCount,
                    device::utf16_to_utf8(brain.nodes[widest].name).c_str());
    } else {
        std::printf("largest fan-out: 0\n");
    }
    return 0;
}

int Dump(const std::u16string& brainPath, const std::string& brainName) {
    Cbrain brain;
    if (!LoadForReading(brain, brainPath, brainName)) return 1;
    std::string out;
    for (DWORD k = 0; k < brain.nodeCount(); ++k) {
        const BrainNode& node = brain.nodes[k];
        out = "{\"index\":" + std::to_string(k) + ",\"word\":" + cli::JsonString(device::utf16_to_utf8(node.name)) +
              ",\"begins\":" + (node.beginsSentence ? "true" : "false") +
              ",\"ends\":" + (node.endsSentence ? "true" : "false") + ",\"successors\":[";
        for (DWORD j = 0; j < node.successorCount; ++j) {
            out += (j ? ",[" : "[") + std::to_string(node.successors[j]) + "," + std::to_string(node.linkCounts[j]) + "]";
        }
        out += "]}\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The journal beside a brain: how many lines, and whether the next load
// learns them.
void ReportJournal(const std::u16string& brainPath, const BrainFileIdentity& identity) {
    const BrainJournal::Contents journal = BrainJournal::Read(brainPath.c_str(), identity);
    if (!journal.exists) return;
    const std::string name = BrainJournal::PathFor(brainPath.c_str());
    if (journal.applies) {
        std::printf("journal %s: %zu line%s learned since the last save, replayed at the next load%s\n", name.c_str(),
                    journal.lines, journal.lines == 1 ? "" : "s",
                    journal.cutShort ? " (a last line cut short by a crash is left out)" : "");
    } else {
        std::printf("journal %s: does not apply, %s; the next writer starts it afresh\n", name.c_str(),
                    journal.problem.c_str());
    }
}

int Check(const std::u16string& brainPath, const std::string& brainName) {
    std::string problem;
    BrainFileIdentity identity;
    const bool sound = Cbrain::CheckBrainFile(brainPath.c_str(), problem, &identity);
    if (!sound) std::fprintf(stderr, "%s: %s\n", brainName.c_str(), problem.c_str());
    ReportJournal(brainPath, identity);
    return sound ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--brain") {
            if (i + 1 >= argc) return UsageError("--brain needs a FILE");
            options.brain = argv[++i];
        } else if (arg.rfind("--brain=", 0) == 0) {
            options.brain = arg.substr(8);
        } else if (arg == "--") {
            for (++i; i < argc; ++i) options.arguments.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-' && options.command != "reply") {
            return UsageError("unknown option " + arg);
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.arguments.push_back(arg);
        }
    }
    if (options.command.empty()) return UsageError("no command given");

    std::u16string brainPath;
    std::string brainName;
    if (options.brain) {
        brainPath = cli::DevicePathOf(*options.brain);
        brainName = *options.brain;
    } else {
        ComputeProgramDir();
        brainPath = MakePath(ProgramDir, u"", u"brain.dat");
        brainName = device::host_path(brainPath.c_str());
    }

    if (options.command == "learn") return Learn(options, brainPath, brainName);
    if (!options.arguments.empty() && options.command != "reply")
        return UsageError(options.command + " takes no arguments");
    if (options.command == "reply") return Reply(options, brainPath, brainName);
    if (options.command == "stats") return Stats(brainPath, brainName);
    if (options.command == "dump") return Dump(brainPath, brainName);
    if (options.command == "check") return Check(brainPath, brainName);
    return UsageError("unknown command " + options.command);
}
