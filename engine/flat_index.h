// The brain's derived tables: a word to its node, a node's successor to its
// position, and the sentence beginnings. Flat arrays with linear probing keep
// a million-word lesson in the cache-friendly range; entries are never
// removed singly, only all at once (a rebuild).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace brain_index {

inline std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Four units a step (words are short: one or two steps), then the rest.
// With kFindZero it also tells whether any unit of the word is 0, in the
// same pass (a loaded name is checked while it is hashed).
template <bool kFindZero>
inline std::uint64_t HashUnits(const char16_t* p, std::size_t n, bool& zero) {
    constexpr std::uint64_t kOnes = 0x0001000100010001ULL, kHighs = 0x8000800080008000ULL;
    std::uint64_t h = 0xcbf29ce484222325ULL ^ n;
    std::uint64_t zeros = 0;
    for (; n >= 4; n -= 4, p += 4) {
        std::uint64_t four;
        std::memcpy(&four, p, sizeof four);
        if constexpr (kFindZero) zeros |= (four - kOnes) & ~four & kHighs;  // a high bit for each 0 unit (and no other)
        h = (h ^ four) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    std::uint64_t rest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (kFindZero) zeros |= p[i] == 0;
        rest |= std::uint64_t{p[i]} << (16 * i);
    }
    zero = zeros != 0;
    return Mix(h ^ rest);
}
inline std::uint64_t HashWord(std::u16string_view word) {
    bool unused = false;
    return HashUnits<false>(word.data(), word.size(), unused);
}

// Where each successor of one node stands in that node's successors array.
// A node with few successors is searched directly (a handful of entries in
// one cache line); past kScan successors it gets a small open-addressing table
// of positions of its own, so that a node's links sit together in memory
// rather than scattered through one table of every link.
class SuccessorTable {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::uint32_t kScan = 8;

    // Builds the table when the node has outgrown the direct search but has
    // no table yet (after a rebuild, which leaves every table to its first use).
    void ensure(const std::uint32_t* successors, std::uint32_t count) {
        if (!slots_ && count > kScan) rebuild(successors, count);
    }
    // Position of the first `to` among successors[0, count), or kNone.
    // After ensure(successors, count).
    std::uint32_t find(const std::uint32_t* successors, std::uint32_t count, std::uint32_t to) const {
        if (!slots_) {
            for (std::uint32_t j = 0; j < count; ++j)
                if (successors[j] == to) return j;
            return kNone;
        }
        for (std::size_t i = Mix(to) & mask_;; i = (i + 1) & mask_) {
            const std::uint32_t slot = slots_[i];
            if (slot == 0) return kNone;
            if (successors[slot - 1] == to) return slot - 1;
        }
    }
    // Makes room for count + 1 successors; throws std::bad_alloc, leaving the
    // table as it was.
    void prepare(const std::uint32_t* successors, std::uint32_t count) {
        const std::size_t needed = std::size_t{count} + 1;
        if (needed <= kScan) return;
        if (slots_ && needed * 2 <= std::size_t{mask_} + 1) return;
        std::size_t size = 32;
        while (needed * 2 > size) size *= 2;
        fill(successors, count, size);
    }
    // successors[count - 1] was just appended, after prepare(successors, count - 1).
    void appended(const std::uint32_t* successors, std::uint32_t count) {
        if (!slots_) {
            if (count > kScan) fill(successors, count, 32);  // not reached: prepare made the table
            return;
        }
        place(successors[count - 1], count - 1);
    }
    // Rebuilds from successors[0, count); the first of equal entries counts.
    void rebuild(const std::uint32_t* successors, std::uint32_t count) {
        slots_.reset();
        mask_ = 0;
        if (count <= kScan) return;
        std::size_t size = 32;
        while (std::size_t{count} * 2 > size) size *= 2;
        fill(successors, count, size);
    }

private:
    void fill(const std::uint32_t* successors, std::uint32_t count, std::size_t size) {
        auto slots = std::make_unique<std::uint32_t[]>(size);  // zero: empty
        slots_.swap(slots);
        mask_ = static_cast<std::uint32_t>(size - 1);
        for (std::uint32_t j = 0; j < count; ++j)
            if (find(successors, j, successors[j]) == kNone) place(successors[j], j);
    }
    void place(std::uint32_t to, std::uint32_t position) {
        for (std::size_t i = Mix(to) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == 0) {
                slots_[i] = position + 1;
                return;
            }
        }
    }
    std::unique_ptr<std::uint32_t[]> slots_;
    std::uint32_t mask_ = 0;
};

