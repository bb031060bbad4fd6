/*
 * Stores learned lines as length-prefixed, checked binary records and reads them back. Read and
 * Replay go through Judge, which loads a journal and decides whether its header fits a given
 * brain, and then WalkRecords, which steps over the records until one fails its check. The
 * writer's path runs from Open through openLocked, which sets file_, path_ and size_; Append then
 * writes at size_. A save ends in either Restart, or PrepareNext followed by CommitNext or
 * AbandonNext. The members are shared under lock_, and the functions whose names end in Locked
 * expect the caller to hold it.
 */
#include "engine/brain_journal.h"

#include <array>
#include <cstring>
#include <vector>

#include "device/core/file_system.h"

#include "engine/brain_file_write.h"
#include "engine/brain_paths.h"

namespace fs = device::fs;

namespace {

constexpr char kMagic[8] = {'V', 'A', 'R', 'N', 'J', 'R', 'N', 'L'};
constexpr std::uint32_t kVersion = 2;
// The form earlier releases wrote: read, never written.
constexpr std::uint32_t kVersionOne = 1;
// 8 bytes of magic, 4 of version, 4 for whether the brain file existed, 8 of size and 8 of
// checksum make 32. Records start here, so no valid record position is smaller.
constexpr std::size_t kHeaderBytes = 32;
// Four bytes of length and four of check. With the tail, the smallest version 2 record (a clear or
// an empty line) takes 12 bytes.
constexpr std::size_t kRecordHead = 8;
constexpr std::size_t kRecordTail = 4;  // the line's CRC-32C (version 2)
// A line of the chat holds at most kLongestLine units; a text of the string table a
// few more. Anything far larger is damage, not a line.
constexpr std::uint32_t kLongestLine = 1u << 16;

using Bytes = std::vector<unsigned char>;

// A journal is the user's alone, whatever a file it replaces had.
constexpr std::uint32_t kJournalMode = 0600;

// Written byte by byte, lowest first, so the file is the same whatever the host's byte order: 1
// becomes 01 00 00 00.
void PutU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Works at any alignment; the caller must have made sure that four bytes are there. Each byte is
// widened before its shift because a plain unsigned char would become a signed int, which a shift
// by 24 can overflow.
std::uint32_t GetU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t GetU64(const unsigned char* p) { return GetU32(p) | (static_cast<std::uint64_t>(GetU32(p + 4)) << 32); }

// The order here fixes the offsets that Judge reads: version at 8, the existed flag at 12, size at
// 16, checksum at 24. No check covers these bytes, so a header can be exchanged without touching
// the records after it.
Bytes Header(const BrainFileIdentity& brain) {
    Bytes out(kMagic, kMagic + 8);
    PutU32(out, kVersion);
    PutU32(out, brain.exists ? 1 : 0);
    PutU64(out, brain.size);
    PutU64(out, brain.checksum);
    return out;
}

// Version 1's check of a record.
std::uint32_t VersionOneChecksum(std::uint32_t units, const unsigned char* payload, std::size_t bytes) {
    // The length is mixed in so that the same bytes under another length give another check. The +
    // 1 makes an empty line count too; for kClearRecord it wraps to 0, which leaves the plain hash
    // of no bytes.
    return static_cast<std::uint32_t>(BrainChecksum(payload, bytes) ^ (0x9E3779B9u * (units + 1)));
}

// A record of the present form: the length and its check, the line, the
// line's check.
void PutRecord(Bytes& out, const char16_t* line, std::size_t units) {
    // `out` may already hold a header or earlier records, so this record's start is remembered as
    // an offset; a pointer would not survive the vector growing.
    const std::size_t head = out.size();
    PutU32(out, line ? static_cast<std::uint32_t>(units) : BrainJournal::kClearRecord);
    PutU32(out, Crc32c(out.data() + head, 4));
    const std::size_t payload = out.size();
    for (std::size_t i = 0; line && i < units; ++i) {
        out.push_back(static_cast<unsigned char>(line[i]));
        out.push_back(static_cast<unsigned char>(line[i] >> 8));
    }
    // For a clear the loop adds nothing, and the CRC-32C of no bytes is 0, so such a record ends
    // in four zero bytes.
    PutU32(out, Crc32c(out.data() + payload, out.size() - payload));
}

// A null line gives a clear record. A line of 2 units takes 8 + 4 + 4 = 16 bytes.
Bytes Record(const char16_t* line) {
    Bytes out;
    const std::size_t units = line ? std::char_traits<char16_t>::length(line) : 0;
    out.reserve(kRecordHead + units * 2 + kRecordTail);
    PutRecord(out, line, units);
    return out;
}

// Appends to `bytes`, so the caller passes it empty. After a failure it may hold the part read so
// far.
bool ReadAll(const std::string& path, Bytes& bytes, fs::Error& error) {
    fs::File file = fs::File::Open(path, fs::File::Access::Read, error);
    if (!file) return false;
    unsigned char chunk[1 << 16];
    for (;;) {
        const std::ptrdiff_t n = file.Read(chunk, sizeof chunk, error);
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// Walks the records of a journal's bytes, in the form of `version`; returns
// where the whole records end.
std::size_t WalkRecords(const Bytes& bytes, std::uint32_t version, BrainJournal::Contents& contents,
                        const std::function<void(const char16_t*)>& learn) {
    // The caller must have had the bytes accepted by Judge: with fewer than kHeaderBytes the
    // unsigned subtraction in the loop condition would wrap.
    std::size_t at = kHeaderBytes;
    std::u16string line;
    const std::size_t tail = version == kVersionOne ? 0 : kRecordTail;
    while (bytes.size() - at >= kRecordHead) {
        const unsigned char* head = bytes.data() + at;
        const std::uint32_t units = GetU32(head);
        const std::uint32_t checksum = GetU32(head + 4);
        const bool clear = units == BrainJournal::kClearRecord;
        const std::size_t payload = clear ? 0 : std::size_t{units} * 2;
        // In version 2 the length is proved before it is used to find the line's end. Version 1
        // has no separate check for it, so there only the bounds below stand between a damaged
        // length and the hash.
        if (version != kVersionOne && Crc32c(head, 4) != checksum) break;
        // The loop condition leaves at least kRecordHead bytes, so the subtraction cannot wrap. A
        // version 2 record of 3 units needs 6 + 4 bytes after its head; with fewer it counts as
        // cut short. This must come before the checks below, which read that far.
        if ((!clear && units > kLongestLine) || bytes.size() - at - kRecordHead < payload + tail) break;
        const unsigned char* text = head + kRecordHead;
        if (version == kVersionOne ? VersionOneChecksum(units, text, payload) != checksum
                                   : Crc32c(text, payload) != GetU32(text + payload))
            break;
        // An empty `learn` is allowed: the walk then only counts the records and finds their end,
        // as Open and openLocked use it.
        if (learn) {
            if (clear) {
                learn(nullptr);
            } else {
                line.assign(units, u'\0');
                const unsigned char* p = bytes.data() + at + kRecordHead;
                for (std::uint32_t i = 0; i < units; ++i) line[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
                learn(line.c_str());
            }
        }
        ++contents.lines;
        // Moves on only past a record that passed its checks, so the returned value is always a
        // place where a new record may begin.
        at += kRecordHead + payload + tail;
    }
    // Also true for a few stray bytes too short for a head. A header, one 16-byte record and 5
    // more bytes make 53: the walk returns 48 and sets cutShort.
    contents.cutShort = at != bytes.size();
    return at;
}

// Reads a journal and judges it; `bytes` keeps what was read, `version` the
// form of its records. With `anyBrain` a journal of this program's applies
// whatever bytes it names.
BrainJournal::Contents Judge(const std::string& path, const BrainFileIdentity& brain, Bytes& bytes,
                             std::uint32_t& version, bool anyBrain = false) {
    BrainJournal::Contents contents;
    fs::Error error = 0;
    if (!ReadAll(path, bytes, error)) {
        // A missing journal is no problem: exists stays false and problem stays empty, though
        // readable is false as well. To tell a real read failure, test exists together with
        // !readable.
        contents.exists = !fs::is_missing(error);
        contents.readable = false;
        if (contents.exists) contents.problem = "cannot be read: " + brain_paths::ErrorText(error);
        return contents;
    }
    contents.exists = true;
    // A file shorter than the header, an empty one included, gets version 0, so nothing is read
    // past its end; the length test below then comes first for the same reason.
    version = bytes.size() < kHeaderBytes ? 0 : GetU32(bytes.data() + 8);
    // Whether the brain file existed is 0 or 1, nothing else.
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, 8) != 0 ||
        (version != kVersion && version != kVersionOne) || GetU32(bytes.data() + 12) > 1) {
        contents.problem = "is not a journal of this program's";
        return contents;
    }
    const BrainFileIdentity named{GetU32(bytes.data() + 12) != 0, GetU64(bytes.data() + 16), GetU64(bytes.data() + 24)};
    // Only the match with the brain is waived by anyBrain; the magic, version and flag tests above
    // hold in both cases.
    if (!anyBrain && !(named == brain)) {
        contents.problem = "was started for other contents of the brain file (" +
                           (named.exists ? std::to_string(named.size) + " bytes" : std::string("no file")) +
                           "), so its lines are already in it or belong to another brain";
        return contents;
    }
    contents.applies = true;
    return contents;
}

}  // namespace

// Handles a byte at a time through a table built at compile time. The register is inverted on the
// way in and out, so passing an earlier result as `crc` undoes its final inversion and the sum
// goes on as if both stretches were one.
std::uint32_t Crc32c(const unsigned char* data, std::size_t size, std::uint32_t crc) {
    static constexpr auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Each step drops the lowest bit and, if it was 1, mixes in the polynomial. For i =
            // 128 seven plain shifts leave 1 and the eighth gives 0x82F63B78, the table's entry
            // 128.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;  // reflected 0x1EDC6F41
            table[i] = c;
        }
        return table;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

BrainJournal::~BrainJournal() { Close(); }

// The journal keeps the brain's rule: a link is followed (and stays a link).
std::string BrainJournal::PathFor(const std::string& brainFile) {
    // The inner call finds the brain's real file, the outer one follows the journal's own link.
    // With brain.dat linked to /data/b.dat the result is /data/b.dat.journal, or whatever that
    // links to.
    return brain_paths::FollowLinks(brain_paths::FollowLinks(brainFile) + ".journal");
}

// The suffix goes on after the links are followed, so the next journal lies in the real journal's
// folder and a rename can move it into place. PrepareNext, CommitNext and dropNextLocked build the
// same name from path_.
std::string BrainJournal::NextPathFor(const std::string& brainFile) { return PathFor(brainFile) + ".next"; }

BrainJournal::Contents BrainJournal::Read(const std::string& brainPath, const BrainFileIdentity& brain,
                                          const std::function<void(const char16_t*)>& learn, Whose whose) {
    Bytes bytes;
    std::uint32_t version = 0;
    Contents contents = Judge(PathFor(brainPath), brain, bytes, version, whose == Whose::AnyBrain);
    if (!contents.applies) {
        // A background save killed after its rename: the next generation's
        // journal names the brain now on disk.
        Bytes next;
        std::uint32_t nextVersion = 0;
        // The next journal must name the brain exactly, even when `whose` is AnyBrain. If it does
        // not, the first journal's contents are returned, with the reason why that one does not
        // apply.
        Contents nextContents = Judge(NextPathFor(brainPath), brain, next, nextVersion);
        if (nextContents.applies) {
            contents = nextContents;
            bytes.swap(next);
            version = nextVersion;
        }
    }
    // lines and cutShort are filled in only here, so they keep their defaults for a journal that
    // does not apply.
    if (contents.applies) WalkRecords(bytes, version, contents, learn);
    return contents;
}

BrainJournal::Contents BrainJournal::Replay(const std::string& brainPath, Cbrain& brain, Whose whose) {
    // Read compares the journal with this identity before the first line is learned.
    const BrainFileIdentity identity = brain.FileIdentity();
    return Read(brainPath, identity, [&](const char16_t* line) {
        if (line) brain.Assimilate(line);
        else brain.Clear();
    }, whose);
}

// Settles what is on disk in three steps: with AnyBrain the journal gets a new header, then a
// leftover next journal is moved in or removed, and at last openLocked opens what stands at
// `path`. The order matters, since the later steps judge the file the earlier ones left.
bool BrainJournal::Open(const std::string& brainPath, const BrainFileIdentity& brain, std::string& problem,
                        Whose whose) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string path = PathFor(brainPath);
    if (whose == Whose::AnyBrain) {
        // Its whole records go on under a header for `brain`.
        Bytes bytes;
        std::uint32_t version = 0;
        Contents contents = Judge(path, brain, bytes, version, true);
        if (contents.applies) {
            Bytes fresh = Header(brain);
            if (version == kVersion) {
                const std::size_t end = WalkRecords(bytes, version, contents, {});
                // Version 2 records are copied as they are, since their checks do not depend on
                // the header. The copy stops at `end`, which leaves out a damaged or cut-off rest.
                fresh.insert(fresh.end(), bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes),
                             bytes.begin() + static_cast<std::ptrdiff_t>(end));
            } else {  // an earlier release's records, written anew in the present form
                WalkRecords(bytes, version, contents, [&](const char16_t* line) {
                    PutRecord(fresh, line, line ? std::char_traits<char16_t>::length(line) : 0);
                });
            }
            if (!brain_files::ReplaceFile(path, [&](brain_files::Writer& out) {
                    out.put(fresh.data(), fresh.size());
                    return true;
                }, problem, nullptr, kJournalMode))
                return false;
        }
    }
    const std::string nextPath = NextPathFor(brainPath);
    if (fs::link_info(nextPath).exists) {
        // The next generation's journal of a save that was killed: it takes
        // over when it names the brain that was loaded; else it is stale.
        Bytes ignored, next;
        std::uint32_t version = 0;
        // The journal in place wins: when it already names the brain, the next one is removed
        // without being judged.
        const bool current = Judge(path, brain, ignored, version).applies;
        fs::Error error = 0;
        if (!current && Judge(nextPath, brain, next, version).applies) {
            if (!fs::rename(nextPath, path, error)) {
                problem = "cannot replace " + path + ": " + brain_paths::ErrorText(error);
                return false;
            }
            // A rename is kept through a power cut only once the folder itself is synced.
            fs::sync_folder_of(path);
        } else {
            fs::remove(nextPath, error);
        }
    }
    return openLocked(path, brain, true, 0, problem);
}

