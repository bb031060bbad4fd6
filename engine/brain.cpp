/*
 * Learns sentences into the word chain and manages the memory behind it. Assimilate cuts the text
 * into lower-case words, finds each through the word index or appends a node for it, then links it
 * to the word before. Nodes, the word index, the per-node link data and the sentence-beginning
 * marks run in parallel by node index, so appendNode extends them together and releaseNodes
 * empties them together. A node's arrays may lie in one shared slab or in blocks of their own, and
 * every release or regrowth has to tell which.
 */
#include "engine/brain.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "device/core/crt.h"
#include "engine/brain_index_builder.h"

namespace {

// Doubling keeps learning linear; the arrays are still plain blocks that the
// brain file mirrors.
DWORD GrownCapacity(DWORD current, std::size_t needed) {
    // Starts from 4 when nothing is allocated, then doubles: 4 with 5 needed gives 8, and a
    // capacity of 3 with 4 needed gives 6.
    std::size_t next = current ? current : 4;
    while (next < needed) next *= 2;
    return static_cast<DWORD>(std::min<std::size_t>(next, 0xFFFFFFFEu));
}

// Grows by doubling, so that the push_back after it cannot fail.
template <typename Table>
void RoomForOneMore(Table& table) {
    if (table.size() == table.capacity()) table.reserve(std::max<std::size_t>(16, table.capacity() * 2));
}

}  // namespace

const BrainAllocator& DefaultBrainAllocator() {
    // Built on first use, so a Cbrain constructed during static initialisation elsewhere still
    // finds it ready.
    static const BrainAllocator allocator{&std::malloc, &std::realloc, &std::free};
    return allocator;
}

Cbrain::Cbrain() : Cbrain(DefaultBrainAllocator()) {}

// The three function pointers are copied, so the caller's BrainAllocator object need not outlive
// the brain.
Cbrain::Cbrain(const BrainAllocator& allocator) : alloc_(allocator) {}

Cbrain::~Cbrain() { releaseNodes(); }

bool Cbrain::inSlab(const void* array) const {
    // Compared as integers, since ordering pointers into unrelated blocks is not defined. A null
    // array is never in the slab.
    const auto at = reinterpret_cast<std::uintptr_t>(array);
    const auto start = reinterpret_cast<std::uintptr_t>(slab_);
    return slab_ && at >= start && at - start < slabBytes_;
}

void Cbrain::releaseArray(void* array) {
    if (!inSlab(array)) alloc_.release(array);
}

// Returns null on failure with the old array still valid, so the caller must keep its pointer
// until it has checked the result.
void* Cbrain::regrowArray(void* array, std::size_t usedBytes, std::size_t bytes) {
    if (!inSlab(array)) return alloc_.reallocate(array, bytes);
    void* grown = alloc_.allocate(bytes);
    if (grown) std::memcpy(grown, array, std::min(usedBytes, bytes));
    return grown;  // the old place stays in the slab, unused
}

void Cbrain::releaseNodes() {
    // The arrays go first, while slab_ and slabBytes_ still tell which of them have blocks of
    // their own. A node without successors passes null here, so the allocator's release must
    // accept null.
    for (DWORD i = 0; i < header.nodeCount; ++i) {
        releaseArray(nodes[i].name);
        releaseArray(nodes[i].successors);
        releaseArray(nodes[i].linkCounts);
    }
    alloc_.release(slab_);
    slab_ = nullptr;
    slabBytes_ = 0;
    alloc_.release(nodes);
    nodes = nullptr;
    header.nodeCount = 0;
    nodeCapacity_ = 0;
    links_.clear();
    wordIndex_.clear();
    beginnings_.clear();
}

void Cbrain::Clear() { releaseNodes(); }

DWORD Cbrain::lookup(std::u16string_view word) const { return wordIndex_.find(word); }

DWORD Cbrain::FindWord(const char16_t* word) const {
    if (header.nodeCount == 0) return 0;
    const DWORD k = lookup(word);
    return k == kNoNode ? 0 : k;
}

bool Cbrain::reserveNodes(std::size_t count) {
    if (count <= nodeCapacity_) return true;
    // Keeps every node index below kNoNode, which stands for "no such node".
    if (count > 0xFFFFFFFEu) return false;
    const DWORD capacity = GrownCapacity(nodeCapacity_, count);
    void* grown = alloc_.reallocate(nodes, std::size_t{capacity} * sizeof(BrainNode));
    if (!grown) return false;
    // The block may have moved, so a BrainNode reference taken before this call is no longer
    // valid; indices are.
    nodes = static_cast<BrainNode*>(grown);
    nodeCapacity_ = capacity;
    return true;
}

// Returns the new node's index, or kNoNode with the node count unchanged. The caller must have
// looked the word up first, as duplicates are not checked here.
DWORD Cbrain::appendNode(std::u16string_view word, bool begins, bool ends) {
    const DWORD k = header.nodeCount;
    if (!reserveNodes(std::size_t{k} + 1)) return kNoNode;
    auto* name = static_cast<char16_t*>(alloc_.allocate((word.size() + 1) * sizeof(char16_t)));
    if (!name) return kNoNode;
    std::memcpy(name, word.data(), word.size() * sizeof(char16_t));
    name[word.size()] = 0;
    try {
        // Room first, so that nothing below can fail half-way.
        RoomForOneMore(links_);
        RoomForOneMore(beginnings_);
        wordIndex_.insert(word, k, name);
    } catch (const std::bad_alloc&) {
        alloc_.release(name);
        return kNoNode;
    }
    links_.emplace_back();
    beginnings_.push_back(begins);
    BrainNode& node = nodes[k];
    // Zeroing leaves null arrays and a successor count of 0, matching the fresh links_ entry with
    // capacity 0; the first link then allocates both arrays.
    std::memset(&node, 0, sizeof node);
    node.index = k;
    node.beginsSentence = begins ? 1 : 0;
    node.endsSentence = ends ? 1 : 0;
    // Counts the terminator: "cat" is stored as 4.
    node.nameLength = static_cast<DWORD>(word.size() + 1);
    node.name = name;
    // Raised last, so that a failure above leaves no half-built node within the count.
    header.nodeCount = k + 1;
    return k;
}

