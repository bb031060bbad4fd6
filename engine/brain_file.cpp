// The brain file: a 24-byte header, then one entry per node in index order.
// All integers little-endian. An entry is 28 fixed bytes (index, the two
// flags, two zero bytes, name length, successor count, three unused words),
// the name in UTF-16LE with its terminator, the successor indices, the link
// counts.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "device/core/file_system.h"
#include "device/core/files.h"
#include "engine/brain.h"
#include "engine/brain_file_write.h"
#include "engine/brain_index_builder.h"
#include "engine/brain_paths.h"
#include "engine/brain_report.h"

namespace {

constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kEntryFixedBytes = 28;
// From this size on a load takes the file's checksum on a second thread.
constexpr std::size_t kChecksumApart = std::size_t{1} << 18;

void PutU32(unsigned char* p, DWORD v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

DWORD GetU32(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        DWORD v;
        std::memcpy(&v, p, sizeof v);  // one load, which the compiler does not always see in the shifts below
        return v;
    }
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Bytes readable past the end of a loaded file's bytes, so that names and
// tables can be copied in whole 16-byte steps.
constexpr std::size_t kCopySlack = 16;
// Where in a block a file's bytes start. A large block from the C library
// starts 16 bytes into a page, and the kernel's copy from the file's pages
// into such a block runs several times slower on some processors (AMD EPYC:
// 1.1 ms for the 2.8 MB of a million-word brain against 0.22 ms): the bytes
// start at a whole cache line instead.
constexpr std::size_t kReadAlignment = 64;

// A file's bytes, in a block that is not cleared before the read fills it
// (with kCopySlack bytes more, never filled).
struct FileBytes {
    std::unique_ptr<unsigned char[]> block;
    unsigned char* data = nullptr;  // in block, at a whole kReadAlignment
    std::size_t size = 0;

    // A block for `capacity` bytes, the slack and the alignment.
    static std::unique_ptr<unsigned char[]> Make(std::size_t capacity) {
        return std::make_unique_for_overwrite<unsigned char[]>(capacity + kCopySlack + kReadAlignment - 1);
    }
    static unsigned char* Start(const std::unique_ptr<unsigned char[]>& block) {
        const auto at = reinterpret_cast<std::uintptr_t>(block.get());
        return block.get() + (kReadAlignment - at % kReadAlignment) % kReadAlignment;
    }
};

// Reads the whole file; false with `error` set when it cannot be read. A
// regular file is read with one read into a block of its size (and a byte
// more, to see its end); only a file that grows meanwhile, or one whose size
// is not known, takes more.
bool ReadWholeFile(const std::string& path, FileBytes& bytes, std::uint32_t& mode, device::fs::Error& error) {
    namespace fs = device::fs;
    fs::File file = fs::File::Open(path, fs::File::Access::Read, error);
    if (!file) return false;
    const fs::Info info = file.Stat(&error);
    if (!info.exists) return false;
    mode = info.mode;
    try {
        std::size_t capacity = info.regular && info.size > 0 ? static_cast<std::size_t>(info.size) + 1
                                                             : std::size_t{1} << 16;
        bytes.block = FileBytes::Make(capacity);
        bytes.data = FileBytes::Start(bytes.block);
        bytes.size = 0;
        for (;;) {
            if (bytes.size == capacity) {
                const std::size_t larger = capacity + (std::size_t{1} << 16) + capacity / 2;
                auto grown = FileBytes::Make(larger);
                std::memcpy(FileBytes::Start(grown), bytes.data, bytes.size);
                bytes.block = std::move(grown);
                bytes.data = FileBytes::Start(bytes.block);
                capacity = larger;
            }
            const std::ptrdiff_t n = file.Read(bytes.data + bytes.size, capacity - bytes.size, error);
            if (n < 0) return false;
            if (n == 0) return true;
            bytes.size += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        error = fs::kOutOfMemory;
        return false;
    }
}

}  // namespace

namespace {

// Bytes into memory, for a snapshot of the brain.
class MemorySink {
public:
    explicit MemorySink(std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    void put(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }

private:
    std::vector<unsigned char>& bytes_;
};

// The file's bytes for a brain, into `out` (a Writer or a MemorySink).
template <typename Sink>
void PutBrain(const BrainHeader& header, const BrainNode* nodes, Sink& out) {
    unsigned char head[kHeaderBytes];
    std::memcpy(head, header.tag, sizeof header.tag);
    head[15] = header.reserved;
    PutU32(head + 16, header.version);
    PutU32(head + 20, header.nodeCount);
    out.put(head, sizeof head);
    std::vector<unsigned char> entry;
    for (DWORD k = 0; k < header.nodeCount; ++k) {
        const BrainNode& node = nodes[k];
        TraceLog(u"Items [%d][%s]", k, node.name);
        entry.assign(kEntryFixedBytes + std::size_t{node.nameLength} * 2 + std::size_t{node.successorCount} * 8, 0);
        unsigned char* p = entry.data();
        PutU32(p, node.index);
        p[4] = node.beginsSentence;
        p[5] = node.endsSentence;
        PutU32(p + 8, node.nameLength);
        PutU32(p + 12, node.successorCount);
        p += kEntryFixedBytes;
        for (DWORD i = 0; i < node.nameLength; ++i) {
            *p++ = static_cast<unsigned char>(node.name[i]);
            *p++ = static_cast<unsigned char>(node.name[i] >> 8);
        }
        for (DWORD j = 0; j < node.successorCount; ++j, p += 4) PutU32(p, node.successors[j]);
        for (DWORD j = 0; j < node.successorCount; ++j, p += 4) {
            TraceLog(u"Succ: %d [s=%d]", node.successors[j], node.linkCounts[j]);
            PutU32(p, node.linkCounts[j]);
        }
        out.put(entry.data(), entry.size());
    }
}

}  // namespace

int Cbrain::SaveBrainToFile(const char16_t* path) { return SaveTo(brain_paths::RealWritePath(path)); }

int Cbrain::SaveTo(const std::string& realFile) {
    std::memcpy(header.tag, kBrainTag, sizeof header.tag);
    header.version = kBrainVersion;
    saveProblem_.clear();
    brain_files::Writer written;
    const bool saved = brain_files::ReplaceFile(realFile, [this](brain_files::Writer& out) {
        PutBrain(header, nodes, out);
        return true;
    }, saveProblem_, &written);
    if (saved) fileIdentity_ = BrainFileIdentity{true, written.size(), written.checksum()};
    return saved ? 1 : 0;
}

std::vector<unsigned char> Cbrain::BrainFileBytes() {
    std::memcpy(header.tag, kBrainTag, sizeof header.tag);
    header.version = kBrainVersion;
    std::size_t total = kHeaderBytes;
    for (DWORD k = 0; k < header.nodeCount; ++k)
        total += kEntryFixedBytes + std::size_t{nodes[k].nameLength} * 2 + std::size_t{nodes[k].successorCount} * 8;
    std::vector<unsigned char> bytes;
    bytes.reserve(total);
    MemorySink sink(bytes);
    PutBrain(header, nodes, sink);
    return bytes;
}

bool Cbrain::WriteBrainFile(const std::string& realFile, const std::vector<unsigned char>& bytes,
                            std::string& problem, BrainFileIdentity& written) {
    brain_files::Writer out;
    if (!brain_files::ReplaceFile(realFile, [&](brain_files::Writer& w) {
            w.put(bytes.data(), bytes.size());
            return true;
        }, problem, &out))
        return false;
    written = BrainFileIdentity{true, out.size(), out.checksum()};
    return true;
}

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

int Cbrain::LoadBrainFromFile(const char16_t* path) {
    return load(device::host_path(path), brain_paths::RealWritePath(path));
}

int Cbrain::LoadBrainForReading(const char16_t* path) { return load(device::host_path(path), ""); }

int Cbrain::LoadFrom(const std::string& from, const std::string& copyBeside) { return load(from, copyBeside); }

bool Cbrain::CheckBrainFile(const std::string& file, std::string& problem, BrainFileIdentity* identity) {
    Cbrain brain;
    bool sound = brain.load(file, "") == 1;
    problem = brain.loadProblem_;
    if (identity) *identity = brain.fileIdentity_;
    // Sound as a file, but holding what learning never makes.
    if (sound) problem = UnlearnedBrainProblem(brain);
    return sound && problem.empty();
}

int Cbrain::load(const std::string& source, const std::string& copyBeside) {
    releaseNodes();
    loadProblem_.clear();
    damagedCopy_.clear();
    fileIdentity_ = BrainFileIdentity{};
    FileBytes bytes;
    std::uint32_t mode = 0600;
    device::fs::Error error = 0;
    if (!ReadWholeFile(source, bytes, mode, error)) {
        if (error == 0) error = device::fs::kIoError;
        // A path through a file where a folder should be holds no brain either.
        loadOutcome_ = device::fs::is_missing(error) ? BrainLoadOutcome::Missing : BrainLoadOutcome::Unreadable;
        loadProblem_ = "cannot be read: " + brain_paths::ErrorText(error);
        return 0;
    }
    loadOutcome_ = BrainLoadOutcome::Sound;
    // The checksum of a large file runs on a thread of its own beside the
    // reading of the nodes; `identity` joins it on every way out.
    struct Identity {
        BrainFileIdentity& into;
        const FileBytes& bytes;
        std::uint64_t checksum = 0;
        std::thread apart;
        Identity(BrainFileIdentity& target, const FileBytes& file) : into(target), bytes(file) {
            if (bytes.size >= kChecksumApart) {
                try {
                    apart = std::thread([this] { checksum = BrainChecksum(bytes.data, bytes.size); });
                } catch (const std::system_error&) {
                    // No thread to be had: the checksum is taken here, below.
                }
            }
            if (!apart.joinable()) checksum = BrainChecksum(bytes.data, bytes.size);
        }
        ~Identity() {
            if (apart.joinable()) apart.join();
            into = BrainFileIdentity{true, bytes.size, checksum};
        }
        Identity(const Identity&) = delete;
        Identity& operator=(const Identity&) = delete;
    } identity(fileIdentity_, bytes);

    const std::size_t size = bytes.size;
    const unsigned char* data = bytes.data;
    std::string problem;
    DWORD announced = 0;
    if (size < kHeaderBytes) {
        problem = "shorter than its header (" + std::to_string(size) + " bytes)";
    } else {
        std::memcpy(header.tag, data, sizeof header.tag);
        header.reserved = data[15];
        header.version = GetU32(data + 16);
        announced = GetU32(data + 20);
    }
    TraceLog(u"LoadBrainFromFile nodes=%d", announced);

    // Room for no more nodes than the remaining bytes could hold, and one
    // slab for every name and table: each node's part of it lies at its
    // entry's place in the file, less the header (LoadRange).
    const std::size_t remaining = size > kHeaderBytes ? size - kHeaderBytes : 0;
    const std::size_t plausible = std::min<std::size_t>(announced, remaining / (kEntryFixedBytes + 2));
    if (plausible > 0) {
        slab_ = static_cast<unsigned char*>(alloc_.allocate(remaining));
        slabBytes_ = slab_ ? remaining : 0;
        if (!slab_ || !reserveNodes(plausible)) {
            releaseNodes();
            loadProblem_ = "out of memory";
            loadOutcome_ = BrainLoadOutcome::Unreadable;
            return 0;
        }
    }

    std::size_t at = kHeaderBytes;
    try {
        if (problem.empty()) at = loadNodes(data, size, announced, static_cast<DWORD>(plausible), problem);
    } catch (const std::bad_alloc&) {
        releaseNodes();
        loadProblem_ = "out of memory";
        loadOutcome_ = BrainLoadOutcome::Unreadable;
        return 0;
    }
    if (problem.empty() && at != size) {
        problem = std::to_string(size - at) + " bytes after the last node";
    }

    if (!problem.empty()) {
        // Links may point at nodes that were announced but never loaded.
        const DWORD loaded = header.nodeCount;
        for (DWORD k = 0; k < loaded; ++k) {
            BrainNode& node = nodes[k];
            DWORD kept = 0;
            for (DWORD j = 0; j < node.successorCount; ++j) {
                if (node.successors[j] < loaded) {
                    node.successors[kept] = node.successors[j];
                    node.linkCounts[kept] = node.linkCounts[j];
                    ++kept;
                }
            }
            node.successorCount = kept;
        }
    }
    if (problem.empty()) return 1;
    try {
        rebuildIndexes();
    } catch (const std::bad_alloc&) {
        releaseNodes();
        loadProblem_ = "out of memory";
        loadOutcome_ = BrainLoadOutcome::Unreadable;
        return 0;
    }
    loadOutcome_ = BrainLoadOutcome::Salvaged;
    if (copyBeside.empty()) {
        loadProblem_ = problem;
        return 0;
    }

    // Keep the damaged original before anything can save over it. Without
    // that copy the file must never be saved over: it counts as unreadable
    // (the sound part stays loaded for this run).
    std::string copyProblem;
    const auto copy = brain_files::KeepCopy(copyBeside + ".damaged", data, size, mode,
                                            copyProblem);
    loadProblem_ = problem;
    if (copy) {
        damagedCopy_ = *copy;
    } else {
        loadOutcome_ = BrainLoadOutcome::Unreadable;
        loadProblem_ = "is damaged (" + problem + ") and no copy of it could be kept: " + copyProblem;
    }
    return 0;
}