// Builds the file in full at its side path and then opens it, so that Append can add to it through
// next_. `from` must be a value Position() gave, as the bytes after it are copied unparsed and
// have to start with a record.
bool BrainJournal::PrepareNext(const BrainFileIdentity& saved, std::uint64_t from, std::string& problem) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return false;
    // A next journal left from an earlier PrepareNext is dropped first, so Append cannot go on
    // writing to it.
    dropNextLocked();
    // Keeps the old header from being copied in as if it were a record.
    if (from < kHeaderBytes) from = kHeaderBytes;
    Bytes tail;
    if (from < size_) {
        tail.resize(static_cast<std::size_t>(size_ - from));
        fs::Error error = 0;
        if (!file_.ReadAt(tail.data(), tail.size(), from, error)) {
            problem = "cannot read " + path_ + ": " + brain_paths::ErrorText(error);
            return false;
        }
    }
    const std::string nextPath = path_ + ".next";
    const Bytes header = Header(saved);
    if (!brain_files::ReplaceFile(nextPath, [&](brain_files::Writer& out) {
            out.put(header.data(), header.size());
            if (!tail.empty()) out.put(tail.data(), tail.size());
            return true;
        }, problem, nullptr, kJournalMode))
        return false;
    fs::Error error = 0;
    next_ = fs::File::Open(nextPath, fs::File::Access::ReadWrite, error);
    if (!next_) {
        problem = "cannot open " + nextPath + ": " + brain_paths::ErrorText(error);
        fs::remove(nextPath, error);
        return false;
    }
    // Append writes the next record at this offset, directly behind the copied tail.
    nextSize_ = header.size() + tail.size();
    return true;
}

