/*
 * Puts bytes on disk by way of a temporary file beside the target. A Writer gathers them into
 * chunks and, at each flush, takes the chunk into a running checksum and length before writing it.
 * ReplaceFile and KeepCopy both fill, sync and close the temporary file first and only then give
 * it its final name: the one by renaming it over the target, the other under a name that must not
 * exist yet. RemoveLeftovers clears away such temporary files when an earlier run did not get to
 * it.
 */
#include "engine/brain_file_write.h"

#include <bit>
#include <cstring>

#include "engine/brain.h"
#include "engine/brain_paths.h"

// Passing one piece's result as the next piece's seed gives the same sum as one call over all the
// bytes. A piece of 20 bytes takes two words and then four single bytes, so going on after it
// would differ from a single pass, which would take those four into a word.
std::uint64_t BrainChecksum(const unsigned char* data, std::size_t size, std::uint64_t seed) {
    // FNV-1a's constants over 8-byte little-endian words, then the tail's
    // bytes; pieces other than the last must be multiples of 8 bytes.
    constexpr std::uint64_t kPrime = 0x100000001B3ull;
    // Seed 0 stands for a fresh start, which is why a Writer's checksum_ can begin at 0.
    std::uint64_t h = seed == 0 ? 0xCBF29CE484222325ull : seed;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, data + i, sizeof word);  // one load: the compiler does not see it in the loop below
        } else {
            // From the highest byte down, so that data[i] ends up lowest, as in the little-endian
            // load.
            for (int b = 7; b >= 0; --b) word = (word << 8) | data[i + static_cast<std::size_t>(b)];
        }
        h = (h ^ word) * kPrime;
        // A product carries changes only towards higher bits; this brings them back down to the
        // low ones.
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ data[i]) * kPrime;
    return h;
}

namespace brain_files {

namespace fs = device::fs;
using brain_paths::ErrorText;

Writer::Writer(fs::File* file) : file_(file) {
    if (file_) buffer_.reserve(kChunk);
}

// Flushes only at exactly kChunk bytes, a multiple of 8 as BrainChecksum needs: 70000 bytes put
// into an empty buffer flush 65536 and leave 4464. Only finish() may flush a shorter piece, so it
// comes last. After an error further bytes are dropped, and the caller learns of it from finish()
// or error().
void Writer::put(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0 && error_ == 0) {
        const std::size_t room = kChunk - buffer_.size();
        const std::size_t n = size < room ? size : room;
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
        if (buffer_.size() == kChunk) flush();
    }
}

void Writer::put_u32(DWORD v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    put(b, 4);
}

bool Writer::finish() {
    flush();
    if (error_ == 0) file_->Sync(error_);
    return error_ == 0;
}

void Writer::flush() {
    if (error_ == 0 && !buffer_.empty()) {
        // Counted before the write, so the checksum and size describe the file only while error_
        // is 0.
        checksum_ = BrainChecksum(buffer_.data(), buffer_.size(), checksum_);
        size_ += buffer_.size();
        file_->Write(buffer_.data(), buffer_.size(), error_);
    }
    buffer_.clear();
}

