// The floor that learning is measured against: a plain first-order word chain
// learner as anyone would write it in a page. Lower-cased words (runs of ASCII
// letters and of bytes beyond ASCII), a hash map from word to index, per word
// a hash map from successor to count and the begin and end flags, written to
// a flat file.
//   plain_learner OUT IN...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Word {
    std::string name;
    bool begins = false;
    bool ends = false;
    std::unordered_map<std::uint32_t, std::uint32_t> next;
};

bool IsLetter(unsigned char c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u || c >= 0x80; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return std::fprintf(stderr, "usage: plain_learner OUT IN...\n"), 2;
    std::unordered_map<std::string, std::uint32_t> index;
    std::vector<Word> words;
    std::string line, word;
    std::vector<std::uint32_t> sentence;
    for (int f = 2; f < argc; ++f) {
        std::ifstream in(argv[f], std::ios::binary);
        while (std::getline(in, line)) {
            sentence.clear();
            for (std::size_t i = 0; i <= line.size(); ++i) {
                if (i < line.size() && IsLetter(static_cast<unsigned char>(line[i]))) {
                    const char c = line[i];
                    word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
                } else if (!word.empty()) {
                    const auto [at, added] = index.try_emplace(word, static_cast<std::uint32_t>(words.size()));
                    if (added) words.emplace_back().name = word;
                    sentence.push_back(at->second);
                    word.clear();
                }
            }
            for (std::size_t i = 0; i < sentence.size(); ++i) {
                if (i == 0) words[sentence[i]].begins = true;
                if (i + 1 == sentence.size()) words[sentence[i]].ends = true;
                else ++words[sentence[i]].next[sentence[i + 1]];
            }
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const auto put = [out](std::uint32_t v) { std::fwrite(&v, 4, 1, out); };
    put(static_cast<std::uint32_t>(words.size()));
    for (const Word& w : words) {
        put(static_cast<std::uint32_t>(w.name.size()));
        std::fwrite(w.name.data(), 1, w.name.size(), out);
        put((w.begins ? 1u : 0u) | (w.ends ? 2u : 0u));
        put(static_cast<std::uint32_t>(w.next.size()));
        for (const auto& [to, count] : w.next) put(to), put(count);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
