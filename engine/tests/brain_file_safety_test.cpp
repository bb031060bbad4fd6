// What the brain file's save and load promise when the file or its folder
// is not an ordinary writable file: reasons said, nothing unreadable
// overwritten, links followed, modes kept, copies kept, one lock per file.
#include "device/testing/host_calls.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/brain_file_write.h"
#include "engine/brain_store.h"
#include "engine/brain_writer_lock.h"
#include "engine/tests/brain_fixtures.h"
#include "engine/tests/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using brain_test::DevicePath;
using brain_test::InUnprivilegedRun;
using brain_test::ReadBytes;
using brain_test::TempDir;
using Bytes = std::vector<unsigned char>;

// What keeps a writer of the brain at `brain` from saving, as its store finds
// it before anything is learned; "" when nothing does.
std::string WriteProblem(const std::filesystem::path& brain) {
    const auto opened = BrainStore::OpenForWriting(BrainLocation::At(brain.string()), "varn-chat");
    return opened.access == BrainStore::Access::Unsaved ? opened.message : std::string();
}

// Returns the permission bits with the set-id and sticky bits, without the file type: a regular
// file of st_mode 0100600 gives 0600. lstat looks at the name itself, so a link would give its own
// mode and not that of its target. When it fails, the expectation reports the file and the zeroed
// info gives 0.
mode_t ModeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// A brain with `words` distinct words, saved at `file`.
Bytes SaveWords(const fs::path& file, int words) {
    // Each sentence is one new word followed by the shared word end, so the brain has words + 1
    // nodes in the order learned: 3 gives w, end, wb, wc. The tests that cut the file count on the
    // last node being the newest word. A failed save is an EXPECT because an ASSERT cannot be used
    // in a function that returns a value.
    Cbrain brain;
    for (int i = 0; i < words; ++i) {
        std::u16string word = u"w";
        for (int n = i; n > 0; n /= 26) word += static_cast<char16_t>(u'a' + n % 26);
        brain.Assimilate((word + u" end").c_str());
    }
    EXPECT_EQ(brain.SaveBrainToFile(DevicePath(file).c_str()), 1) << brain.LastSaveProblem();
    return ReadBytes(file);
}

// A directory iterator gives its entries in no fixed order, so the names are sorted before a test
// compares them with a list.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BrainFileSafety, SaveIntoAFolderNamedLikeTheBrainFailsWithTheReason) {
    TempDir dir;
    fs::create_directory(dir.path() / "brain.dat");
    Cbrain brain;
    brain.Assimilate(u"hello");
    EXPECT_EQ(brain.SaveBrainToFile(dir.device("brain.dat").c_str()), 0);
    const std::string& problem = brain.LastSaveProblem();
    EXPECT_NE(problem.find((dir.path() / "brain.dat").string()), std::string::npos) << problem;
    EXPECT_NE(problem.find("Is a directory"), std::string::npos) << problem;
    // The failed save must leave the folder as it was and no half-written file beside it, so the
    // listing holds one name.
    EXPECT_TRUE(fs::is_directory(dir.path() / "brain.dat"));
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"brain.dat"});
}

TEST(BrainFileSafety, SaveThroughASymbolicLinkReplacesTheFileItPointsTo) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const Bytes old = SaveWords(dir.path() / "real" / "brain.dat", 2);
    // A relative target is looked up from the folder the link stands in, so this leads to the file
    // in real wherever the test folder is.
    fs::create_symlink("real/brain.dat", dir.path() / "brain.dat");
    const Bytes saved = SaveWords(dir.path() / "brain.dat", 5);
    // Renaming a new file onto the link's own name would turn the link into a regular file and
    // leave the old brain in real. The checks on both ends rule that out.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "brain.dat"));
    EXPECT_NE(saved, old);
    EXPECT_EQ(ReadBytes(dir.path() / "real" / "brain.dat"), saved);
    EXPECT_EQ(FilesIn(dir.path() / "real"), std::vector<std::string>{"brain.dat"});
    // A link to a file not there yet makes that file.
    fs::create_symlink("real/later.dat", dir.path() / "later.dat");
    SaveWords(dir.path() / "later.dat", 1);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "later.dat"));
    // symlink_status does not follow links, so this holds only if the save made a real file at the
    // far end.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "real" / "later.dat")));
}