bool ReplaceFile(const std::string& target, const std::function<bool(Writer&)>& write, std::string& problem,
                 Writer* written, std::optional<std::uint32_t> mode) {
    const fs::Info old = fs::info(target);
    if (old.exists) {
        if (old.folder) {
            problem = "cannot write " + target + ": " + ErrorText(fs::kIsFolder);
            return false;
        }
        // A file the user may not write is not replaced: the same answer as
        // opening it for writing, without touching it.
        fs::Error error = 0;
        if (!fs::File::Open(target, fs::File::Access::Write, error)) {
            problem = "cannot write " + target + ": " + ErrorText(error);
            return false;
        }
    }
    std::string temp;
    fs::Error error = 0;
    fs::File file = fs::File::MakeTemporary(target, temp, error);
    if (!file) {
        problem = "cannot make a new file beside " + target + ": " + ErrorText(error);
        return false;
    }
    // A mode given by the caller wins over the old file's; with neither, the temporary file keeps
    // the one it was made with.
    if (mode) file.SetMode(*mode, error);
    else if (old.exists) file.SetMode(old.mode, error);
    error = 0;
    Writer out(&file);
    // When `write` returns false nothing more is flushed or synced, and error may still be 0; the
    // message below then falls back to kIoError.
    const bool wrote = write(out) && out.finish();
    error = out.error();
    fs::Error closeError = 0;
    // A failed close counts as a failed write, but does not hide an earlier error.
    if (!file.Close(closeError) && error == 0 && wrote) error = closeError;
    fs::Error ignored = 0;
    if (!wrote || error != 0) {
        fs::remove(temp, ignored);
        problem = "cannot write " + target + ": " + ErrorText(error ? error : fs::kIoError);
        return false;
    }
    // Up to here the target is untouched, so each failure above leaves the old file as it was.
    if (!fs::rename(temp, target, error)) {
        fs::remove(temp, ignored);
        problem = "cannot replace " + target + ": " + ErrorText(error);
        return false;
    }
    fs::sync_folder_of(target);
    // Only the figures of this copy are of use to the caller: its file_ points at the local
    // `file`, which ends with this call.
    if (written) *written = out;
    return true;
}

std::optional<std::string> KeepCopy(const std::string& base, const unsigned char* data, std::size_t size,
                                    std::uint32_t mode, std::string& problem) {
    std::string temp;
    fs::Error error = 0;
    fs::File file = fs::File::MakeTemporary(base, temp, error);
    if (!file) {
        problem = "cannot make a copy beside " + base + ": " + ErrorText(error);
        return std::nullopt;
    }
    // The copy gets the original's mode, narrowed by the umask as a new file is.
    file.SetMode(mode & 07777 & ~fs::current_umask(), error);
    Writer out(&file);
    out.put(data, size);
    const bool wrote = out.finish();
    error = out.error();
    fs::Error ignored = 0;
    file.Close(ignored);
    if (!wrote) {
        fs::remove(temp, ignored);
        problem = "cannot write a copy beside " + base + ": " + ErrorText(error ? error : fs::kIoError);
        return std::nullopt;
    }
    // With base and base.2 taken, the third try gives base.3. A rename would replace an earlier
    // copy; add_name fails with kExists instead, and only that error leads to another try.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        if (fs::add_name(temp, name, error)) {
            fs::remove(temp, ignored);
            fs::sync_folder_of(name);
            return name;
        }
        if (error != fs::kExists) {
            problem = "cannot make " + name + ": " + ErrorText(error);
            fs::remove(temp, ignored);
            return std::nullopt;
        }
    }
    fs::remove(temp, ignored);
    problem = "too many copies beside " + base;
    return std::nullopt;
}

int RemoveLeftovers(const std::string& target) {
    const std::string folder = fs::folder_of(target);
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // The brain's own, the journal's and a damaged copy's temporary files.
    const std::string prefixes[] = {name + ".new-", name + ".journal.new-", name + ".journal.next.new-",
                                    name + ".damaged.new-"};
    int removed = 0;
    for (const std::string& file : fs::folder_entries(folder)) {
        bool leftover = false;
        // The length must match too: for brain.dat the first prefix has 14 characters, so only
        // names of exactly 20 qualify.
        for (const std::string& prefix : prefixes)
            leftover = leftover || (file.size() == prefix.size() + 6 && file.compare(0, prefix.size(), prefix) == 0);
        if (!leftover) continue;
        const std::string path = folder + "/" + file;
        fs::Error error = 0;
        // Anything but a regular file stays, whatever its name; a file that cannot be removed is
        // just not counted.
        if (fs::link_info(path).regular && fs::remove(path, error)) ++removed;
    }
    return removed;
}

}  // namespace brain_files
