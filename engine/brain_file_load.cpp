// The entries of a brain file read into the brain: checked, copied into one
// slab and indexed in one pass, a large file's chunks of entries on up to
// three more threads while this one walks them and enters the words.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/brain.h"
#include "engine/brain_file_format.h"
#include "engine/brain_index_builder.h"

using namespace brain_format;

namespace {

// One node entry of the file, found sound by CheckEntry.
struct Entry {
    const unsigned char* fixed;  // its 28 fixed bytes
    DWORD nameLength;
    DWORD successorCount;
    std::size_t bytes;  // the whole entry
    const unsigned char* name() const { return fixed + kEntryFixedBytes; }
    const unsigned char* successors() const { return name() + std::size_t{nameLength} * 2; }
};

// Checks the entry at `at`: "" when it is sound, else what is wrong with it.
std::string CheckEntry(const unsigned char* data, std::size_t size, std::size_t at, DWORD announced, Entry& entry) {
    if (size - at < kEntryFixedBytes) return "file ends inside its entry";
    entry.fixed = data + at;
    entry.nameLength = GetU32(entry.fixed + 8);
    entry.successorCount = GetU32(entry.fixed + 12);
    const std::size_t body = std::size_t{entry.nameLength} * 2 + std::size_t{entry.successorCount} * 8;
    if (size - at - kEntryFixedBytes < body) return "file ends inside its entry";
    entry.bytes = kEntryFixedBytes + body;
    const unsigned char* name = entry.name();
    std::size_t textLength = 0;
    while (textLength < entry.nameLength && (name[2 * textLength] | name[2 * textLength + 1])) ++textLength;
    if (textLength == entry.nameLength) return "name without its terminator";  // a length of 0 too
    if (textLength != entry.nameLength - 1) return "name shorter than its length";
    if (textLength == 0) return "empty name";
    // The largest successor first (a loop the compiler can widen), the
    // offending one only when there is one.
    const unsigned char* successors = entry.successors();
    DWORD largest = 0;
    for (DWORD j = 0; j < entry.successorCount; ++j) largest = std::max(largest, GetU32(successors + 4 * j));
    if (entry.successorCount > 0 && largest >= announced) {
        for (DWORD j = 0; j < entry.successorCount; ++j) {
            const DWORD to = GetU32(successors + 4 * j);
            if (to >= announced)
                return "successor " + std::to_string(to) + " past the node count " + std::to_string(announced);
        }
    }
    return {};
}

// n bytes in whole 16-byte steps: up to 15 bytes past either end are read
// and written too (in the file, the next bytes or the slack; in the slab,
// the node's own tables, copied next, or room no node uses).
void CopyInSteps(void* to, const unsigned char* from, std::size_t n) {
    auto* out = static_cast<unsigned char*>(to);
    for (std::size_t i = 0; i < n; i += 16) std::memcpy(out + i, from + i, 16);
}

// Little-endian units and words of the file into the slab.
void CopyUnits(char16_t* to, const unsigned char* from, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        CopyInSteps(to, from, n * 2);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<char16_t>(from[2 * i] | (from[2 * i + 1] << 8));
    }
}
void CopyWords(DWORD* to, const unsigned char* from, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        CopyInSteps(to, from, n * 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = GetU32(from + 4 * i);
    }
}

}  // namespace

