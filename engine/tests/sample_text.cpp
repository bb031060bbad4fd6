/*
 * Generates the fixed sample text and computes SHA-256 digests. SampleLines draws everything from
 * one Random with a constant seed: first the vocabulary, then each line's length, words, capitals,
 * separators and ending. Each draw moves the shared state on, so adding, dropping or reordering
 * one changes the text that follows and with it the pinned digests. Sha256Hex passes the whole
 * 64-byte blocks and then a padded tail through Compress, which carries the eight-word state from
 * block to block.
 */
#include "engine/tests/sample_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace brain_test {

namespace {

// xorshift64*: fully specified here, unlike the standard library's
// distributions, so the text never changes with the compiler.
class Random {
public:
    // The seed must not be 0: the shifts and exclusive ors map 0 to 0, so every draw would be 0.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // The product wraps modulo 2^64 and goes only into the result; the stored state stays
        // unmultiplied.
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    // Uses the upper 31 bits of the draw. `n` must not be 0, and the result lies in 0 to n - 1.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((next() >> 33) % n); }

private:
    std::uint64_t state_;
};

// Syllables in UTF-8; a few of them bring letters beyond ASCII.
constexpr std::array<const char*, 48> kSyllables = {
    "a",  "ka", "to",  "ri",  "mon", "sel", "ba",  "tri", "or",  "ne",     "lu",     "pha",
    "qu", "es", "ti",  "vo",  "ran", "dle", "go",  "xe",  "um",  "str",    "ick",    "ow",
    "in", "ea", "ly",  "ous", "ent", "ch",  "sh",  "th",  "oo",  "ing",    "ed",     "er",
    "é",  "ü",  "ß",   "ña",  "ø",   "λο",  "γα",  "ми",  "ра",  "字",     "ок",     "ça"};

// Repeated entries act as weights: six of the fourteen are a plain space. The emoji is four bytes
// in UTF-8 but two UTF-16 units.
constexpr std::array<const char*, 14> kSeparators = {
    " ", " ", " ", " ", " ", " ", ", ", " - ", "'", " 42 ", " \xE2\x80\x94 ", "\xE2\x80\xA6 ", " \xF0\x9F\x98\x80 ", "\t"};

constexpr std::array<const char*, 5> kEndings = {".", ".", "!", "?", ""};

std::string MakeWord(Random& random) {
    std::string word;
    // One to four syllables. Nothing removes duplicates, so the vocabulary may hold the same word
    // at several ranks.
    const std::uint32_t syllables = 1 + random.below(4);
    for (std::uint32_t i = 0; i < syllables; ++i) word += kSyllables[random.below(kSyllables.size())];
    return word;
}

std::string Capitalised(std::string word, Random& random) {
    // A single roll picks the case: 0 to 11 capitalises the first letter, 12 the whole word, 13
    // inserts a stray byte, and the rest leave the word alone. Only ASCII letters change, since
    // the bytes of longer UTF-8 sequences lie outside a to z.
    const std::uint32_t roll = random.below(100);
    if (roll < 12 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    if (roll == 12)
        for (char& c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // The position is counted in bytes, so in a word that starts with a two-byte letter the stray
    // byte also cuts that letter apart.
    if (roll == 13 && word.size() > 2) word = word.substr(0, 1) + "\xFF" + word.substr(1);  // not UTF-8: splits the word
    return word;
}

// UTF-16 units of a UTF-8 text, counting a 4-byte sequence as two.
std::size_t Utf16Units(std::string_view text) {
    // Continuation bytes add nothing and a four-byte lead adds two. The emoji F0 9F 98 80 thus
    // counts 2, and a lone FF counts 1.
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0 && c < 0xF8) ++units;
    }
    return units;
}

}  // namespace

std::vector<std::string> SampleLines(std::size_t words) {
    Random random(0x5EEDF00DCAFEULL);
    constexpr std::uint32_t kVocabulary = 30000;
    std::vector<std::string> vocabulary;
    vocabulary.reserve(kVocabulary);
    for (std::uint32_t i = 0; i < kVocabulary; ++i) vocabulary.push_back(MakeWord(random));
    // Zipf's law with integer weights: word i is drawn in proportion to 1/(i+1).
    std::vector<std::uint64_t> cumulative(kVocabulary);
    std::uint64_t total = 0;
    // Each entry is the running sum of the weights: 10000000, 15000000, 18333333 and so on. The
    // integer division keeps floating-point rounding out of the text.
    for (std::uint32_t i = 0; i < kVocabulary; ++i) cumulative[i] = total += 10000000 / (i + 1);

    std::vector<std::string> lines;
    std::size_t made = 0;
    while (made < words) {
        std::string line;
        const std::uint32_t length = 1 + random.below(20);
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint64_t draw = random.next() % total;
            // Finds the first sum greater than the draw: 9999999 gives word 0 and 10000000 gives
            // word 1. As the draw is below `total`, the index is always inside the vocabulary.
            const auto at = std::upper_bound(cumulative.begin(), cumulative.end(), draw) - cumulative.begin();
            std::string piece = Capitalised(vocabulary[static_cast<std::size_t>(at)], random);
            if (i > 0) piece = kSeparators[random.below(kSeparators.size())] + piece;
            // The 2 leaves room for the ending, which is at most one unit. A piece that does not
            // fit is dropped after its draws were made, and the line ends there. The first piece
            // is short enough to fit always, so each line adds a word and the outer loop finishes.
            if (Utf16Units(line) + Utf16Units(piece) + 2 > 253) break;
            line += piece;
            // Counts vocabulary words, not separators such as " 42 ". The total is checked only
            // between lines, so it can pass `words` by up to 19.
            ++made;
        }
        line += kEndings[random.below(kEndings.size())];
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. `n` must be 1 to 31, because 0 would shift left by the full 32 bits, which is
// undefined.
std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one block into `h` in place; `block` must have 64 readable bytes. The sums rely on
// unsigned arithmetic wrapping modulo 2^32.
void Compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
    std::array<std::uint32_t, 64> w{};
    // The bytes are joined with the highest first, as SHA-256 demands, so the digest does not
    // depend on the machine's byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
               (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
        const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
        const std::uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t t2 = s0 + majority;
        // The list is built from the old values before it is assigned, so all eight working
        // variables move down one place at once.
        v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) Compress(h, data + at);
    // Two blocks are enough: at most 63 bytes are left over, plus 9 of padding. The zeros set here
    // are the filling between the end mark and the length.
    unsigned char tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    std::copy(data + whole, data + bytes.size(), tail);
    tail[rest] = 0x80;
    // The end mark and the 8-byte length need 9 bytes. With 55 left over they just fit into one
    // block; with 56 they need a second.
    const std::size_t tailBlocks = rest + 9 > 64 ? 2 : 1;
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    // Writes the length in bits backwards from the last byte, so that it stands with its highest
    // byte first.
    for (int i = 0; i < 8; ++i) tail[tailBlocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t b = 0; b < tailBlocks; ++b) Compress(h, tail + 64 * b);
    std::string hex;
    // Eight digits and the terminating zero. The padded format keeps leading zeros, so the digest
    // is always 64 digits long.
    char digits[9];
    for (std::uint32_t word : h) {
        std::snprintf(digits, sizeof digits, "%08x", word);
        hex += digits;
    }
    return hex;
}

}  // namespace brain_test
