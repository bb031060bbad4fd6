// Helpers shared by the engine's tests.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device/testing/temp_folder.h"
#include "engine/brain.h"

namespace brain_test {

// A fresh folder under the system's temporary folder, removed at the end
// (the shared TempFolder). A test may have made it unreadable: its
// permissions come back before it goes.
class TempDir {
public:
    TempDir() = default;
    ~TempDir();
    const std::filesystem::path& path() const { return folder_.path(); }
    // The device form of a file in this folder (backslashes).
    std::u16string device(const std::string& name) const;

private:
    device::testing::TempFolder folder_;
};

std::u16string DevicePath(const std::filesystem::path& host);
// The host path of a device path outside the program's folder.
std::string HostPath(const std::u16string& devicePath);
std::vector<unsigned char> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

// A named pipe at `path` that offers `bytes` to the first reader that opens
// it, for as long as the object lives: a reader that opens it and reads gets
// the bytes and the end; one that refuses the pipe leaves the writer waiting
// for nobody, and the destructor ends it.
class OfferingPipe {
public:
    OfferingPipe(const std::filesystem::path& path, std::vector<unsigned char> bytes);
    ~OfferingPipe();
    OfferingPipe(const OfferingPipe&) = delete;
    OfferingPipe& operator=(const OfferingPipe&) = delete;
    bool made() const { return made_; }

private:
    std::atomic<bool> stop_{false};
    bool made_ = false;
    std::thread writer_;
};

// Checks every invariant a brain must keep; returns "" or what is broken.
// A learned brain also never lists a successor twice nor a link count of 0;
// a brain loaded from a foreign file may (both are harmless to walk).
enum class Made { ByLearning, FromAnyFile };
std::string BrokenInvariant(const Cbrain& brain, Made made = Made::ByLearning);

// A readable picture of the whole brain, for comparing two brains.
std::string Describe(const Cbrain& brain);

}  // namespace brain_test