// The lock is held from the rename to the exchange of the handles, so no line can be appended to
// the old file in between. After a failed rename the next journal is dropped and file_ goes on as
// the journal.
bool BrainJournal::CommitNext(std::string& problem) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!next_) {
        problem = "lost its next journal during the save";
        return false;
    }
    fs::Error error = 0;
    if (!fs::rename(path_ + ".next", path_, error)) {
        problem = "cannot replace " + path_ + ": " + brain_paths::ErrorText(error);
        dropNextLocked();
        return false;
    }
    fs::sync_folder_of(path_);
    // The handle was opened under the .next name, but it stays with the file through the rename,
    // so it needs no reopening.
    file_ = std::move(next_);
    size_ = nextSize_;
    nextSize_ = 0;
    return true;
}

void BrainJournal::AbandonNext() {
    std::lock_guard<std::mutex> guard(lock_);
    dropNextLocked();
}

// The caller holds lock_. Append and Sync call this too when the next journal cannot be written;
// the empty next_ is what makes CommitNext report the loss later. Without a prepared journal it
// does nothing.
void BrainJournal::dropNextLocked() {
    if (!next_) return;
    next_ = fs::File();
    nextSize_ = 0;
    fs::Error ignored = 0;
    fs::remove(path_ + ".next", ignored);
}

