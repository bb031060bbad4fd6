// The brain: a first-order word chain learned from sentences.
//
// One node per distinct lower-case word; each node knows which words followed
// it (in the order first seen, each once), how often, and whether the word
// has begun or ended a sentence. Nodes are only appended, so an index names
// the same word until Clear. The brain file ("brain.dat") stores the header
// and the nodes exactly in this layout.
//
// Threads: a Cbrain is not locked inside. The program keeps one, guarded by
// BrainLock (control/), held for the whole of each use. RandomNumber and the
// generator behind it are per thread and need no lock. A load of a file of
// 256 KiB or more runs on up to four threads of its own (the file's checksum
// on one, the entries in chunks on the others and the caller), every one of
// them joined before the load returns.
//
//   Cbrain brain;
//   brain.Assimilate(u"the cat sat");
//   char16_t reply[kLineCapacity] = {};
//   brain.GenerateReply(u"the cat", reply);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/core/types.h"
#include "engine/flat_index.h"
#include "engine/line.h"

// Capacity of GetWord's result area, terminator included.
constexpr std::size_t kWordCapacity = 260;

// Diagnostic trace with %d and %s placeholders; this build traces nothing.
template <typename... Args>
inline void TraceLog(const char16_t* /*format*/, const Args&... /*args*/) {}

// A non-negative number, 0..33021, from the tick count alone: the calling
// thread's generator is reseeded with the tick count modulo 255 and one value
// is drawn, plus the tick count (read again) modulo 255. Later crt::rand()
// calls on the same thread continue the sequence it started.
int RandomNumber();

// The letter test that cuts words (the platform's _isctype under _ALPHA):
// every other character separates them. ASCII is answered here, inline,
// since nearly every character learned is ASCII.
bool IsWordLetterBeyondAscii(char16_t c);
inline bool IsWordLetter(char16_t c) {
    if (c < 0x80) return static_cast<char16_t>((c | 0x20) - u'a') < 26;
    return IsWordLetterBeyondAscii(c);
}

#pragma pack(push, 1)
struct BrainHeader {
    char tag[15];
    BYTE reserved;
    DWORD version;
    DWORD nodeCount;
};
#pragma pack(pop)
static_assert(sizeof(BrainHeader) == 24);

struct BrainNode {
    DWORD index;
    BYTE beginsSentence;
    BYTE endsSentence;
    BYTE unused[2];
    DWORD nameLength;       // characters of name including its terminator
    DWORD successorCount;   // entries in successors and linkCounts
    char16_t* name;         // owned (malloc), lower case, zero-terminated
    DWORD* successors;      // owned (malloc), node indices, null when successorCount is 0
    DWORD* linkCounts;      // owned (malloc), parallel to successors
};

// How the brain gets memory. The program uses the C library's allocator;
// tests swap in one that fails on purpose.
struct BrainAllocator {
    void* (*allocate)(std::size_t bytes);
    void* (*reallocate)(void* block, std::size_t bytes);
    void (*release)(void* block);
};
const BrainAllocator& DefaultBrainAllocator();

constexpr char kBrainTag[] = "VARN-BRAIN-FILE";

// What the last load found.
enum class BrainLoadOutcome {
    Sound,       // read whole and sound
    Missing,     // no file: an empty brain that a save may create
    Salvaged,    // read and found damaged: the sound part is loaded, the original copied aside
    Unreadable,  // could not be read (or damaged and its copy could not be made): must not be saved over
};

// Which bytes a brain file holds, for telling whether a journal belongs to it.
struct BrainFileIdentity {
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    bool operator==(const BrainFileIdentity& other) const {
        return exists == other.exists && size == other.size && checksum == other.checksum;
    }
};

// The checksum BrainFileIdentity uses, over a whole file's bytes; `seed` lets
// it run over a file in pieces (pass the last result).
std::uint64_t BrainChecksum(const unsigned char* data, std::size_t size, std::uint64_t seed = 0);
constexpr DWORD kBrainVersion = 0x00010100;

class Cbrain {
public:
    Cbrain();
    explicit Cbrain(const BrainAllocator& allocator);
    ~Cbrain();
    Cbrain(const Cbrain&) = delete;
    Cbrain& operator=(const Cbrain&) = delete;