TEST(BrainFileSafety, NewFilesArePrivateAndReplacedFilesKeepTheirMode) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back at the end for the tests that
    // follow. Under 022 a file created with the usual 0666 would come out as 0644, so finding 0600
    // shows that the save itself asks for a private file.
    const mode_t before = ::umask(022);
    SaveWords(dir.path() / "brain.dat", 1);
    EXPECT_EQ(ModeOf(dir.path() / "brain.dat"), 0600u);
    ::chmod((dir.path() / "brain.dat").c_str(), 0640);
    SaveWords(dir.path() / "brain.dat", 2);
    EXPECT_EQ(ModeOf(dir.path() / "brain.dat"), 0640u);
    ::umask(0277);  // the umask can only narrow
    SaveWords(dir.path() / "other.dat", 1);
    // A new file asks for 0600, and the umask 0277 takes away the owner's write bit: 0600 & ~0277
    // is 0400.
    EXPECT_EQ(ModeOf(dir.path() / "other.dat"), 0400u);
    ::umask(before);
}

TEST(BrainFileSafety, EachDamageKeepsItsOwnCopyWithTheOriginalsModeNarrowedByTheUmask) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    const mode_t before = ::umask(077);
    std::vector<Bytes> damaged;
    for (int round = 0; round < 3; ++round) {
        // Each round saves one word more than the last, so the three damaged files differ and each
        // copy can be matched to its round. Round 0 has 4 nodes, and the cut costs the last one,
        // which leaves 3.
        Bytes bytes = SaveWords(file, 3 + round);
        bytes.resize(bytes.size() - 1);  // cut inside the last node
        brain_test::WriteBytes(file, bytes);
        ::chmod(file.c_str(), 0644);
        damaged.push_back(bytes);
        Cbrain brain;
        EXPECT_EQ(brain.LoadBrainFromFile(DevicePath(file).c_str()), 0);
        EXPECT_EQ(brain.LastLoadOutcome(), BrainLoadOutcome::Salvaged);
        EXPECT_EQ(brain.nodeCount(), static_cast<DWORD>(3 + round));  // "end" and all but the cut word
    }
    ::umask(before);
    // The first copy has the plain name and later ones count from 2, so a new damage never
    // overwrites an earlier copy. Their mode is that of the damaged file less the umask in force
    // during the load: 0644 & ~077 is 0600.
    const std::vector<std::string> copies = {"brain.dat.damaged", "brain.dat.damaged.2", "brain.dat.damaged.3"};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i]);
        EXPECT_EQ(ReadBytes(dir.path() / copies[i]), damaged[i]);
        EXPECT_EQ(ModeOf(dir.path() / copies[i]), 0600u);
    }
}

TEST(BrainFileSafety, LoadTellsMissingFromUnreadable) {
    TempDir dir;
    Cbrain brain;
    EXPECT_EQ(brain.LoadBrainFromFile(dir.device("none.dat").c_str()), 0);
    EXPECT_EQ(brain.LastLoadOutcome(), BrainLoadOutcome::Missing);
    // A path through a file where a folder should be: nothing there either.
    brain_test::WriteBytes(dir.path() / "a-file", {'x'});
    // The load takes a device path, where a backslash also separates folders. The host finds a
    // file in the place of a folder, and this must count as a missing brain and not as one that
    // cannot be read.
    EXPECT_EQ(brain.LoadBrainFromFile(dir.device("a-file\\brain.dat").c_str()), 0);
    EXPECT_EQ(brain.LastLoadOutcome(), BrainLoadOutcome::Missing);
    fs::create_directory(dir.path() / "folder.dat");
    EXPECT_EQ(brain.LoadBrainFromFile(dir.device("folder.dat").c_str()), 0);
    EXPECT_EQ(brain.LastLoadOutcome(), BrainLoadOutcome::Unreadable);
    EXPECT_NE(brain.LastLoadProblem().find("Is a directory"), std::string::npos) << brain.LastLoadProblem();
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"a-file", "folder.dat"}));  // no copy of anything
}

