/*
 * Checks how file names inside the program folder are spread over two layers: the files the
 * program came with, and a private data folder of the user that takes the writes. Most tests build
 * a small folder tree, let layers_for describe it, and then ask read_path, write_path or
 * write_problem about one name. Reading prefers the user's copy and falls back to the shipped one,
 * while a file named portable beside the program makes that folder serve for both. The last test
 * goes through _wfopen and the host path calls with the test program's own folder.
 */
#include "device/core/program_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/core/files.h"
#include "device/core/tests/as_nobody.h"
#include "device/core/tests/scoped_env.h"
#include "device/testing/read_file.h"

namespace {

namespace fs = std::filesystem;
namespace pf = device::program_folder;
using device::testing::ScopedEnv;
using device::testing::TempFolder;

// Makes missing parent folders first, so a test can name a file deep in a tree that does not exist
// yet. An existing file is replaced, not appended to.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    return device::testing::read_file(path);
}

// Keeps the permission bits and drops the file type, so the result compares directly with a value
// such as 0700. When stat fails, the check reports the path and the zeroed struct gives mode 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(DataFolder, FollowsTheXdgRule) {
    struct Case {
        const char* xdg_data_home;
        const char* home;
        const char* folder;
    };
    // The XDG value counts only when it is an absolute path; empty or relative, it gives way to
    // .local/share below home. A trailing slash on either input must not double: /x/data/ still
    // gives /x/data/varn-engine. With both empty the result starts at the root.
    const Case cases[] = {
        {"/x/data", "/home/me", "/x/data/varn-engine"},
        {"/x/data/", "/home/me", "/x/data/varn-engine"},
        {"", "/home/me", "/home/me/.local/share/varn-engine"},
        {"", "/home/me/", "/home/me/.local/share/varn-engine"},
        {"relative/data", "/home/me", "/home/me/.local/share/varn-engine"},  // ignored, as the rule says
        {"", "", "/.local/share/varn-engine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg_data_home) + " | " + c.home);
        EXPECT_EQ(pf::data_folder_from(c.xdg_data_home, c.home), c.folder);
    }
}

// A program folder as the build lays it out, and one as an install does.
class Layout : public ::testing::Test {
protected:
    TempFolder top;
    fs::path build_app() const { return top.path() / "build/app"; }
    fs::path prefix() const { return top.path() / "prefix"; }
    // SetUp leaves this folder out on purpose, so the tests can tell whether a call made it.
    fs::path data() const { return top.path() / "data/varn-engine"; }

    // Only the prefix gets a share/varn-engine next to its bin folder. The build tree has none,
    // and there the program folder itself is expected to be the installed layer.
    void SetUp() override {
        fs::create_directories(build_app());
        fs::create_directories(prefix() / "bin");
        fs::create_directories(prefix() / "share/varn-engine/strings");
    }
    // The layers are worked out anew on each call, so a test may change the tree and see the
    // effect in the next call.
    pf::Layers built() const { return pf::layers_for(build_app().string(), (top.path() / "data").string(), "/"); }
    pf::Layers installed() const {
        return pf::layers_for((prefix() / "bin").string(), (top.path() / "data").string(), "/");
    }
};

TEST_F(Layout, FindsTheFolderTheProgramCameWith) {
    const pf::Layers b = built();
    EXPECT_EQ(b.own, build_app().string());
    EXPECT_EQ(b.installed, build_app().string());
    EXPECT_EQ(b.data, data().string());
    EXPECT_FALSE(b.portable);

    const pf::Layers i = installed();
    EXPECT_EQ(i.own, (prefix() / "bin").string());
    EXPECT_EQ(i.installed, (prefix() / "share/varn-engine").string());
    EXPECT_FALSE(i.portable);

    // An empty file is enough, since its presence counts and not its content.
    write_text(build_app() / "portable", "");
    EXPECT_TRUE(built().portable);
}