    // Words are maximal runs of letters; everything else separates them.
    unsigned CountWords(const char16_t* text) const;
    // Word n (from 0) of text, lower-cased, in this brain's result area (valid
    // until the next call); empty when the text has no word n.
    const char16_t* GetWord(const char16_t* text, unsigned n);

    // Learns one sentence: every word becomes (or is) a node, the first word
    // begins a sentence, the last ends one, each consecutive pair is linked.
    // Always returns 1. When memory runs out the rest of the sentence is not
    // learned; the brain stays consistent.
    int Assimilate(const char16_t* text);

    // Index of the node named `word`; 0 when there is none (0 is also the
    // first node's index).
    DWORD FindWord(const char16_t* word) const;

    // Releases every node. The header's tag, reserved byte and version stay.
    void Clear();

    // Fills `reply` (kLineCapacity units) with a random walk through the
    // chain, seeded from a word of `input` or from a sentence beginning. Leaves
    // `reply` untouched when the brain is empty. Never writes more than kLongestLine
    // characters: the walk stops before a word that would not fit.
    void GenerateReply(const char16_t* input, char16_t* reply);

    // Writes the brain file at the device path `path`: a new file beside the
    // real file (a symbolic link is followed and stays a link), synced, moved
    // over the old one, and the folder synced. Returns 1 when every byte
    // reached the disk; on failure 0, any existing file is left whole and
    // LastSaveProblem() says why. A file the user may not write (or a
    // folder) is not replaced. A new file is made private (0600, narrowed by
    // the umask); a replaced one keeps its mode. (SaveTo with the device's
    // write path.)
    int SaveBrainToFile(const char16_t* path);

    // Replaces the brain with the file's at the device path `path`. Returns 1
    // when the file was read whole and sound. A damaged file (short or
    // inconsistent) is first copied aside, never over an earlier copy
    // ("<path>.damaged", then "<path>.damaged.2", ...); its sound part is
    // loaded (every whole node before the damage, without links past what
    // was loaded) and 0 is returned. 0 with an empty brain when the file
    // cannot be read or memory runs out. LastLoadOutcome() tells these cases
    // apart. (LoadFrom with the device's read and write paths.)
    int LoadBrainFromFile(const char16_t* path);

    // Loads as LoadBrainFromFile does, but writes nothing: a damaged file is
    // not copied aside (its sound part is loaded and 0 returned, with
    // LastLoadProblem() saying why).
    int LoadBrainForReading(const char16_t* path);

    // The same on the host's own paths, as the brain store (brain_store.h)
    // resolves them once: `from` is read; a damaged file's copy is kept as
    // "<copyBeside>.damaged" (..., none when `copyBeside` is empty).
    int LoadFrom(const std::string& from, const std::string& copyBeside);
    // `realFile`: the file a save replaces, links already followed.
    int SaveTo(const std::string& realFile);

    // The bytes SaveBrainToFile would write, in memory: a snapshot that can
    // be written to the file later without the brain (WriteBrainFile).
    std::vector<unsigned char> BrainFileBytes();
    // Writes such bytes as the brain file `realFile`, as SaveTo does. True
    // when saved, with `written` naming the bytes; else `problem`.
    static bool WriteBrainFile(const std::string& realFile, const std::vector<unsigned char>& bytes,
                               std::string& problem, BrainFileIdentity& written);

    BrainLoadOutcome LastLoadOutcome() const { return loadOutcome_; }
    // The host path of the copy the last salvage kept.
    const std::string& LastDamagedCopy() const { return damagedCopy_; }
    // The bytes the last load read, or the last save wrote.
    const BrainFileIdentity& FileIdentity() const { return fileIdentity_; }
    // Why the last save failed: one line with the path and the reason.
    const std::string& LastSaveProblem() const { return saveProblem_; }

    // Reads the brain file `file` (a host path) as a load does, but writes
    // nothing. True when the file is sound and holds nothing that learning
    // never makes (UnlearnedBrainProblem, brain_report.h); otherwise
    // `problem` says why in one line. `identity`, when given, receives the
    // bytes read.
    static bool CheckBrainFile(const std::string& file, std::string& problem, BrainFileIdentity* identity = nullptr);

