// Makes the benchmarks' text from fortune files: every fortune's lines joined,
// cut into sentences at '.', '!' and '?', one sentence a line, the whole list
// repeated until the text has WORDS words (runs of non-blanks).
//   make_corpus WORDS OUT FORTUNE-FILE...
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::size_t CountWords(const std::string& s) {
    std::size_t n = 0;
    bool in = false;
    // A word is counted at its first non-blank, so "a  b" gives 2. The bytes are unsigned because
    // isspace is undefined for negative values.
    for (unsigned char c : s) {
        const bool blank = std::isspace(c) != 0;
        if (!blank && !in) ++n;
        in = !blank;
    }
    return n;
}

void AddSentences(const std::string& fortune, std::vector<std::string>& sentences) {
    std::string current;
    for (std::size_t i = 0; i < fortune.size(); ++i) {
        const char c = fortune[i];
        current += (c == '\t' || c == '\r') ? ' ' : c;
        const bool end = c == '.' || c == '!' || c == '?';
        // A mark ends a sentence only before a space or at the end of the fortune: "Pi is 3.14.
        // Yes..." gives "Pi is 3.14." and "Yes...". The last character cuts too, so text without a
        // final mark is kept.
        if ((end && (i + 1 == fortune.size() || fortune[i + 1] == ' ')) || i + 1 == fortune.size()) {
            const auto first = current.find_first_not_of(' ');
            // Blank pieces are dropped, so each stored sentence has at least one word; the writing
            // loop in main needs that to finish.
            if (first != std::string::npos && CountWords(current) > 0) sentences.push_back(current.substr(first));
            current.clear();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return std::fprintf(stderr, "usage: make_corpus WORDS OUT FORTUNE-FILE...\n"), 2;
    const std::size_t wanted = std::strtoull(argv[1], nullptr, 10);
    std::vector<std::string> sentences;
    for (int f = 3; f < argc; ++f) {
        std::ifstream in(argv[f], std::ios::binary);
        std::string line, fortune;
        while (std::getline(in, line)) {
            if (line == "%") {
                AddSentences(fortune, sentences);
                fortune.clear();
            } else {
                // The joining space also lets a mark at a line's end close its sentence.
                if (!fortune.empty()) fortune += ' ';
                fortune += line;
            }
        }
        // The last fortune needs no "%" after it; an empty one adds nothing.
        AddSentences(fortune, sentences);
    }
    if (sentences.empty()) return std::fprintf(stderr, "make_corpus: no text in the fortune files\n"), 1;
    std::ofstream out(argv[2], std::ios::binary);
    std::size_t words = 0;
    // Sentences are written whole, so the text can pass WORDS: 10 wanted from four-word sentences
    // gives 12.
    for (std::size_t i = 0; words < wanted; i = (i + 1) % sentences.size()) {
        out << sentences[i] << '\n';
        words += CountWords(sentences[i]);
    }
    return out ? 0 : 1;
}