// Counts one more step between two existing nodes. For "the cat the dog the cat", the node "the"
// ends with successors cat and dog and counts 2 and 1. When memory runs out the link is dropped
// and the earlier ones stay.
void Cbrain::link(DWORD from, DWORD to) {
    BrainNode& node = nodes[from];
    NodeLinks& links = links_[from];
    try {
        links.positions.ensure(node.successors, node.successorCount);
    } catch (const std::bad_alloc&) {
        // Without the table the direct search below still finds the link.
    }
    const DWORD found = links.positions.find(node.successors, node.successorCount, to);
    if (found != brain_index::SuccessorTable::kNone) {
        ++node.linkCounts[found];
        return;
    }
    const DWORD position = node.successorCount;
    // Both arrays share one capacity, so it is recorded only after both have grown.
    if (position == links.capacity) {
        const DWORD grown = GrownCapacity(links.capacity, std::size_t{position} + 1);
        const std::size_t used = std::size_t{position} * sizeof(DWORD);
        void* successors = regrowArray(node.successors, used, std::size_t{grown} * sizeof(DWORD));
        if (!successors) return;
        node.successors = static_cast<DWORD*>(successors);
        void* counts = regrowArray(node.linkCounts, used, std::size_t{grown} * sizeof(DWORD));
        if (!counts) return;  // successors merely has spare room now; both stay valid
        node.linkCounts = static_cast<DWORD*>(counts);
        links.capacity = grown;
    }
    try {
        links.positions.prepare(node.successors, position);
    } catch (const std::bad_alloc&) {
        // The new capacity stands, but the successor count has not moved, so the spare slot is
        // simply used by a later link.
        return;
    }
    node.successors[position] = to;
    node.linkCounts[position] = 1;
    node.successorCount = position + 1;
    links.positions.appended(node.successors, node.successorCount);
}

namespace {

char16_t LowerCase(char16_t c) {
    // The unsigned subtraction wraps for characters below 'A', so one comparison tests both ends:
    // '@' becomes 0xFFFF and '[' becomes 26, and both are left alone.
    if (c < 0x80) return static_cast<char16_t>(c - u'A') < 26 ? static_cast<char16_t>(c + 32) : c;
    return towlower16(c);
}

}  // namespace

int Cbrain::Assimilate(const char16_t* text) {
    TraceLog(u"Cbrain::Assimilate([%s][out])", text);
    // One pass cuts the same words, in the same order, as asking GetWord for
    // word 0, 1, ... of CountWords(text) would: a word is the last one when
    // no letter follows it.
    DWORD previous = kNoNode;
    // Leading separators are skipped here, so each pass of the loop starts on a letter; text
    // without letters learns nothing and still returns 1.
    const char16_t* p = text;
    while (*p && !IsWordLetter(*p)) ++p;
    for (unsigned i = 0; *p; ++i) {
        TraceLog(u"calling GetWord");
        const char16_t* start = p;
        while (IsWordLetter(*p)) ++p;
        // A run longer than 259 letters is cut to its first 259, while p has already passed the
        // whole run, so the rest does not become another word.
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(p - start), kWordCapacity - 1);
        while (*p && !IsWordLetter(*p)) ++p;
        // Known only after the separators are skipped: in "the cat." the full stop is passed
        // first, and "cat" is still the last word.
        const bool last = *p == 0;
        char16_t word[kWordCapacity];
        for (std::size_t k = 0; k < length; ++k) word[k] = LowerCase(start[k]);
        word[length] = 0;
        TraceLog(u"Cbrain::Assimilate word[%d]:[%s]", i, word);
        TraceLog(u"Cbrain::Assimilate total nodes:%d", header.nodeCount);
        const std::u16string_view view(word, length);
        DWORD current = lookup(view);
        TraceLog(u"Cbrain::Assimilate found: %d", current == kNoNode ? 0 : 1);
        if (current != kNoNode) {
            // The node's flag and its mark in beginnings_ must change together; a known word may
            // begin a sentence for the first time here.
            if (i == 0 && !nodes[current].beginsSentence) {
                nodes[current].beginsSentence = 1;
                beginnings_.set(current);
            }
            if (last) nodes[current].endsSentence = 1;
        } else {
            current = appendNode(view, i == 0, last);
            // Out of memory: the words learned so far stay as they are.
            if (current == kNoNode) break;
        }
        // Linking waits until the current word has a node, since link needs both indices. "the cat
        // sat" on an empty brain makes nodes 0, 1 and 2 and the links 0 to 1 and 1 to 2.
        if (previous != kNoNode) link(previous, current);
        previous = current;
    }
    return 1;
}

void Cbrain::rebuildIndexes() {
    // Each name is hashed without its terminator, as lookup passes it, so nameLength must be at
    // least 1 in every node.
    IndexBuilder indexes(*this, header.nodeCount);
    for (DWORD k = 0; k < header.nodeCount; ++k)
        indexes.add(k, brain_index::HashWord(std::u16string_view(nodes[k].name, nodes[k].nameLength - 1)));
    indexes.finish(header.nodeCount);
}
