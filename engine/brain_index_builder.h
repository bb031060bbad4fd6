// Builds a brain's derived tables (the word table, the link records, the
// sentence beginnings) node by node, in index order: room for every node
// first, then add() for each node as it is read, with its word's hash, then
// finish(). A word's slot in the word table is asked of the processor
// kAhead words before the word is entered, since a table larger than the
// cache misses on nearly every insert. Only the constructor allocates
// (std::bad_alloc); add() and finish() cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/brain.h"

class Cbrain::IndexBuilder {
public:
    IndexBuilder(Cbrain& brain, std::size_t nodes) : brain_(brain) {
        brain.wordIndex_.clear();
        brain.links_.clear();
        brain.beginnings_.clear();
        brain.wordIndex_.reserve(nodes);
        brain.links_.reserve(nodes);
        brain.beginnings_.reserve(nodes);
    }
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    // Node k, the next in index order (k < the room asked for), whose word
    // hashes to `hash` (HashWord).
    void add(DWORD k, std::uint64_t hash) {
        if (k >= kAhead) enter(k - kAhead);  // which frees its hash's place for this one
        hashes_[k % kAhead] = hash;
        brain_.wordIndex_.prefetch(hash);
        const BrainNode& node = brain_.nodes[k];
        // Each table of successor positions is made at its first use.
        brain_.links_.emplace_back().capacity = node.successorCount;
        brain_.beginnings_.push_back(node.beginsSentence != 0);
    }
    // After add() for nodes 0 .. count - 1.
    void finish(DWORD count) {
        for (DWORD k = count > kAhead ? count - kAhead : 0; k < count; ++k) enter(k);
    }

private:
    static constexpr DWORD kAhead = 16;
    void enter(DWORD k) {
        // With duplicate names (only a foreign file has them) the first wins,
        // as a search in index order would find; so does a successor listed
        // twice.
        const BrainNode& node = brain_.nodes[k];
        brain_.wordIndex_.insert(std::u16string_view(node.name, node.nameLength - 1), hashes_[k % kAhead], k,
                                 node.name);
    }
    Cbrain& brain_;
    std::uint64_t hashes_[kAhead] = {};
};
