// The brain at scale, on the brain file and text that ./scripts/bench.sh
// makes (VARN_BENCH_BRAIN: a brain file; VARN_BENCH_TEXT: the text it was
// learned from, one sentence a line):
//   - one chat turn's 50 reply attempts, and one chat turn as the chat makes
//     it (up to 50 attempts, until a reply of 20 characters or more),
//   - loading the brain file, beside one plain read of the same file,
//   - the brain's own bytes in memory once loaded (every allocation counted).
// Without those variables it makes a brain from a generated text of a
// million words instead.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "device/core/ticks.h"
#include "device/core/utf.h"
#include "engine/brain.h"
#include "engine/chat_turn.h"

// Every allocation of the process is counted, so that the brain's tables are
// counted with its nodes.
namespace {
std::atomic<long long> liveBytes{0};
}  // namespace

// The replacement operators pair malloc with free themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (p) liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

void* CountedAllocate(std::size_t bytes) {
    void* p = std::malloc(bytes);
    if (p) liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void* CountedReallocate(void* block, std::size_t bytes) {
    const long long before = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* p = std::realloc(block, bytes);
    if (p) liveBytes += static_cast<long long>(malloc_usable_size(p)) - before;
    return p;
}
void CountedRelease(void* block) {
    if (block) liveBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}
const BrainAllocator kCounted{&CountedAllocate, &CountedReallocate, &CountedRelease};

std::u16string DevicePath(const std::string& host) {
    std::u16string device = device::utf8_to_utf16(std::filesystem::absolute(host).string());
    for (char16_t& c : device)
        if (c == u'/') c = u'\\';
    return device;
}

// The brain file to work on: the script's, or one made here once.
const std::string& BrainFile() {
    static const std::string file = [] {
        if (const char* given = std::getenv("VARN_BENCH_BRAIN")) return std::string(given);
        std::mt19937 random(2024);
        Cbrain brain;
        for (int s = 0; s < 80000; ++s) {
            std::u16string sentence;
            for (int w = 0; w < 12; ++w) {
                sentence += static_cast<char16_t>(u'a' + random() % 26);
                sentence += static_cast<char16_t>(u'a' + random() % 26);
                sentence += u' ';
            }
            brain.Assimilate(sentence.c_str());
        }
        const std::string made = (std::filesystem::temp_directory_path() / "varn-engine-bench.dat").string();
        brain.SaveBrainToFile(DevicePath(made).c_str());
        return made;
    }();
    return file;
}

// A line of the text, as a user might type it (and as the chat worker has
// learned it by the time it replies).
std::u16string InputLine() {
    if (const char* text = std::getenv("VARN_BENCH_TEXT")) {
        std::ifstream in(text);
        std::string line;
        for (int i = 0; i < 18 && std::getline(in, line);) ++i;
        return device::utf8_to_utf16(line).substr(0, 254);
    }
    return u"ab cd ef gh";
}

// The brain file loaded, and the line learned as the chat worker has learned
// it by the time it replies.
bool ReadyForTurns(benchmark::State& state, Cbrain& brain, const std::u16string& input) {
    if (brain.LoadBrainFromFile(DevicePath(BrainFile()).c_str()) != 1) {
        state.SkipWithError("the brain file does not load");
        return false;
    }
    brain.Assimilate(input.c_str());
    return true;
}

void BM_ChatTurn50Attempts(benchmark::State& state) {
    Cbrain brain;
    const std::u16string input = InputLine();
    if (!ReadyForTurns(state, brain, input)) return;
    DWORD tick = 0;
    char16_t reply[kLineCapacity];
    for (auto _ : state) {
        device::clock::set_manual(tick += 97);
        device::clock::set_manual_step(1);
        for (int attempt = 0; attempt < 50; ++attempt) brain.GenerateReply(input.c_str(), reply);
        benchmark::DoNotOptimize(reply);
    }
    device::clock::use_real();
}
BENCHMARK(BM_ChatTurn50Attempts)->Unit(benchmark::kMicrosecond);

// One turn as the chat makes it: attempts until a reply is long enough.
void BM_ChatTurn(benchmark::State& state) {
    Cbrain brain;
    const std::u16string input = InputLine();
    if (!ReadyForTurns(state, brain, input)) return;
    DWORD tick = 0;
    char16_t reply[kLineCapacity];
    long long attempts = 0;
    for (auto _ : state) {
        device::clock::set_manual(tick += 97);
        device::clock::set_manual_step(1);
        attempts += ChatTurnReply(brain, input.c_str(), reply);
        benchmark::DoNotOptimize(reply);
    }
    device::clock::use_real();
    state.counters["attempts"] = benchmark::Counter(static_cast<double>(attempts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChatTurn)->Unit(benchmark::kMicrosecond);

void BM_LoadBrainFile(benchmark::State& state) {
    const std::u16string path = DevicePath(BrainFile());
    Cbrain brain;
    for (auto _ : state) {
        // Releasing the last round's brain is not part of loading.
        state.PauseTiming();
        brain.Clear();
        state.ResumeTiming();
        if (brain.LoadBrainFromFile(path.c_str()) != 1) {
            state.SkipWithError("the brain file does not load");
            return;
        }
        benchmark::DoNotOptimize(brain.nodes);
    }
    // Memory once, apart from the timing: every byte the loaded brain holds,
    // its nodes through its allocator and its tables through operator new.
    const long long before = liveBytes.load();
    Cbrain counted(kCounted);
    counted.LoadBrainFromFile(path.c_str());
    state.counters["brain_bytes"] = static_cast<double>(liveBytes.load() - before);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(BrainFile()));
}
BENCHMARK(BM_LoadBrainFile)->Unit(benchmark::kMicrosecond);

// The floor for loading: open the file, learn its size, read it whole with
// one fread into one allocation, close it.
void BM_ReadFileOnce(benchmark::State& state) {
    const std::string& file = BrainFile();
    for (auto _ : state) {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        struct stat info {};
        ::fstat(::fileno(f), &info);
        auto* bytes = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(info.st_size)));
        benchmark::DoNotOptimize(std::fread(bytes, 1, static_cast<std::size_t>(info.st_size), f));
        std::fclose(f);
        std::free(bytes);
    }
}
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
