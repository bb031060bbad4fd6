// A long sample text made from a fixed seed, the same bytes on every machine:
// sentences of a Zipf-distributed vocabulary in UTF-8, with what real text
// brings along: capitals, letters beyond ASCII (Latin, Greek, Cyrillic, CJK),
// digits, apostrophes, hyphens, dashes, emoji (outside the Basic Multilingual
// Plane), tabs and now and then a byte that is not UTF-8 at all.
//
// Also a small SHA-256, so that tests can pin large outputs (a brain file,
// thousands of replies) to one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brain_test {

// Lines of the sample, one sentence each, together about `words` words;
// every line stays below 254 UTF-16 units once decoded.
std::vector<std::string> SampleLines(std::size_t words);

// The words of the sample that the golden tests learn, and the SHA-256 of the
// brain file that learning them line by line gives.
constexpr std::size_t kSampleWords = 1000000;
constexpr char kSampleBrainSha256[] = "54bef3750dc6a636c03c479172966f5a20b30266418011fdea7186664c2b1c1e";

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace brain_test