TEST(BrainFileSafety, LeftoversOfAKilledSaveAreRemovedAndNothingElse) {
    TempDir dir;
    for (const char* name : {"brain.dat", "brain.dat.new-a1B2c3", "brain.dat.new-zzzzzz", "brain.dat.new-abc",
                             "brain.dat.journal", "brain.dat.journal.new-Q9x8Y7", "brain.dat.damaged.new-000000",
                             "other.dat.new-a1B2c3", "brain.dat.damaged"})
        brain_test::WriteBytes(dir.path() / name, {1, 2, 3});
    // Four of the nine names go: the two brain.dat.new- files with six characters at the end, and
    // those of the journal and of the damaged copy. The one ending in abc is too short to be a
    // leftover, and the one of other.dat belongs to another brain.
    EXPECT_EQ(brain_files::RemoveLeftovers((dir.path() / "brain.dat").string()), 4);
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"brain.dat", "brain.dat.damaged", "brain.dat.journal",
                                                             "brain.dat.new-abc", "other.dat.new-a1B2c3"}));
}

TEST(BrainLockFile, TwoNamesForOneBrainAreOneLock) {
    TempDir dir;
    SaveWords(dir.path() / "real.dat", 1);
    fs::create_symlink("real.dat", dir.path() / "link.dat");
    // The lock file takes its name from the file the link leads to. If it were named after the
    // link, two programs using different names could both write one brain.
    auto first = BrainWriterLock::Acquire((dir.path() / "link.dat").string(), "varn-chat");
    ASSERT_EQ(first.status, BrainWriterLock::Status::Held) << first.message;
    EXPECT_TRUE(fs::exists(dir.path() / "real.dat.lock"));
    EXPECT_FALSE(fs::exists(dir.path() / "link.dat.lock"));
    // The second claim comes from the same process and is refused all the same, with the name and
    // process number of the holder in the message.
    const auto second = BrainWriterLock::Acquire((dir.path() / "real.dat").string(), "varn-brain learn");
    EXPECT_EQ(second.status, BrainWriterLock::Status::InUse);
    EXPECT_NE(second.message.find("in use by varn-chat, process " + std::to_string(::getpid())), std::string::npos)
        << second.message;
    // Dropping the lock object releases the claim, and the next Acquire under the real name can
    // hold it.
    first.lock.reset();
    EXPECT_EQ(BrainWriterLock::Acquire((dir.path() / "real.dat").string(), "varn-brain learn").status,
              BrainWriterLock::Status::Held);
}

TEST(BrainLockFile, HolderThatHasNotWrittenItsNameIsStillReportedAsAProgram) {
    TempDir dir;
    const std::string lockFile = (dir.path() / "brain.dat.lock").string();
    // The test takes the lock on the file directly and writes nothing into it, as a holder would
    // look between locking and writing its name. The refusal has to rest on the lock and not on
    // the text in the file.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto refused = BrainWriterLock::Acquire((dir.path() / "brain.dat").string(), "varn-chat");
    EXPECT_EQ(refused.status, BrainWriterLock::Status::InUse);
    EXPECT_NE(refused.message.find("in use by another program"), std::string::npos) << refused.message;
    ::close(fd);
}