namespace {

// Entries [first, end) of a file, the first of them at byte `at`; after
// LoadRange, `sound` is where the first damaged one is (end when none is)
// and `soundEnd` the byte it starts at.
struct EntryRange {
    DWORD first = 0;
    DWORD end = 0;
    std::size_t at = 0;
    DWORD sound = 0;
    std::size_t soundEnd = 0;
};

// Loads the entries of `range` (each known to lie whole in the file) into
// `nodes`, their arrays into the slab and their words' hashes into `hashes`,
// up to the first damaged one. A node's arrays go to the slab at its entry's
// place in the file less the header (rounded up to a whole word): its name,
// padded to a whole word, then its successors and their counts, which
// follow each other in the file as in the slab. That part, with the 15
// bytes a copy in steps may write past it, ends before the next entry's
// part begins, so that ranges can be loaded side by side.
void LoadRange(const unsigned char* data, DWORD announced, BrainNode* nodes, unsigned char* slab,
               std::uint64_t* hashes, EntryRange& range) {
    std::size_t at = range.at;
    DWORD k = range.first;
    for (; k < range.end; ++k) {
        const unsigned char* fixed = data + at;
        BrainNode& node = nodes[k];
        node.index = GetU32(fixed);
        node.beginsSentence = fixed[4];
        node.endsSentence = fixed[5];
        node.unused[0] = node.unused[1] = 0;
        node.nameLength = GetU32(fixed + 8);
        node.successorCount = GetU32(fixed + 12);
        const std::size_t nameBytes = std::size_t{node.nameLength} * 2;
        const std::size_t tableBytes = std::size_t{node.successorCount} * 8;
        unsigned char* part = slab + ((at - kHeaderBytes + 3) & ~std::size_t{3});
        node.name = reinterpret_cast<char16_t*>(part);
        node.successors = node.linkCounts = nullptr;
        if (node.successorCount > 0) {
            node.successors = reinterpret_cast<DWORD*>(part + ((nameBytes + 3) & ~std::size_t{3}));
            node.linkCounts = node.successors + node.successorCount;
        }
        CopyUnits(node.name, fixed + kEntryFixedBytes, node.nameLength);
        CopyWords(node.successors, fixed + kEntryFixedBytes + nameBytes, 2 * std::size_t{node.successorCount});

        // Sound: a name of at least one unit and its terminator, no 0 before
        // it (looked for while the word is hashed), and no successor past the
        // node count (the largest one, in a loop the compiler can widen).
        bool zero = true;
        if (node.nameLength >= 2) hashes[k] = brain_index::HashUnits<true>(node.name, node.nameLength - 1, zero);
        DWORD largest = 0;
        for (DWORD j = 0; j < node.successorCount; ++j) largest = std::max(largest, node.successors[j]);
        if (zero || node.name[node.nameLength - 1] != 0 || largest >= announced) break;
        TraceLog(u"Items [%d][%s]", k, node.name);
        for (DWORD j = 0; j < node.successorCount; ++j)
            TraceLog(u"Succ: %d [s=%d]", node.successors[j], node.linkCounts[j]);
        at += kEntryFixedBytes + nameBytes + tableBytes;
    }
    range.sound = k;
    range.soundEnd = at;
}

// Threads a load of a file of `size` bytes uses, the calling one included.
unsigned LoadingThreads(std::size_t size) {
    if (size < kChecksumApart) return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// Nodes in one chunk of a load's work.
constexpr DWORD kChunkNodes = 1024;
// How far ahead of the entry at hand the walk over the entries reads.
constexpr std::size_t kWalkAhead = 8192;

// The chunks of a load: the walking thread sets each chunk's range as it
// passes it and then publishes it; a loader takes the next chunk, waits
// until it is published, loads it and marks it done.
struct Chunks {
    explicit Chunks(std::size_t n) : ranges(n), done(std::make_unique<std::atomic<bool>[]>(n)) {}
    // Loads the next chunk nobody has taken yet; false when none is left.
    bool loadNext(const unsigned char* data, DWORD announced, BrainNode* nodes, unsigned char* slab,
                  std::uint64_t* hashes) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= ranges.size()) return false;
        for (std::size_t seen = published.load(std::memory_order_acquire); seen <= i;
             seen = published.load(std::memory_order_acquire))
            published.wait(seen, std::memory_order_acquire);
        LoadRange(data, announced, nodes, slab, hashes, ranges[i]);
        done[i].store(true, std::memory_order_release);
        done[i].notify_all();
        return true;
    }
    void publish(std::size_t count) {
        published.store(count, std::memory_order_release);
        published.notify_all();
    }
    std::vector<EntryRange> ranges;
    std::unique_ptr<std::atomic<bool>[]> done;
    std::atomic<std::size_t> published{0};
    std::atomic<std::size_t> next{0};
};

}  // namespace