// Maps a word to a node index. The words themselves live in the nodes; a
// slot keeps the node's name pointer beside a part of the hash, so that a hit
// is one slot and one name away. Names must stay where they are (and
// zero-terminated) while they are in the table.
class WordTable {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::uint32_t find(std::u16string_view word) const { return find(word, HashWord(word)); }
    std::uint32_t find(std::u16string_view word, std::uint64_t h) const {
        if (slots_.empty()) return kNone;
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.index == kNone) return kNone;
            if (s.tag == tag && Same(s.name, word)) return s.index;
        }
    }
    // Adds `word` (whose text `name` holds, zero-terminated) for `index`
    // unless the word is there already (then the first stays).
    void insert(std::u16string_view word, std::uint32_t index, const char16_t* name) {
        insert(word, HashWord(word), index, name);
    }
    // The same with the word's hash (HashWord) already worked out.
    void insert(std::u16string_view word, std::uint64_t h, std::uint32_t index, const char16_t* name) {
        if ((count_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 16 : slots_.size() * 2);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.index == kNone) {
                s = Slot{index, tag, name};
                ++count_;
                return;
            }
            if (s.tag == tag && Same(s.name, word)) return;
        }
    }
    // Asks the processor for the slot a word of hash `h` starts at, ahead of
    // its insert (a table larger than the cache misses on nearly every one).
    void prefetch(std::uint64_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask_], 1);
    }
    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        count_ = 0;
        mask_ = 0;
    }
    // Room for `n` words without growing: one allocation.
    void reserve(std::size_t n) {
        std::size_t size = 16;
        while (n * 2 > size) size *= 2;
        if (size > slots_.size()) grow(size);
    }

private:
    struct Slot {
        std::uint32_t index = kNone;
        std::uint32_t tag = 0;
        const char16_t* name = nullptr;
    };
    static bool Same(const char16_t* name, std::u16string_view word) {
        for (char16_t c : word)
            if (*name++ != c) return false;
        return *name == 0;
    }
    void place(std::uint64_t h, std::uint32_t index, const char16_t* name) {
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].index == kNone) {
                slots_[i] = Slot{index, static_cast<std::uint32_t>(h >> 32), name};
                return;
            }
        }
    }
    void grow(std::size_t size) {
        std::vector<Slot> bigger(size);
        bigger.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot& s : bigger)
            if (s.index != kNone) place(HashWord(s.name), s.index, s.name);
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
};

// A row of 0/1 marks, one per node, that can be grown at the end, set one at a
// time, and asked for the position of its k-th set mark, each in O(log n): a
// Fenwick tree of counts. The sentence beginnings are such a row; picking the
// k-th beginning in index order needs no walk over the nodes.
class MarkTree {
public:
    // Appends a mark (set or not) after the last one.
    void push_back(bool set) {
        const std::size_t i = sums_.size() + 1;  // 1-based position
        std::uint32_t sum = set ? 1 : 0;
        // The new cell covers (i - lowbit(i), i]: its own mark plus the cells below it.
        const std::size_t low = i & (~i + 1);
        for (std::size_t j = i - 1; j > i - low; j -= j & (~j + 1)) sum += sums_[j - 1];
        sums_.push_back(sum);
        total_ += set ? 1 : 0;
    }
    // Sets mark `position` (0-based), which must not be set yet.
    void set(std::size_t position) {
        for (std::size_t i = position + 1; i <= sums_.size(); i += i & (~i + 1)) ++sums_[i - 1];
        ++total_;
    }
    // Position (0-based) of the set mark with `rank` set marks before it;
    // rank < count().
    std::size_t select(std::uint32_t rank) const {
        std::size_t at = 0;
        std::size_t step = 1;
        while (step * 2 <= sums_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (at + step <= sums_.size() && sums_[at + step - 1] <= rank) {
                at += step;
                rank -= sums_[at - 1];
            }
        }
        return at;
    }
    std::uint32_t count() const { return total_; }
    std::size_t size() const { return sums_.size(); }
    // Rebuilds from `n` marks, mark(i) for each, in O(n).
    template <typename Mark>
    void assign(std::size_t n, Mark mark) {
        sums_.assign(n, 0);
        total_ = 0;
        for (std::size_t i = 1; i <= n; ++i) {
            if (mark(i - 1)) {
                ++sums_[i - 1];
                ++total_;
            }
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= n) sums_[parent - 1] += sums_[i - 1];
        }
    }
    void clear() {
        sums_.clear();
        sums_.shrink_to_fit();
        total_ = 0;
    }
    void reserve(std::size_t n) { sums_.reserve(n); }
    std::size_t capacity() const { return sums_.capacity(); }

private:
    std::vector<std::uint32_t> sums_;
    std::uint32_t total_ = 0;
};

}  // namespace brain_index