TEST_F(Layout, ReadsTheUsersFileFirstThenTheShippedOne) {
    const fs::path shipped = prefix() / "share/varn-engine";
    // Two files exist in both layers with different text and avatar1.gif exists only as shipped,
    // so the path that comes back tells which layer was chosen.
    write_text(shipped / "strings/strings.en.xml", "shipped");
    write_text(shipped / "avatar1.gif", "shipped");
    write_text(shipped / "brain.dat", "shipped");
    write_text(data() / "strings/strings.en.xml", "mine");
    write_text(data() / "brain.dat", "mine");
    const std::string bin = (prefix() / "bin").string();

    struct Case {
        std::string path;
        std::string read_from;
    };
    // The name ending in -other begins with the same characters as the bin folder but lies beside
    // it, so comparing bare prefixes without the separator would wrongly redirect it.
    const Case cases[] = {
        {bin + "/strings/strings.en.xml", (data() / "strings/strings.en.xml").string()},
        {bin + "/brain.dat", (data() / "brain.dat").string()},
        {bin + "/avatar1.gif", (shipped / "avatar1.gif").string()},
        // In neither layer: where it would be written.
        {bin + "/avatar2.gif", (data() / "avatar2.gif").string()},
        // The folder itself and everything outside it stay as they are.
        {bin, bin},
        {bin + "-other/brain.dat", bin + "-other/brain.dat"},
        {"/etc/hostname", "/etc/hostname"},
        {"relative/brain.dat", "relative/brain.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pf::read_path(installed(), c.path), c.read_from);
    }
}

TEST_F(Layout, WritesGoToTheUsersDataFolderMadePrivate) {
    const std::string bin = (prefix() / "bin").string();
    // The mode checks below prove something only if write_path makes the folder itself.
    ASSERT_FALSE(fs::exists(data()));
    EXPECT_EQ(pf::write_path(installed(), bin + "/brain.dat"), (data() / "brain.dat").string());
    EXPECT_TRUE(fs::is_directory(data()));
    EXPECT_EQ(mode_of(data()), 0700u);
    EXPECT_EQ(mode_of(data().parent_path()), 0700u);  // made on the way, as private

    // The sub-folder is made along with the data folder, so the caller can open the returned path
    // for writing at once.
    EXPECT_EQ(pf::write_path(installed(), bin + "/strings/strings.de.xml"),
              (data() / "strings/strings.de.xml").string());
    EXPECT_TRUE(fs::is_directory(data() / "strings"));

    // An existing folder keeps the mode its owner gave it.
    fs::permissions(data(), fs::perms(0750));
    // The returned path is dropped here; the call matters for what it might do to the folder's
    // mode, which was just set to a value the code would not choose itself.
    pf::write_path(installed(), bin + "/brain.dat");
    EXPECT_EQ(mode_of(data()), 0750u);

    EXPECT_EQ(pf::write_path(installed(), "/elsewhere/brain.dat"), "/elsewhere/brain.dat");
}

TEST_F(Layout, BuildTreeBrainIsReadThenSavedToTheDataFolder) {
    write_text(build_app() / "brain.dat", "the old brain");
    const std::string brain = (build_app() / "brain.dat").string();
    // With no copy in the data folder, reading falls back to the build tree. The same question is
    // asked again after the save below, and by then the new copy wins.
    EXPECT_EQ(pf::read_path(built(), brain), brain);
    const std::string target = pf::write_path(built(), brain);
    EXPECT_EQ(target, (data() / "brain.dat").string());
    write_text(target, "the saved brain");
    EXPECT_EQ(pf::read_path(built(), brain), target);
    EXPECT_EQ(read_text(build_app() / "brain.dat"), "the old brain");  // nothing is lost
}

TEST_F(Layout, PortableFolderIsBothLayers) {
    write_text(build_app() / "portable", "");
    const std::string brain = (build_app() / "brain.dat").string();
    // For a folder that is not portable this copy would be read first, so it shows that the data
    // folder is passed over entirely.
    write_text(data() / "brain.dat", "not this one");
    EXPECT_EQ(pf::read_path(built(), brain), brain);
    EXPECT_EQ(pf::write_path(built(), brain), brain);
    EXPECT_EQ(pf::write_problem(built()), "");
}

TEST_F(Layout, DataFolderBlockedByAFileIsReported) {
    // The file takes the place of the data folder's parent, so making varn-engine below it fails
    // with ENOTDIR.
    write_text(top.path() / "data", "a file where the folder should be");
    const std::string bin = (prefix() / "bin").string();
    // Cleared first, so that the value checked below can only come from the call.
    errno = 0;
    const std::string target = pf::write_path(installed(), bin + "/brain.dat");
    EXPECT_EQ(errno, ENOTDIR);
    // Even on failure write_path returns the path it wanted and leaves the reason in errno. It
    // does not fall back to the program folder, so the caller's own open fails as well.
    EXPECT_EQ(target, (data() / "brain.dat").string());
    EXPECT_EQ(std::fopen(target.c_str(), "wb"), nullptr);
    EXPECT_EQ(pf::write_problem(installed()), "cannot make " + data().string() + ": Not a directory");
}

TEST(DataFolderPermissions, FolderThatCannotBeMadeOrWrittenIsReported) {
    // Permission bits do not hold back root, so the refusals below could not be observed in a run
    // as root. When the helper returns true, the rest of this body is skipped.
    if (device::testing::rerun_as_nobody()) return;
    TempFolder top;
    fs::create_directories(top.path() / "bin");
    fs::create_directories(top.path() / "closed");
    // Mode 0555 lets the folder be listed and entered, but nothing can be created in it.
    fs::permissions(top.path() / "closed", fs::perms(0555));
    const pf::Layers cannot_make = pf::layers_for((top.path() / "bin").string(), (top.path() / "closed").string(), "/");
    const std::string folder = (top.path() / "closed/varn-engine").string();

    errno = 0;
    const std::string target = pf::write_path(cannot_make, (top.path() / "bin/brain.dat").string());
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(target, folder + "/brain.dat");
    EXPECT_EQ(pf::write_problem(cannot_make), "cannot make " + folder + ": Permission denied");

    // A data folder that exists but does not let its user write.
    fs::create_directories(top.path() / "open/varn-engine");
    // This folder needs no making, so the report must come from the missing write bit and read "is
    // not writable" instead of "cannot make".
    fs::permissions(top.path() / "open/varn-engine", fs::perms(0500));
    const pf::Layers cannot_write = pf::layers_for((top.path() / "bin").string(), (top.path() / "open").string(), "/");
    EXPECT_EQ(pf::write_problem(cannot_write),
              (top.path() / "open/varn-engine").string() + " is not writable: Permission denied");
    // Without the owner's write bit nothing inside these folders could be removed later.
    fs::permissions(top.path() / "open/varn-engine", fs::perms(0700));
    fs::permissions(top.path() / "closed", fs::perms(0755));
}

// Where one file would be written, and why it could not be: the data folder
// for a file of the program folder, the folder of a served file, a file's
// own folder elsewhere.
TEST(DataFolderPermissions, ProblemOfOneFileNamesTheFolderItGoesTo) {
    if (device::testing::rerun_as_nobody()) return;
    TempFolder top;
    const fs::path bin = top.path() / "bin";
    fs::create_directories(bin);
    fs::create_directories(top.path() / "closed");
    fs::create_directories(top.path() / "open");
    fs::create_directories(top.path() / "portable-bin");
    write_text(top.path() / "portable-bin/portable", "");
    write_text(top.path() / "a-file", "");
    fs::permissions(top.path() / "closed", fs::perms(0555));
    const std::string closed = (top.path() / "closed").string();
    const pf::Layers under_closed = pf::layers_for(bin.string(), closed, "/");
    const pf::Layers under_a_file = pf::layers_for(bin.string(), (top.path() / "a-file").string(), "/");
    const pf::Layers open = pf::layers_for(bin.string(), (top.path() / "open").string(), "/");
    // The data root is the closed folder on purpose: an empty problem for these layers shows that
    // a portable folder never depends on it.
    const pf::Layers portable = pf::layers_for((top.path() / "portable-bin").string(), closed, "/");
    struct Case {
        const char* what;
        // A reference, so each case has to name layers that outlive the table.
        const pf::Layers& layers;
        std::string path;
        std::string problem;
    };
    const Case cases[] = {
        {"data folder under a closed folder", under_closed, (bin / "brain.dat").string(),
         "cannot make " + closed + "/varn-engine: Permission denied"},
        {"data folder under a file", under_a_file, (bin / "brain.dat").string(),
         "cannot make " + (top.path() / "a-file/varn-engine").string() + ": Not a directory"},
        {"data folder that can be made", open, (bin / "brain.dat").string(), ""},
        {"sub-folder of the data folder", open, (bin / "strings/mine.xml").string(), ""},
        {"portable folder, whatever the data folder", portable, (top.path() / "portable-bin/brain.dat").string(), ""},
        {"file elsewhere in a closed folder", open, closed + "/brain.dat",
         closed + " is not writable: Permission denied"},
        {"file elsewhere in a missing folder", open, (top.path() / "gone/brain.dat").string(),
         (top.path() / "gone").string() + " is not writable: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pf::write_problem(c.layers, c.path), c.problem);
    }
    // Asking about strings/mine.xml has made its folder: write_problem really attempts the
    // creation, so it is not a question without side effects.
    EXPECT_TRUE(fs::is_directory(top.path() / "open/varn-engine/strings"));

    fs::permissions(top.path() / "closed", fs::perms(0755));
}

// The running test program's own folder, through the device's file calls.
TEST(ProgramFolderFiles, TheDeviceCallsUseTheLayers) {
    TempFolder data_home;
    ScopedEnv env;
    // Must come before the first file call, because this variable decides where files of the
    // program folder are written.
    env.set("XDG_DATA_HOME", data_home.str());
    const fs::path own = fs::read_symlink("/proc/self/exe").parent_path();
    const std::u16string file = device::device_path(own.string()) + u"\\\\layers-check.txt";
    const fs::path written = data_home.path() / "varn-engine/layers-check.txt";
    // With such a file beside the test program the write below would land in the program's own
    // folder and the test would prove nothing.
    ASSERT_FALSE(fs::exists(own / "portable"));

    std::FILE* out = _wfopen(file.c_str(), u"w");
    ASSERT_NE(out, nullptr);
    std::fputs("kept", out);
    std::fclose(out);
    EXPECT_EQ(read_text(written), "kept");
    EXPECT_FALSE(fs::exists(own / "layers-check.txt"));

    std::FILE* in = _wfopen(file.c_str(), u"rb");
    ASSERT_NE(in, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 4u);
    std::fclose(in);
    EXPECT_STREQ(buffer, "kept");
    // The copy now exists in the data folder, so the reading and the writing translation agree on
    // it.
    EXPECT_EQ(device::host_path(file.c_str()), written.string());
    EXPECT_EQ(device::host_write_path(file.c_str()), written.string());
}

}  // namespace