// With `keep` (from Open) the file on disk is judged and continued, and keepFrom is not used.
// Without it (from Restart) a fresh file takes over the open journal's bytes from keepFrom on. The
// members file_, path_ and size_ are set only at the end, when every step has worked.
bool BrainJournal::openLocked(const std::string& path, const BrainFileIdentity& brain, bool keep,
                              std::uint64_t keepFrom, std::string& problem) {
    Bytes tail;
    if (file_ && !keep) {
        // The records after keepFrom go into the fresh journal.
        if (keepFrom < size_) {
            tail.resize(static_cast<std::size_t>(size_ - keepFrom));
            fs::Error error = 0;
            if (!file_.ReadAt(tail.data(), tail.size(), keepFrom, error)) {
                problem = "cannot read " + path + ": " + brain_paths::ErrorText(error);
                return false;
            }
        }
    }
    // 0 stands for "a fresh file must be written". It cannot be mistaken for a real end, as
    // WalkRecords returns at least kHeaderBytes.
    std::size_t goodEnd = 0;
    if (keep) {
        Bytes bytes;
        std::uint32_t version = 0;
        Contents contents = Judge(path, brain, bytes, version);
        // Lines that cannot be read may still be in it: it is left as it is.
        if (contents.exists && !contents.readable) {
            problem = path + " " + contents.problem;
            return false;
        }
        if (contents.applies && version == kVersion) goodEnd = WalkRecords(bytes, version, contents, {});
        // An earlier release's journal: its lines go into a fresh one, in
        // the present form, before new lines follow them.
        if (contents.applies && version == kVersionOne) {
            // goodEnd stays 0 here, so the converted records in `tail` are written out behind a
            // new header below.
            WalkRecords(bytes, version, contents, [&](const char16_t* line) {
                PutRecord(tail, line, line ? std::char_traits<char16_t>::length(line) : 0);
            });
        }
    }
    if (goodEnd == 0) {
        const Bytes header = Header(brain);
        if (!brain_files::ReplaceFile(path, [&](brain_files::Writer& out) {
                out.put(header.data(), header.size());
                if (!tail.empty()) out.put(tail.data(), tail.size());
                return true;
            }, problem, nullptr, kJournalMode))
            return false;
        goodEnd = header.size() + tail.size();
    }
    fs::Error error = 0;
    fs::File file = fs::File::Open(path, fs::File::Access::ReadWrite, error);
    if (!file) {
        problem = "cannot open " + path + ": " + brain_paths::ErrorText(error);
        return false;
    }
    const fs::Info info = file.Stat();
    // Without the cut, a new record shorter than the damaged rest would leave old bytes behind it.
    // With whole records up to 48 and a file of 53 bytes, the file is set back to 48.
    if (info.exists && info.size > goodEnd) {
        // A record cut short by a crash: new lines go where it began.
        if (!file.SetSize(goodEnd, error)) {
            problem = "cannot write " + path + ": " + brain_paths::ErrorText(error);
            return false;
        }
    }
    file_ = std::move(file);
    path_ = path;
    size_ = goodEnd;
    return true;
}

