// ShellExecuteEx with fake programs: a script in a temporary folder that
// writes the arguments it got to a file, each ended by a NUL byte, after
// their count.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/core/utf.h"
#include "device/testing/temp_folder.h"
#include "device/shell/shell.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, then puts the
// old value back.
class ScopedEnv {
public:
    // A null value removes the variable, which is not the same as setting it to an empty string.
    // The old value is copied into a string because the pointer from getenv() may not outlast the
    // change.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty old_ means that the variable did not exist, so it is removed again and not left
        // behind as an empty one.
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The children of this process that have ended and not been waited for.
int zombie_children() {
    int zombies = 0;
    const std::string me = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    // Without /proc nothing can be counted, and the answer is 0.
    if (!proc) return 0;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // Skips entries that are not processes and so have no stat file, and processes that went
        // away after they were listed.
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold spaces, so read after its ")".
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // For "57 (a b) Z 12 ..." the rest is " Z 12 ...", which gives state "Z" and parent "12".
        // Splitting the whole line at spaces would have taken "b)" for the state.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        std::string parent;
        rest >> state >> parent;
        // Adds 1 when both hold. A zombie with another parent is not this process's to wait for.
        zombies += state == "Z" && parent == me;
    }
    closedir(proc);
    return zombies;
}

// Gives each test its own folder for fake programs and one output path that they all write to. A
// test starts a fake through ShellExecuteEx and reads what it got with recorded(); one that starts
// several in turn removes the output before each.
class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.path();
        output_ = folder_ / "arguments";
    }

    // A program named `name` in the folder that records its arguments.
    fs::path fake_program(const std::string& name) {
        // The script writes to a ".part" file and renames it at the end, so the output path does
        // not exist until its content is whole. Arguments end in NUL, which cannot occur inside
        // one, so spaces and line breaks in them survive.
        const fs::path path = folder_ / name;
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$#\" > '" << output_.string() << ".part'\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << output_.string() << ".part'\n"
               << "/bin/mv '" << output_.string() << ".part' '" << output_.string() << "'\n";
        // Linux refuses to run a file that is still open for writing, and the text has to be on
        // disk before the script starts.
        script.close();
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // The arguments the fake program recorded, once it has run.
    std::optional<std::vector<std::string>> recorded() {
        // ShellExecuteEx does not wait for the program, so its output is polled for, with up to
        // 4000 pauses of a millisecond. A program that never ran gives nullopt and not a hang.
        for (int attempt = 0; attempt < 4000 && !fs::exists(output_); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ifstream in(output_, std::ios::binary);
        if (!in) return std::nullopt;
        std::string count;
        std::getline(in, count);
        std::vector<std::string> arguments;
        std::string argument;
        while (std::getline(in, argument, '\0')) arguments.push_back(argument);
        // The shell's own count guards the parsing. A run without arguments writes "0" and nothing
        // after it, which gives an empty list, unlike nullopt for no run at all.
        EXPECT_EQ(count, std::to_string(arguments.size()));
        return arguments;
    }

    // The result points into the caller's strings and owns nothing, so both must outlive the
    // ShellExecuteEx call. That is why the tests keep them in named variables.
    static SHELLEXECUTEINFO info_for(const std::u16string& file, const std::u16string* parameters) {
        SHELLEXECUTEINFO info{};
        info.cbSize = 60;
        info.lpFile = file.c_str();
        info.lpParameters = parameters ? parameters->c_str() : nullptr;
        info.nShow = 5;
        return info;
    }

    device::testing::TempFolder temp_;
    fs::path folder_;
    fs::path output_;
};

TEST_F(ProgramStartTest, BrowserGetsTheAddressAsOneUnchangedArgument) {
    const std::vector<std::string> addresses = {
        "https://example.org/",
        "https://example.org/a page?q=two words",
        "https://example.org/\"quoted\" 'single'",
        "https://example.org/;rm -rf $HOME; `id` | cat & echo",
        "https://example.org/ünïcödé/\xE2\x82\xAC",
        // Values that look like options stay the address.
        "--new-instance --profile /tmp/elsewhere",
        "-private-window",
        "--",
    };
    const fs::path browser = fake_program("browser");
    const ScopedEnv env("BROWSER", browser.c_str());
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        // Otherwise recorded() would find the last round's file at once and return the wrong
        // address.
        fs::remove(output_);
        const std::u16string file = u"iexplore.exe";
        const std::u16string parameters = device::utf8_to_utf16(address);
        SHELLEXECUTEINFO info = info_for(file, &parameters);
        ASSERT_TRUE(ShellExecuteEx(&info));
        // By the ShellExecute convention a value above 32 means success and one up to 32 is an
        // error code.
        EXPECT_GT(reinterpret_cast<std::uintptr_t>(info.hInstApp), 32u);
        const auto arguments = recorded();
        ASSERT_TRUE(arguments);
        // The leading "--" ends the browser's options, so an address that begins with a dash is
        // still read as an address. For the address "--" the list is "--" twice.
        EXPECT_EQ(*arguments, (std::vector<std::string>{"--", address}));
    }
}

