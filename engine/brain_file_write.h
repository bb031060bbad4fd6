// Writing the files of a brain so that a crash, a full disk or a power cut
// never leaves a half-written one: every file is written beside its target
// under a temporary name ("<target>.new-XXXXXX"), synced, and then moved into
// place, and the folder is synced after the move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/core/file_system.h"
#include "device/core/types.h"

namespace brain_files {

// Buffered writing to a file that remembers the first failure and the
// checksum (BrainChecksum) and length of what it wrote. Without a file it
// only holds the figures another Writer handed over.
class Writer {
public:
    explicit Writer(device::fs::File* file = nullptr);
    void put(const void* data, std::size_t size);
    void put_u32(DWORD v);
    // Flushes and syncs to the disk; false when a byte did not get there
    // (error() then says why).
    bool finish();
    device::fs::Error error() const { return error_; }
    std::uint64_t checksum() const { return checksum_; }
    std::uint64_t size() const { return size_; }

private:
    void flush();
    static constexpr std::size_t kChunk = 1 << 16;
    device::fs::File* file_;
    device::fs::Error error_ = 0;
    std::uint64_t checksum_ = 0;
    std::uint64_t size_ = 0;
    std::vector<unsigned char> buffer_;
};

// Replaces `target` (a Linux path with links already followed) with what
// `write` puts out. An existing target must be a file this process may open
// for writing, and keeps its mode; a new one is made 0600 (narrowed by the
// umask). With `mode` the file gets exactly that mode, old or new. On failure
// returns false with `problem` naming the path and the reason; the old file
// stays whole and no temporary file is left.
bool ReplaceFile(const std::string& target, const std::function<bool(Writer&)>& write, std::string& problem,
                 Writer* written = nullptr, std::optional<std::uint32_t> mode = std::nullopt);

// Keeps `size` bytes as a new file named `base`, or "<base>.2", "<base>.3",
// ... whichever does not exist yet: no earlier file is ever replaced. Made
// with `mode` (narrowed by the umask), synced, folder synced. Returns the
// name used, or nothing with `problem` saying why.
std::optional<std::string> KeepCopy(const std::string& base, const unsigned char* data, std::size_t size,
                                    std::uint32_t mode, std::string& problem);

// Removes the temporary files ("<target>.new-" and six characters, and the
// same for its journal and a damaged copy) that a save killed midway left
// beside `target`. Only the one writer (the lock's
// holder) calls it. Returns how many it removed.
int RemoveLeftovers(const std::string& target);

}  // namespace brain_files