bool BrainJournal::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<bool>(file_);
}

// size_ goes to 0 along with the handle, so Position() gives 0 until the next Open.
void BrainJournal::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    file_ = fs::File();
    size_ = 0;
}

bool BrainJournal::Append(const char16_t* line) {
    const Bytes record = Record(line);
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return false;
    fs::Error error = 0;
    // Writes at size_ rather than at a file position. size_ grows only after the whole record is
    // written, so after a failure the next line goes to the same place.
    if (!file_.WriteAt(record.data(), record.size(), size_, error)) {
        problem_ = "cannot write " + path_ + ": " + brain_paths::ErrorText(error);
        // No torn record may stand before the next whole one.
        fs::Error ignored = 0;
        file_.SetSize(size_, ignored);
        return false;
    }
    size_ += record.size();
    // While a save prepares the next journal, every line goes to it too.
    if (next_) {
        // A failure here does not fail the call, since the line already stands in the main
        // journal. The next journal now lacks a line and must not take over, so it is dropped.
        if (next_.WriteAt(record.data(), record.size(), nextSize_, error)) nextSize_ += record.size();
        else dropNextLocked();
    }
    return true;
}

bool BrainJournal::Sync() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return false;
    fs::Error error = 0;
    // The next journal is synced first, and a failure drops it; the result depends on the main
    // journal alone.
    if (next_ && !next_.SyncData(error)) dropNextLocked();
    if (file_.SyncData(error)) return true;
    problem_ = "cannot sync " + path_ + ": " + brain_paths::ErrorText(error);
    return false;
}

// Lies between two records whenever the journal is open, because size_ grows by whole records
// under the lock.
std::uint64_t BrainJournal::Position() const {
    std::lock_guard<std::mutex> guard(lock_);
    return size_;
}

bool BrainJournal::Restart(const BrainFileIdentity& saved, std::uint64_t from, std::string& problem) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_) return false;
    // The lock is held throughout, so no line slips in between the copy and the switch. With
    // `from` 64 and one 16-byte record after it (size_ 80), the new journal has 32 + 16 = 48
    // bytes.
    return openLocked(path_, saved, false, from < kHeaderBytes ? kHeaderBytes : from, problem);
}

// Set by Append and Sync only, and a later success does not clear it. The other calls report
// through their `problem` argument.
std::string BrainJournal::LastProblem() const {
    std::lock_guard<std::mutex> guard(lock_);
    return problem_;
}