TEST_F(ProgramStartTest, BrowserNameIsComparedWithoutCaseAndFallsBackToXdgOpen) {
    struct Case {
        const char* name;
        std::optional<std::string> browser;  // $BROWSER; none: unset
        const char16_t* file;
    };
    fake_program("xdg-open");
    // The fake's folder comes first, so it is found before an xdg-open installed on the machine.
    const std::string path = folder_.string() + ":/usr/bin:/bin";
    const ScopedEnv env_path("PATH", path.c_str());
    // Three ways in which $BROWSER names no program: not set, set to nothing, and a list whose
    // entries are all empty.
    for (const Case& c : {Case{"unset", std::nullopt, u"iexplore.exe"}, Case{"empty", std::string(), u"IExplore.EXE"},
                          Case{"only a separator", std::string(":"), u"IEXPLORE.exe"}}) {
        SCOPED_TRACE(c.name);
        fs::remove(output_);
        // An empty string passes "" and a missing one passes null, which keeps the "empty" and
        // "unset" cases apart.
        const ScopedEnv env("BROWSER", c.browser ? c.browser->c_str() : nullptr);
        const std::u16string file = c.file;
        const std::u16string parameters = u"https://example.org/x y";
        SHELLEXECUTEINFO info = info_for(file, &parameters);
        ASSERT_TRUE(ShellExecuteEx(&info));
        const auto arguments = recorded();
        ASSERT_TRUE(arguments);
        // xdg-open refuses "--" as an option: the address alone.
        EXPECT_EQ(*arguments, std::vector<std::string>{"https://example.org/x y"});
    }
}

TEST_F(ProgramStartTest, XdgOpenIsNotStartedForAnAddressItWouldReadAsAnOption) {
    fake_program("xdg-open");
    const std::string path = folder_.string() + ":/usr/bin:/bin";
    const ScopedEnv env_path("PATH", path.c_str());
    const ScopedEnv env("BROWSER", nullptr);
    // xdg-open gets the address with no "--" before it, so one that starts with a dash would be
    // read as an option. The call has to fail instead, also when a proper address follows later in
    // the text.
    for (const char16_t* address : {u"--manual", u"-x https://example.org/"}) {
        SCOPED_TRACE(device::utf16_to_utf8(address));
        fs::remove(output_);
        const std::u16string file = u"iexplore.exe";
        const std::u16string parameters = address;
        SHELLEXECUTEINFO info = info_for(file, &parameters);
        EXPECT_FALSE(ShellExecuteEx(&info));
        EXPECT_LE(reinterpret_cast<std::uintptr_t>(info.hInstApp), 32u);
    }
    // Nothing ran: a started fake would have written its arguments by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(output_));
}

TEST_F(ProgramStartTest, OtherProgramsGetTheirParametersWithoutSeparator) {
    fake_program("varn-fake-tool");
    const std::string path = folder_.string() + ":/usr/bin:/bin";
    const ScopedEnv env_path("PATH", path.c_str());
    const std::u16string file = u"varn-fake-tool";
    const std::u16string parameters = u"--flag value";
    SHELLEXECUTEINFO info = info_for(file, &parameters);
    ASSERT_TRUE(ShellExecuteEx(&info));
    const auto arguments = recorded();
    ASSERT_TRUE(arguments);
    // The parameters arrive as a single argument: they are not split at the space, and the "--"
    // that browsers get is missing.
    EXPECT_EQ(*arguments, std::vector<std::string>{"--flag value"});
}

TEST_F(ProgramStartTest, FirstEntryOfABrowserListIsUsed) {
    const fs::path browser = fake_program("browser");
    // The second entry does not exist, so output from the fake shows that the part before the
    // colon was taken and the list was not used as one path.
    const std::string list = browser.string() + ":/nowhere/else";
    const ScopedEnv env("BROWSER", list.c_str());
    const std::u16string file = u"iexplore.exe";
    const std::u16string parameters = u"https://example.org/";
    SHELLEXECUTEINFO info = info_for(file, &parameters);
    ASSERT_TRUE(ShellExecuteEx(&info));
    EXPECT_TRUE(recorded());
}

TEST_F(ProgramStartTest, OtherProgramsAreFoundOnThePath) {
    fake_program("varn-fake-tool");
    const std::string path = folder_.string() + ":/usr/bin:/bin";
    const ScopedEnv env_path("PATH", path.c_str());
    const ScopedEnv env("BROWSER", "/nowhere/browser");  // not asked for
    const std::u16string file = u"varn-fake-tool";
    SHELLEXECUTEINFO info = info_for(file, nullptr);
    ASSERT_TRUE(ShellExecuteEx(&info));
    const auto arguments = recorded();
    ASSERT_TRUE(arguments);
    EXPECT_TRUE(arguments->empty());  // no parameters: no argument
}

