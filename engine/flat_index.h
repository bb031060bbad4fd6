// Open-addressing hash tables for the brain's two indexes: a word to its
// node, and a (node, successor) pair to the successor's position. Flat arrays
// with linear probing keep a million-word lesson in the cache-friendly range;
// entries are never removed singly, only all at once.
#pragma once

#include <cstddef>
#include <cstdint>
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

inline std::uint64_t HashWord(std::u16string_view word) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char16_t c : word) h = (h ^ c) * 0x100000001b3ULL;
    return Mix(h);
}

// Maps a 64-bit key to a 32-bit value. Allocation failures throw
// std::bad_alloc, leaving the table as it was.
class PairTable {
public:
    // The value for `key`, or nullptr.
    std::uint32_t* find(std::uint64_t key) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = Mix(key) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    // Adds `key` (not present yet).
    void insert(std::uint64_t key, std::uint32_t value) {
        if ((count_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 16 : slots_.size() * 2);
        place(key, value);
        ++count_;
    }
    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        count_ = 0;
        mask_ = 0;
    }
    // Room for `n` keys without growing: one allocation.
    void reserve(std::size_t n) {
        std::size_t size = 16;
        while (n * 2 > size) size *= 2;
        if (size > slots_.size()) grow(size);
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t value = 0;
        bool used = false;
    };
    void place(std::uint64_t key, std::uint32_t value) {
        for (std::size_t i = Mix(key) & mask_;; i = (i + 1) & mask_) {
            if (!slots_[i].used) {
                slots_[i] = Slot{key, value, true};
                return;
            }
        }
    }
    void grow(std::size_t size) {
        std::vector<Slot> bigger(size);
        bigger.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot& s : bigger)
            if (s.used) place(s.key, s.value);
    }
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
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
        const std::uint64_t h = HashWord(word);
        if (find(word, h) != kNone) return;
        if ((count_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 16 : slots_.size() * 2);
        place(h, index, name);
        ++count_;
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
