/*
 * Gives the brain and journal tests their file helpers, a pipe that feeds bytes to a reader, and
 * two ways to examine a brain. Paths cross between host and device form here, so one file can be
 * reached from either side. BrokenInvariant walks the nodes and stops at the first broken rule,
 * while Describe turns the same walk into text that tests compare.
 */
#include "engine/tests/brain_fixtures.h"

#include "device/core/files.h"
#include "device/testing/host_calls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "device/core/utf.h"
#include "device/testing/read_file.h"

namespace brain_test {

TempDir::~TempDir() {
    // Runs before folder_ is destroyed, so the folder is accessible again when its removal starts;
    // the error_code form keeps a failure from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::permissions(path(), std::filesystem::perms::owner_all, ignored);
}

std::u16string TempDir::device(const std::string& name) const { return DevicePath(path() / name); }

std::string HostPath(const std::u16string& devicePath) { return device::host_path(devicePath.c_str()); }

std::u16string DevicePath(const std::filesystem::path& host) {
    std::u16string text = device::utf8_to_utf16(host.string());
    for (char16_t& c : text)
        if (c == u'/') c = u'\\';
    return text;
}

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file) {
    return device::testing::read_file_bytes(file);
}

void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

OfferingPipe::OfferingPipe(const std::filesystem::path& path, std::vector<unsigned char> bytes) {
    // Fails if the path already exists; then no thread starts, and the destructor finds nothing to
    // join.
    made_ = ::mkfifo(path.c_str(), 0600) == 0;
    if (!made_) return;
    writer_ = std::thread([this, path, bytes = std::move(bytes)] {
        // A writer's open that does not wait succeeds only once a reader has
        // the pipe open.
        int fd = -1;
        // A blocking open could wait forever for a reader and hang the destructor's join, so the
        // open is retried every 2 ms until stop_ is set.
        while (fd < 0 && !stop_.load()) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd < 0) return;
        // A reader that only looked at the pipe and closed it: the write
        // fails (EPIPE) instead of ending the test program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The mask covers this thread alone; the rest of the test program keeps its SIGPIPE
        // handling.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        ::fcntl(fd, F_SETFL, 0);
        // With the flags cleared, a full pipe makes write wait for the reader instead of failing
        // with EAGAIN. A write may be partial, so done advances by what was taken: 25000 bytes go
        // as 10000, 10000 and 5000 if each is taken whole.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 10000));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

OfferingPipe::~OfferingPipe() {
    stop_.store(true);
    if (writer_.joinable()) writer_.join();
}

std::string BrokenInvariant(const Cbrain& brain, Made made) {
    const DWORD n = brain.nodeCount();
    if (n > 0 && !brain.nodes) return "nodes missing";
    std::set<std::u16string> names;
    for (DWORD k = 0; k < n; ++k) {
        const BrainNode& node = brain.nodes[k];
        const std::string at = "node " + std::to_string(k) + ": ";
        if (!node.name || node.nameLength == 0) return at + "no name";
        const std::u16string name(node.name);
        // nameLength counts the terminator: "cat" needs 4. An empty name with length 1 passes here
        // and is caught next.
        if (name.size() + 1 != node.nameLength) return at + "name length";
        if (name.empty()) return at + "empty name";
        if (node.successorCount > 0 && (!node.successors || !node.linkCounts)) return at + "arrays missing";
        std::set<DWORD> seen;
        for (DWORD j = 0; j < node.successorCount; ++j) {
            if (node.successors[j] >= n) return at + "successor past the end";
            // The range check above holds for both origins; duplicates and zero counts are faults
            // only in a learned brain.
            if (made == Made::FromAnyFile) continue;
            if (!seen.insert(node.successors[j]).second) return at + "successor twice";
            if (node.linkCounts[j] == 0) return at + "link count 0";
        }
        // With a repeated name, FindWord may return another node: if nodes 2 and 5 share one and
        // it gives 2, node 5 passes because the name was seen. Inserting before this check would
        // make it pass always.
        if (brain.FindWord(node.name) != k && names.count(name) == 0) return at + "FindWord misses it";
        names.insert(name);
    }
    return "";
}

std::string Describe(const Cbrain& brain) {
    std::ostringstream out;
    out << "nodes=" << brain.nodeCount() << "\n";
    // Nodes and links are printed in stored order, so the same words in another order give
    // different text. A line looks like "3 cat b=1 e=0 : 5x2", meaning successor 5 with link count
    // 2.
    for (DWORD k = 0; k < brain.nodeCount(); ++k) {
        const BrainNode& node = brain.nodes[k];
        out << node.index << " " << device::utf16_to_utf8(node.name) << " b=" << int(node.beginsSentence)
            << " e=" << int(node.endsSentence) << " :";
        for (DWORD j = 0; j < node.successorCount; ++j) out << " " << node.successors[j] << "x" << node.linkCounts[j];
        out << "\n";
    }
    return out.str();
}

}  // namespace brain_test