// Permissions, as an unprivileged user: each case prepares a folder and
// checks what the brain file's code does in it.
class BrainFilePermissions : public ::testing::Test {
protected:
    // In the first run: prepares, runs the test unprivileged, returns false.
    // In the unprivileged run: returns true, the checks follow.
    template <typename Prepare>
    bool Unprivileged(Prepare prepare) {
        // Each test body is entered twice. The first run stops at the return after this call, and
        // only the unprivileged run goes on to the checks. The prepare function is not called in
        // that second run, so the checks cannot use values it stored in captured variables and
        // must read them from the files.
        if (InUnprivilegedRun()) return true;
        prepare(dir.path());
        brain_test::HandToUnprivileged(dir.path());
        // Only root can give files away, so otherwise the entries stay with the user who made
        // them. Links are skipped; the file that a link inside the folder leads to is reached as
        // an entry of its own.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (::geteuid() == 0 && !entry.is_symlink()) brain_test::HandToUnprivileged(entry.path());
        }
        EXPECT_EQ(brain_test::RunThisTestUnprivileged(dir.path()), "");
        return false;
    }
    // The checks name their files through this folder, the one that was prepared and handed over,
    // and not through dir.
    fs::path at(const std::string& name) const { return brain_test::UnprivilegedFolder() / name; }
    TempDir dir;
};

TEST_F(BrainFilePermissions, UnreadableBrainIsNeitherLoadedNorCopied) {
    if (!Unprivileged([](const fs::path& d) { SaveWords(d / "brain.dat", 3); })) return;
    ::chmod(at("brain.dat").c_str(), 0200);
    Cbrain brain;
    EXPECT_EQ(brain.LoadBrainFromFile(DevicePath(at("brain.dat")).c_str()), 0);
    EXPECT_EQ(brain.LastLoadOutcome(), BrainLoadOutcome::Unreadable);
    EXPECT_NE(brain.LastLoadProblem().find("Permission denied"), std::string::npos) << brain.LastLoadProblem();
    EXPECT_EQ(brain.nodeCount(), 0u);
    EXPECT_FALSE(fs::exists(at("brain.dat.damaged")));
}

TEST_F(BrainFilePermissions, ReadOnlyBrainIsNotReplaced) {
    Bytes old;
    if (!Unprivileged([&](const fs::path& d) { old = SaveWords(d / "brain.dat", 3); })) return;
    ::chmod(at("brain.dat").c_str(), 0444);
    // The folder is still writable here, so a rename over the read-only file would succeed. The
    // save must therefore respect the mode of the file itself, and the bytes read here show that
    // it did.
    const Bytes before = ReadBytes(at("brain.dat"));
    Cbrain brain;
    brain.Assimilate(u"new words");
    EXPECT_EQ(brain.SaveBrainToFile(DevicePath(at("brain.dat")).c_str()), 0);
    EXPECT_NE(brain.LastSaveProblem().find("Permission denied"), std::string::npos) << brain.LastSaveProblem();
    EXPECT_EQ(ReadBytes(at("brain.dat")), before);
    EXPECT_EQ(ModeOf(at("brain.dat")), 0444u);
}

TEST_F(BrainFilePermissions, ReadOnlyFolderFailsTheSaveAndLeavesTheLockUnguarded) {
    if (!Unprivileged([](const fs::path& d) { SaveWords(d / "brain.dat", 3); })) return;
    const Bytes before = ReadBytes(at("brain.dat"));
    ::chmod(brain_test::UnprivilegedFolder().c_str(), 0555);
    Cbrain brain;
    brain.Assimilate(u"new words");
    EXPECT_EQ(brain.SaveBrainToFile(DevicePath(at("brain.dat")).c_str()), 0);
    EXPECT_NE(brain.LastSaveProblem().find("Permission denied"), std::string::npos) << brain.LastSaveProblem();
    EXPECT_EQ(ReadBytes(at("brain.dat")), before);
    // No lock file can be created in the closed folder, which is a different answer from a lock
    // held by someone else: the claim is Unguarded, and its message must not say that the brain is
    // in use.
    const auto claim = BrainWriterLock::Acquire(at("brain.dat").string(), "varn-chat");
    EXPECT_EQ(claim.status, BrainWriterLock::Status::Unguarded);
    EXPECT_NE(claim.message.find("cannot make the lock file"), std::string::npos) << claim.message;
    EXPECT_EQ(claim.message.find("in use"), std::string::npos) << claim.message;
    ::chmod(brain_test::UnprivilegedFolder().c_str(), 0755);
}

