// Learning a text as the chat programs learn typed lines, timed: every line
// of FILE learned into an empty brain, the reading of the file left out.
// Built for the desktop (bench/) and for the page (build-web, where
// scripts/bench.sh runs it in headless Chromium), so the two can be compared.
//
//   learn_words FILE      prints "learn_ms=<ms> lines=<n> words=<n>"
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "device/core/utf.h"
#include "engine/brain.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: learn_words FILE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "learn_words: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::u16string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(device::utf8_to_utf16(line));
    Cbrain brain;
    unsigned long long words = 0;
    for (const std::u16string& line : lines) words += brain.CountWords(line.c_str());
    const auto start = std::chrono::steady_clock::now();
    for (const std::u16string& line : lines) brain.Assimilate(line.c_str());
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("learn_ms=%.3f lines=%zu words=%llu\n", took.count(), lines.size(), words);
    return 0;
}
