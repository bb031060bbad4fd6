// Checks of file permissions run as an unprivileged user, since root reads
// and writes everything.
//
// The test prepares its files in a folder that `nobody` can reach
// (HandToUnprivileged), then calls RunThisTestUnprivileged: the test program
// runs the same test again, as `nobody` through setpriv when it runs as root
// (as itself otherwise), with the folder named in the environment. In that
// run InUnprivilegedRun() is true and UnprivilegedFolder() gives the folder;
// the test does its checks there.
//
//   if (!InUnprivilegedRun()) { make files in dir; EXPECT_EQ(RunThisTestUnprivileged(dir), ""); return; }
//   ... checks on UnprivilegedFolder() ...
#pragma once

#include <filesystem>
#include <string>

namespace brain_test {

bool InUnprivilegedRun();
std::filesystem::path UnprivilegedFolder();
// "" when the unprivileged run passed, else its output.
std::string RunThisTestUnprivileged(const std::filesystem::path& folder);
// Makes `folder` reachable (0755) and, as root, owned by nobody.
void HandToUnprivileged(const std::filesystem::path& folder);
// Whether the unprivileged run is another user than the test (runs as root).
bool UnprivilegedIsAnotherUser();

}  // namespace brain_test