TEST_F(ProgramStartTest, ProgramThatCannotStartGivesFalse) {
    // The temporary path is gone after this line, which is fine because setenv() copies the value.
    const ScopedEnv env("BROWSER", (folder_ / "no-such-browser").c_str());
    const std::u16string browser = u"iexplore.exe";
    const std::u16string missing = u"varn-no-such-program";
    const std::u16string nothing = u"";
    // A browser whose $BROWSER entry does not exist, a program that is not on the path, and an
    // empty name. The first also shows that a bad $BROWSER is reported as a failure.
    for (const std::u16string* file : {&browser, &missing, &nothing}) {
        SCOPED_TRACE(device::utf16_to_utf8(*file));
        SHELLEXECUTEINFO info = info_for(*file, nullptr);
        EXPECT_FALSE(ShellExecuteEx(&info));
        EXPECT_LE(reinterpret_cast<std::uintptr_t>(info.hInstApp), 32u);
    }
    SHELLEXECUTEINFO no_file{};
    EXPECT_FALSE(ShellExecuteEx(&no_file));
    EXPECT_FALSE(ShellExecuteEx(nullptr));
}

// Points this process's standard output and error at a file for the life of
// the object, then puts them back.
class CapturedOutput {
public:
    explicit CapturedOutput(const fs::path& file) {
        // Text still in the buffers belongs to the old target, so it is written out before the
        // descriptors change.
        std::fflush(stdout);
        std::fflush(stderr);
        // dup2() closes the descriptor it replaces. These copies keep the old targets open so that
        // the destructor can put them back.
        saved_out_ = ::dup(STDOUT_FILENO);
        saved_err_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedOutput() {
        ::dup2(saved_out_, STDOUT_FILENO);
        ::dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
    }

private:
    int saved_out_ = -1;
    int saved_err_ = -1;
};

TEST_F(ProgramStartTest, BrowserGetsNoneOfThisProgramsTerminal) {
    // A browser that talks on its standard output and error, and records
    // where its three standard descriptors lead.
    const fs::path browser = folder_ / "talking-browser";
    const fs::path where = folder_ / "where";
    {
        // The block closes the script before it is run, for the same reason as in fake_program().
        std::ofstream script(browser);
        script << "#!/bin/sh\n"
               << "echo 'browser says hello on stdout'\n"
               << "echo 'browser says hello on stderr' >&2\n"
               << "in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)\n"
               << "printf '%s\\n' \"$in\" \"$out\" \"$err\" > '" << where.string() << ".part'\n"
               << "/bin/mv '" << where.string() << ".part' '" << where.string() << "'\n";
    }
    fs::permissions(browser, fs::perms::owner_all);
    const ScopedEnv env("BROWSER", browser.c_str());
    const fs::path terminal = folder_ / "terminal";
    {
        // A child inherits the descriptors as they are when it starts, so the capture has to be in
        // place before the call. The wait is inside the block too, which keeps the file in place
        // while the browser talks.
        const CapturedOutput captured(terminal);
        const std::u16string file = u"iexplore.exe";
        const std::u16string parameters = u"https://example.org/";
        SHELLEXECUTEINFO info = info_for(file, &parameters);
        ASSERT_TRUE(ShellExecuteEx(&info));
        for (int attempt = 0; attempt < 4000 && !fs::exists(where); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream in(where);
    ASSERT_TRUE(in) << "the browser did not run";
    std::vector<std::string> targets;
    for (std::string line; std::getline(in, line);) targets.push_back(line);
    // In order: input, output and error. Input matters as well, since a browser that shared it
    // could take keys typed for this program.
    EXPECT_EQ(targets, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    std::ifstream said(terminal);
    const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    // The script speaks before it writes the "where" file, so any text that leaked is already in
    // the captured file by now.
    EXPECT_EQ(text.find("browser says"), std::string::npos) << text;
}

TEST_F(ProgramStartTest, StartedProgramIsReapedWithoutWaitingForIt) {
    const fs::path browser = fake_program("browser");
    const ScopedEnv env("BROWSER", browser.c_str());
    const std::u16string file = u"iexplore.exe";
    const std::u16string parameters = u"https://example.org/";
    // Several starts, so that a child left over from an earlier one would show up in the count at
    // the end.
    for (int run = 0; run < 3; ++run) {
        fs::remove(output_);
        SHELLEXECUTEINFO info = info_for(file, &parameters);
        ASSERT_TRUE(ShellExecuteEx(&info));
        ASSERT_TRUE(recorded());
    }
    int attempts = 0;
    // The output file appears just before the script ends, so its end may still be a moment away.
    // The test itself never waits for the child, so a zombie goes only if the starting code sees
    // to it.
    while (zombie_children() > 0 && attempts < 2000) {
        ++attempts;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(zombie_children(), 0);
}

}  // namespace
