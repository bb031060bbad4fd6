// The brain file (brain_file_format.h): its bytes written, and read into a
// brain. The entries are loaded in brain_file_load.cpp, a damaged file's
// sound part kept in brain_file_salvage.cpp.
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
#include "engine/brain_file_format.h"
#include "engine/brain_file_write.h"
#include "engine/brain_index_builder.h"
#include "engine/brain_paths.h"
#include "engine/brain_report.h"

namespace {

using namespace brain_format;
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
        // new[] without an initialiser leaves the bytes as they are, as
        // make_unique_for_overwrite does (which not every standard library has).
        return std::unique_ptr<unsigned char[]>(new unsigned char[capacity + kCopySlack + kReadAlignment - 1]);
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

namespace {

// The checksum of a large file runs on a thread of its own beside the reading
// of the nodes; the object joins it on every way out and names the bytes.
class FileIdentityTaker {
public:
    FileIdentityTaker(BrainFileIdentity& target, const FileBytes& file) : into_(target), bytes_(file) {
        if (bytes_.size >= kChecksumApart) {
            try {
                apart_ = std::thread([this] { checksum_ = BrainChecksum(bytes_.data, bytes_.size); });
            } catch (const std::system_error&) {
                // No thread to be had: the checksum is taken here, below.
            }
        }
        if (!apart_.joinable()) checksum_ = BrainChecksum(bytes_.data, bytes_.size);
    }
    ~FileIdentityTaker() {
        if (apart_.joinable()) apart_.join();
        into_ = BrainFileIdentity{true, bytes_.size, checksum_};
    }
    FileIdentityTaker(const FileIdentityTaker&) = delete;
    FileIdentityTaker& operator=(const FileIdentityTaker&) = delete;

private:
    BrainFileIdentity& into_;
    const FileBytes& bytes_;
    std::uint64_t checksum_ = 0;
    std::thread apart_;
};

}  // namespace

std::size_t Cbrain::readFile(const unsigned char* data, std::size_t size, std::string& problem) {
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
    // entry's place in the file, less the header (loadNodes).
    const std::size_t remaining = size > kHeaderBytes ? size - kHeaderBytes : 0;
    const std::size_t plausible = std::min<std::size_t>(announced, remaining / (kEntryFixedBytes + 2));
    if (plausible > 0) {
        slab_ = static_cast<unsigned char*>(alloc_.allocate(remaining));
        slabBytes_ = slab_ ? remaining : 0;
        if (!slab_ || !reserveNodes(plausible)) throw std::bad_alloc();
    }
    if (!problem.empty()) return kHeaderBytes;
    const std::size_t at = loadNodes(data, size, announced, static_cast<DWORD>(plausible), problem);
    if (problem.empty() && at != size) problem = std::to_string(size - at) + " bytes after the last node";
    return at;
}

int Cbrain::outOfMemory() {
    releaseNodes();
    loadProblem_ = "out of memory";
    loadOutcome_ = BrainLoadOutcome::Unreadable;
    return 0;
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
    const FileIdentityTaker identity(fileIdentity_, bytes);
    std::string problem;
    try {
        readFile(bytes.data, bytes.size, problem);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
    if (problem.empty()) return 1;
    return salvage(problem, bytes.data, bytes.size, mode, copyBeside);
}
