// Learning and replying at scale: a text of a million words, as `varn-brain
// learn` would feed it, and the reply walk over the brain it makes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "device/core/ticks.h"
#include "engine/brain.h"

namespace {

// Sentences of 4 to 20 words over a vocabulary of 50 000 words whose use
// follows Zipf's law, as real text does.
std::vector<std::u16string> MakeSentences(std::size_t words) {
    std::mt19937 random(2024);
    std::vector<std::u16string> vocabulary;
    for (int i = 0; i < 50000; ++i) {
        std::u16string w;
        const int n = 2 + static_cast<int>(random() % 8);
        for (int k = 0; k < n; ++k) w += static_cast<char16_t>(u'a' + random() % 26);
        vocabulary.push_back(w);
    }
    std::vector<double> weights;
    for (int i = 0; i < 50000; ++i) weights.push_back(1.0 / (i + 1));
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    std::vector<std::u16string> sentences;
    std::size_t made = 0;
    while (made < words) {
        std::u16string s;
        const int n = 4 + static_cast<int>(random() % 17);
        for (int i = 0; i < n; ++i) {
            const std::u16string& w = vocabulary[zipf(random)];
            if (s.size() + w.size() + 2 > 254) break;
            s += w;
            s += (i + 1 < n) ? u" " : u".";
            ++made;
        }
        sentences.push_back(s);
    }
    return sentences;
}

const std::vector<std::u16string>& MillionWords() {
    static const auto sentences = MakeSentences(1000000);
    return sentences;
}

void BM_LearnMillionWords(benchmark::State& state) {
    const auto& sentences = MillionWords();
    for (auto _ : state) {
        Cbrain brain;
        for (const auto& s : sentences) brain.Assimilate(s.c_str());
        benchmark::DoNotOptimize(brain.nodeCount());
        state.counters["words"] = static_cast<double>(brain.nodeCount());
    }
    state.counters["words_per_second"] =
        benchmark::Counter(1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LearnMillionWords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChatTurnReplies(benchmark::State& state) {
    static Cbrain* brain = [] {
        auto* b = new Cbrain;
        for (const auto& s : MillionWords()) b->Assimilate(s.c_str());
        return b;
    }();
    DWORD tick = 0;
    char16_t reply[kReplyCapacity];
    const std::u16string& input = MillionWords()[17];
    for (auto _ : state) {
        // Fifty attempts, as the chat worker makes at the most.
        for (int attempt = 0; attempt < 50; ++attempt) {
            device::clock::set_manual(++tick);
            brain->GenerateReply(input.c_str(), reply);
        }
        benchmark::DoNotOptimize(reply);
    }
    device::clock::use_real();
}
BENCHMARK(BM_ChatTurnReplies)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoadMillionWordBrain(benchmark::State& state) {
    Cbrain brain;
    for (const auto& s : MillionWords()) brain.Assimilate(s.c_str());
    const std::string file = std::filesystem::temp_directory_path() / ("varn-bench-" + std::to_string(::getpid()) + ".dat");
    std::u16string device(file.begin(), file.end());
    for (char16_t& c : device)
        if (c == u'/') c = u'\\';
    for (auto _ : state) {
        brain.SaveBrainToFile(device.c_str());
        Cbrain loaded;
        benchmark::DoNotOptimize(loaded.LoadBrainFromFile(device.c_str()));
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
}
BENCHMARK(BM_SaveAndLoadMillionWordBrain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