// Before a run learns anything, it can know that nothing it learns could be
// saved: the folder that the save would write in is closed, also when a link
// leads there from an open one.
TEST_F(BrainFilePermissions, WriteProblemNamesTheFolderTheSaveWouldWriteIn) {
    if (!Unprivileged([](const fs::path& d) {
            fs::create_directories(d / "open");
            fs::create_directories(d / "closed");
            SaveWords(d / "closed" / "brain.dat", 3);
            fs::create_symlink("../closed/brain.dat", d / "open" / "linked.dat");
        }))
        return;
    const fs::path closed = at("closed");
    ::chmod(closed.c_str(), 0555);
    struct Case {
        const char* what;
        fs::path brain;
        std::string problem;
    };
    // The link stands in a folder that is open, yet its problem names the closed folder, because
    // that is where a save through the link puts its new file. The brain in the open folder does
    // not exist yet, and this alone is no problem.
    const Case cases[] = {
        {"brain in an open folder", at("open") / "brain.dat", ""},
        {"brain in a closed folder", closed / "brain.dat", closed.string() + " is not writable: Permission denied"},
        {"link from an open folder into a closed one", at("open") / "linked.dat",
         closed.string() + " is not writable: Permission denied"},
        {"brain in a folder that is not there", at("gone") / "brain.dat",
         at("gone").string() + " is not writable: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WriteProblem(c.brain), c.problem);
    }
    ::chmod(closed.c_str(), 0755);
    // With the folder open again the same link has no problem, so the answer follows the present
    // permissions and is not remembered.
    EXPECT_EQ(WriteProblem(at("open") / "linked.dat"), "");
}

TEST_F(BrainFilePermissions, AnotherUsersLeftoverLockFileStillLocks) {
    if (!Unprivileged([](const fs::path& d) { brain_test::WriteBytes(d / "brain.dat.lock", {'x', '\n'}); })) return;
    // The lock file is read-only to this user (another user's, when the test runs as root).
    ::chmod(at("brain.dat.lock").c_str(), 0444);
    // flock needs no write permission, so a lock file that can only be read still serves as a
    // lock. The old text in it does not count as a holder, and the second claim is refused
    // although this user cannot write into the file.
    auto claim = BrainWriterLock::Acquire(at("brain.dat").string(), "varn-chat");
    ASSERT_EQ(claim.status, BrainWriterLock::Status::Held) << claim.message;
    EXPECT_EQ(BrainWriterLock::Acquire(at("brain.dat").string(), "varn-brain").status,
              BrainWriterLock::Status::InUse);
}

TEST_F(BrainFilePermissions, DamagedBrainWhoseCopyCannotBeMadeCountsAsUnreadable) {
    if (!Unprivileged([](const fs::path& d) {
            Bytes bytes = SaveWords(d / "brain.dat", 3);
            bytes.resize(bytes.size() - 2);
            brain_test::WriteBytes(d / "brain.dat", bytes);
        }))
        return;
    ::chmod(brain_test::UnprivilegedFolder().c_str(), 0555);
    Cbrain brain;
    EXPECT_EQ(brain.LoadBrainFromFile(DevicePath(at("brain.dat")).c_str()), 0);
    // The closed folder still lets brain.dat be read, so its whole nodes could be salvaged, but no
    // damaged copy can be made beside it. Reporting Salvaged would let a later save replace the
    // only file that holds the rest, so the outcome must be Unreadable.
    EXPECT_EQ(brain.LastLoadOutcome(), BrainLoadOutcome::Unreadable);
    EXPECT_NE(brain.LastLoadProblem().find("no copy of it could be kept"), std::string::npos)
        << brain.LastLoadProblem();
    ::chmod(brain_test::UnprivilegedFolder().c_str(), 0755);
    EXPECT_EQ(FilesIn(brain_test::UnprivilegedFolder()), std::vector<std::string>{"brain.dat"});
}

}  // namespace