std::size_t Cbrain::loadNodes(const unsigned char* data, std::size_t size, DWORD announced, DWORD room,
                              std::string& problem) {
    // A sound entry is at least 32 bytes, so that no more than `room` of
    // them fit in the file.
    const DWORD count = std::min(announced, room);
    std::vector<std::uint64_t> hashes(count);
    Chunks chunks((std::size_t{count} + kChunkNodes - 1) / kChunkNodes);
    const auto load = [&] { return chunks.loadNext(data, announced, nodes, slab_, hashes.data()); };
    // The helpers are joined on every way out, before anything they use ends.
    const unsigned threads = LoadingThreads(size);
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    struct Joined {
        std::vector<std::thread>& threads;
        ~Joined() {
            for (std::thread& thread : threads) thread.join();
        }
    } joined{helpers};
    for (unsigned i = 1; i < threads && chunks.ranges.size() > 1; ++i) {
        try {
            helpers.emplace_back([&load] { while (load()) {} });
        } catch (const std::system_error&) {
            break;  // this thread does their share
        }
    }

    // The walk: where each chunk starts, and how many entries lie whole in
    // the file.
    std::size_t at = kHeaderBytes;
    DWORD whole = 0;
    for (; whole < count; ++whole) {
        if (whole % kChunkNodes == 0) {
            const std::size_t i = whole / kChunkNodes;
            if (i > 0) chunks.publish(i);
            chunks.ranges[i].first = whole;
            chunks.ranges[i].end = std::min(whole + kChunkNodes, count);
            chunks.ranges[i].at = at;
        }
        // Each step waits for its entry's lengths: the bytes a few entries
        // ahead are asked for early.
        __builtin_prefetch(data + at + kWalkAhead);
        if (size - at < kEntryFixedBytes) break;
        const std::size_t body = std::size_t{GetU32(data + at + 8)} * 2 + std::size_t{GetU32(data + at + 12)} * 8;
        if (size - at - kEntryFixedBytes < body) break;
        at += kEntryFixedBytes + body;
    }
    for (std::size_t i = whole / kChunkNodes; i < chunks.ranges.size(); ++i) {
        EntryRange& range = chunks.ranges[i];
        if (i > whole / kChunkNodes || whole % kChunkNodes == 0) range.first = whole;
        range.end = whole;
        if (range.first == whole) range.at = at;
    }
    chunks.publish(chunks.ranges.size());
    // Made while the helpers load; should it fail, they end their chunks and
    // are joined.
    IndexBuilder indexes(*this, count);

    // The words of each chunk, in order, as soon as it is loaded (this
    // thread loads what the helpers have not taken meanwhile), up to the
    // first damaged entry.
    DWORD sound = whole;
    for (std::size_t i = 0; i < chunks.ranges.size(); ++i) {
        while (!chunks.done[i].load(std::memory_order_acquire)) {
            if (!load()) chunks.done[i].wait(false, std::memory_order_acquire);
        }
        const EntryRange& range = chunks.ranges[i];
        for (DWORD k = range.first; k < range.sound; ++k) indexes.add(k, hashes[k]);
        if (range.sound < range.end) {
            sound = range.sound;
            at = range.soundEnd;
            break;
        }
    }
    if (sound < announced) {
        Entry entry{};
        problem = CheckEntry(data, size, at, announced, entry);
        if (problem.empty()) problem = "file ends inside its entry";  // not reached
        problem = "node " + std::to_string(sound) + ": " + problem;
    }
    header.nodeCount = sound;
    indexes.finish(sound);
    return at;
}

