// What keeping every learned line costs: the journal's append and sync of
// one chat turn, and the background save of the brain of a million-word
// text: the pause (the copy made under the brain's lock, the only time a
// turn can wait on it) and the write that follows without the lock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/brain_journal.h"
#include "engine/tests/sample_text.h"

namespace {

namespace fs = std::filesystem;

Cbrain& MillionWordBrain() {
    static Cbrain* brain = [] {
        auto* b = new Cbrain;
        for (const std::string& line : brain_test::SampleLines(brain_test::kSampleWords))
            b->Assimilate(device::utf8_to_utf16(line).c_str());
        return b;
    }();
    return *brain;
}

// A folder for the files: 0 the system's temporary folder (a disk), 1 a
// memory file system.
fs::path Folder(int which) {
    const fs::path base = which == 1 ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder = base / ("varn-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

void BM_JournalTurn(benchmark::State& state) {
    const fs::path folder = Folder(static_cast<int>(state.range(0)));
    const std::string brain = (folder / "brain.dat").string();
    BrainJournal journal;
    std::string problem;
    if (!journal.Open(brain, BrainFileIdentity{}, problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const char16_t* line = u"what a chat line is like, some forty characters or more";
    for (auto _ : state) {
        journal.Append(line);
        journal.Sync();
    }
    journal.Close();
    fs::remove_all(folder);
}
BENCHMARK(BM_JournalTurn)->Arg(0)->Arg(1)->ArgName("memory_fs")->Unit(benchmark::kMicrosecond);

void BM_BackgroundSavePause(benchmark::State& state) {
    Cbrain& brain = MillionWordBrain();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<unsigned char> snapshot = brain.BrainFileBytes();
        bytes = snapshot.size();
        benchmark::DoNotOptimize(snapshot.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["words"] = static_cast<double>(brain.nodeCount());
}
BENCHMARK(BM_BackgroundSavePause)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BackgroundSaveWrite(benchmark::State& state) {
    const fs::path folder = Folder(0);
    const std::string path = (folder / "brain.dat").string();
    const std::vector<unsigned char> snapshot = MillionWordBrain().BrainFileBytes();
    for (auto _ : state) {
        std::string problem;
        BrainFileIdentity written;
        if (!Cbrain::WriteBrainFile(path, snapshot, problem, written)) state.SkipWithError(problem.c_str());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_BackgroundSaveWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