    // The reason the last load returned 0 (empty after a sound load).
    const std::string& LastLoadProblem() const { return loadProblem_; }

    // The file's header fields, in file order, and the nodes.
    BrainHeader header{};
    BrainNode* nodes = nullptr;

    DWORD nodeCount() const { return header.nodeCount; }

    // Rebuilds every table derived from the nodes (word lookup, link
    // positions, successor capacities, the list of sentence beginnings) from
    // the nodes alone, through IndexBuilder (engine/brain_index_builder.h),
    // the one place that knows them all, which a load uses as it reads the
    // nodes (a salvaged load rebuilds them after dropping links past the
    // nodes kept); code that edits `nodes` in place calls it after the edit, and
    // learning and replies then see the edited brain. Throws std::bad_alloc,
    // leaving the nodes intact.
    void rebuildIndexes();

private:
    // Whole-brain edits (engine/brain_edit.h) work on the nodes and end with
    // rebuildIndexes, so every derived table stays in line with them.
    friend class BrainEditor;

    static constexpr DWORD kNoNode = 0xFFFFFFFFu;

    DWORD lookup(std::u16string_view word) const;
    DWORD appendNode(std::u16string_view word, bool begins, bool ends);
    void link(DWORD from, DWORD to);
    bool reserveNodes(std::size_t count);
    DWORD pickSentenceBeginning();
    int load(const std::string& from, const std::string& copyBeside);
    // The header and the entries of a file's bytes, up to the first damage
    // (`problem` then says what it is); throws std::bad_alloc.
    std::size_t readFile(const unsigned char* data, std::size_t size, std::string& problem);
    // After a load that found `problem`: the sound part kept, the original
    // copied aside as "<copyBeside>.damaged" (not when that is empty). 0.
    int salvage(const std::string& problem, const unsigned char* data, std::size_t size, std::uint32_t mode,
                const std::string& copyBeside);
    // Empties the brain after memory ran out in a load; 0.
    int outOfMemory();
    // Reads the entries of a file `data` (of `size` bytes, `announced` nodes
    // in its header) into nodes, their arrays into the slab, and builds the
    // derived tables; stops before the first damaged entry, with `problem`
    // saying what is wrong with it. Returns where the entries read end.
    // Needs room for `room` nodes (no more fit in the file) and the slab;
    // throws std::bad_alloc. This thread walks the entries and enters the
    // words in order; a large file's chunks of entries are loaded beside it.
    std::size_t loadNodes(const unsigned char* data, std::size_t size, DWORD announced, DWORD room,
                          std::string& problem);
    // Builds the derived tables node by node, in index order.
    class IndexBuilder;
    void releaseNodes();
    // A loaded brain keeps every node's name, successors and counts in one
    // block (slab_). An array there is never released alone and grows by a
    // copy into a block of its own; these two tell the cases apart for every
    // array of a node. `usedBytes`: what the array holds now.
    void releaseArray(void* array);
    void* regrowArray(void* array, std::size_t usedBytes, std::size_t bytes);
    bool inSlab(const void* array) const;

    BrainAllocator alloc_;
    DWORD nodeCapacity_ = 0;
    unsigned char* slab_ = nullptr;
    std::size_t slabBytes_ = 0;
    // Per node: the capacity of its successor arrays and where each
    // successor stands in them.
    struct NodeLinks {
        brain_index::SuccessorTable positions;
        DWORD capacity = 0;
    };
    std::vector<NodeLinks> links_;
    // name -> node index (the names stay in the nodes).
    brain_index::WordTable wordIndex_;
    // One mark per node, set where beginsSentence is: the reply's seed among
    // the beginnings is found here, not by a walk over the nodes.
    brain_index::MarkTree beginnings_;
    char16_t wordResult_[kWordCapacity] = {};
    std::string loadProblem_;
    BrainLoadOutcome loadOutcome_ = BrainLoadOutcome::Missing;
    std::string damagedCopy_;
    BrainFileIdentity fileIdentity_;
    std::string saveProblem_;
};
