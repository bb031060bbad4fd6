// FindWindowW in this process and in other processes of the user, and the
// "come to the front" request; a dialog's owner painting for another thread.
//
// Every test runs with a private $XDG_RUNTIME_DIR, so that it meets only the
// processes it starts itself.
#include "device/user/instances.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "device/backend/headless/headless.h"
#include "device/core/tests/scoped_env.h"
#include "device/testing/windows.h"
#include "device/user/dialog.h"
#include "device/user/tests/dialog_templates.h"

namespace {

namespace fs = std::filesystem;
using device::backend::HeadlessDevice;

// ---- The child: a running instance ---------------------------------------------

int report_fd = -1;
// Stays false while the windows are created and the first messages run, so that an activation
// during start-up is not reported as a request from another process.
bool armed = false;

LRESULT InstanceProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Both windows of the child use this procedure, so 'F' says only that one of them became
    // active; run_instance then checks which. WA_INACTIVE is left out because the window losing
    // the activation gets WM_ACTIVATE too. The quit message ends the loop in run_instance.
    if (m == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && armed) {
        const char byte = 'F';
        (void)!write(report_fd, &byte, 1);
        PostQuitMessage(0);
    }
    return DefWindowProcW(w, m, wp, lp);
}

// Runs a headless window system with a window of `class_name`/`title` under
// a second window that is in front; reports 'R' when it listens, 'F' when
// its window was brought to the front, and then 'C' when that was the
// foreground window and the request was counted. Never returns.
[[noreturn]] void run_instance(const char16_t* class_name, const char16_t* title, int ready, int report) {
    int code = 1;
    {
        // The device lives in an inner block so that its destructor has run by the time _exit ends
        // the process; _exit itself destroys nothing.
        HeadlessDevice device({240, 320});
        report_fd = report;
        device::testing::register_class(class_name, InstanceProc);
        device::testing::register_class(u"Other", InstanceProc);
        HWND main = device::testing::default_window(class_name, title);
        device::testing::default_window(u"Other", u"Other");
        device.run();
        // Set after the start-up messages are handled and before 'R' goes out: the parent waits
        // for 'R', so its request finds the child armed.
        armed = true;
        const char byte = 'R';
        (void)!write(ready, &byte, 1);
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (GetForegroundWindow() == main && device::user::front_requests_carried_out() == 1) {
            const char done = 'C';
            (void)!write(report, &done, 1);
            code = 0;
        }
    }
    // The forked child holds a copy of the whole test program. Leaving by _exit keeps it from
    // going back into the parent's tests or running the parent's exit handlers.
    _exit(code);
}

// One byte from `fd`, or 0 when none came in 10 s (a hung child).
char read_byte(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A closed pipe also makes poll return 1; the read below then gets 0 bytes and the result is
    // 0, so a child that has exited is noticed at once, not after 10 s.
    if (poll(&p, 1, 10000) != 1) return 0;
    char byte = 0;
    return read(fd, &byte, 1) == 1 ? byte : 0;
}

// Forks a child that runs run_instance, and owns its process id and the read ends of two pipes.
// Call wait_ready before anything that relies on the child's window; then next_report gives its
// bytes in the order they were written.
class Instance {
public:
    Instance(const char16_t* class_name, const char16_t* title) {
        int ready[2];
        int report[2];
        // After a failure here or in fork, pid_ is -1 and wait_ready returns false, which ends the
        // test at its assertion.
        if (pipe(ready) != 0 || pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(report[0]);
            run_instance(class_name, title, ready[1], report[1]);
        }
        // The parent must give up its write ends, or the pipes would stay open after the child's
        // death and read_byte would wait out its full time.
        close(ready[1]);
        close(report[1]);
        ready_ = ready[0];
        report_ = report[0];
    }
    ~Instance() {
        // Both checks matter: kill with -1 would signal every process the user may signal, and the
        // id of a reaped child may already belong to another process.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (ready_ >= 0) close(ready_);
        if (report_ >= 0) close(report_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool wait_ready() { return pid_ > 0 && read_byte(ready_) == 'R'; }
    char next_report() { return read_byte(report_); }
    pid_t pid() const { return pid_; }
    // The exit code, or -1 when it did not end normally.
    int kill_and_reap(int signal) {
        kill(pid_, signal);
        return reap();
    }
    int reap() {
        int status = 0;
        // Waits without a time limit, so call it only when the child is ending, as after its last
        // report or a signal that kills it.
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int ready_ = -1;
    int report_ = -1;
    bool reaped_ = false;
};

class InstancesTest : public ::testing::Test {
protected:
    // Set before a test forks anything, so that the child inherits the same folder and the two
    // processes can meet there.
    void SetUp() override { env_.set("XDG_RUNTIME_DIR", runtime_.string()); }
    fs::path folder() const { return runtime_ / "varn-device"; }

    device::testing::TempFolder temp_;
    // Must stay below temp_, because members are initialised in the order of their declaration.
    const fs::path runtime_ = temp_.path();
    device::testing::ScopedEnv env_;
};

HWND with_owned_bit(HWND h) { return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(h) | 1); }

TEST_F(InstancesTest, FindsAWindowOfThisProcessFirst) {
    HeadlessDevice device({240, 320});
    ASSERT_NE(device::testing::register_class(u"VARN.WndMain", DefWindowProcW), 0);
    ASSERT_NE(device::testing::register_class(u"VARN.Other", DefWindowProcW), 0);
    HWND other = device::testing::default_window(u"VARN.Other", u"VARN Engine");
    // Created with style 0, hence not visible, and with the same title as the other window, so
    // only the class can tell the two apart.
    HWND main = device::testing::default_window(u"VARN.WndMain", u"VARN Engine", 0);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(FindWindowW(u"VARN.WndMain", u"VARN Engine"), main) << "hidden windows are found too";
    EXPECT_EQ(FindWindowW(u"varn.wndmain", u"VARN Engine"), main);
    EXPECT_EQ(FindWindowW(u"VARN.Other", nullptr), other);
    EXPECT_EQ(FindWindowW(u"VARN.WndMain", u"VARN"), nullptr);
    EXPECT_EQ(FindWindowW(u"VARN.Nothing", u"VARN Engine"), nullptr);
    EXPECT_TRUE(fs::exists(folder() / std::to_string(getpid()))) << "this process announces itself";
}

TEST_F(InstancesTest, FindsTheRunningInstanceInAnotherProcessAndBringsItToTheFront) {
    // Forked before this process has a device, so the child does not start with a copy of one.
    Instance running(u"VARN.WndMain", u"VARN Engine");
    ASSERT_TRUE(running.wait_ready());
    // The second start has a window system of its own, with no such window.
    HeadlessDevice device({240, 320});

    HWND found = FindWindowW(u"VARN.WndMain", u"VARN Engine");
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(IsWindow(found)) << "it is no window of this process";
    EXPECT_TRUE(device::user::is_remote_window(found));
    EXPECT_EQ(FindWindowW(u"varn.wndmain", u"VARN Engine"), found) << "the same window, the same handle";

    EXPECT_EQ(SetForegroundWindow(with_owned_bit(found)), TRUE);
    EXPECT_EQ(running.next_report(), 'F');
    EXPECT_EQ(running.next_report(), 'C');
    EXPECT_EQ(running.reap(), 0);
    EXPECT_EQ(device::user::front_requests_carried_out(), 0) << "carried out there, not here";
}

TEST_F(InstancesTest, NeedsBothClassAndTitleToMatch) {
    Instance other(u"VARN.Other", u"VARN Engine");
    ASSERT_TRUE(other.wait_ready());
    struct Case {
        const char16_t* class_name;
        const char16_t* title;
        bool found;
    };
    const Case cases[] = {
        {u"VARN.WndMain", u"VARN Engine", false},  // the same title, another class
        {u"VARN.Other", u"VARN Engine", true},
        {u"varn.OTHER", u"varn engine", true},
        {u"VARN.Other", u"VARN Engin", false},
        {u"VARN.Other", u"VARN Engine!", false},
        {nullptr, u"VARN Engine", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.class_name ? "class given" : "no class") << " #" << (&c - cases));
        EXPECT_EQ(FindWindowW(c.class_name, c.title) != nullptr, c.found);
    }
}

TEST_F(InstancesTest, ADeadProcessIsIgnoredAndItsSocketRemoved) {
    Instance dead(u"VARN.WndMain", u"VARN Engine");
    ASSERT_TRUE(dead.wait_ready());
    // A process's socket is named by its process id: process 1234 would have the entry "1234" in
    // the folder.
    const fs::path socket = folder() / std::to_string(dead.pid());
    // SIGKILL gives the child no chance to clean up, and the wait inside makes sure it is gone
    // before the search.
    dead.kill_and_reap(SIGKILL);
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket))) << "a killed process leaves its socket behind";

    EXPECT_EQ(FindWindowW(u"VARN.WndMain", u"VARN Engine"), nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST_F(InstancesTest, AFolderOthersCouldEnterIsNotUsed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool usable;
    };
    // The group case needs chmod after mkdir because the umask can clear bits of the mode: 0750
    // under umask 077 would become 0700, a private folder.
    const Case cases[] = {
        {"private folder", [](const fs::path& p) { mkdir(p.c_str(), 0700); }, true},
        {"open to the group", [](const fs::path& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0750); }, false},
        {"a link to a folder",
         [](const fs::path& p) {
             // The target is itself private, so the link alone is what makes this case unusable.
             const fs::path target = p.parent_path() / "elsewhere";
             mkdir(target.c_str(), 0700);
             fs::create_directory_symlink(target, p);
         },
         false},
        {"a file", [](const fs::path& p) { std::fclose(std::fopen(p.c_str(), "w")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Each case starts from an empty runtime folder; otherwise the previous case's entry would
        // be in the way.
        fs::remove_all(runtime_, ignored);
        fs::create_directory(runtime_);
        c.make(folder());
        EXPECT_EQ(device::user::instance_directory(true).has_value(), c.usable);
        HeadlessDevice device({240, 320});
        EXPECT_EQ(fs::exists(folder() / std::to_string(getpid())), c.usable) << "announced only in a safe folder";
    }
}

// ---- A dialog's owner keeps painting for other threads --------------------------

std::atomic<int> owner_paints{0};

LRESULT PaintingOwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) ++owner_paints;
    return DefWindowProcW(w, m, wp, lp);
}

// A dialog procedure cannot capture, so it shares its state with the test through these globals.
// It starts the threads, and the test joins them once the dialog has closed.
HWND painting_owner = nullptr;
int paints_before = 0;
int paints_seen_in_dialog = 0;
std::thread invalidator;
std::thread waiter;

INT_PTR WaitForOwnerPaintProc(HWND d, UINT m, WPARAM, LPARAM) {
    constexpr UINT kStart = WM_USER + 1;
    constexpr UINT kCheck = WM_USER + 2;
    if (m == WM_INITDIALOG) {
        // Posted, not done here, so that the threads start only when the dialog's loop is taking
        // messages.
        PostMessageW(d, kStart, 0, 0);
        return TRUE;
    }
    if (m == kStart) {
        // Read before the invalidating thread starts; a later reading could already include the
        // paint being waited for.
        paints_before = owner_paints.load();
        // Another thread asks for the repaint while this loop waits; the
        // paint must come through the dialog's loop.
        invalidator = std::thread([] { InvalidateRect(painting_owner, nullptr, FALSE); });
        waiter = std::thread([d] {
            // The check is posted once the owner has painted again (or the
            // attempts run out, and the check fails).
            for (int attempt = 0; attempt < 10000000 && owner_paints.load() == paints_before; ++attempt)
                std::this_thread::yield();
            // Posting hands the end of the dialog back to its own thread, which handles kCheck in
            // its loop.
            PostMessageW(d, kCheck, 0, 0);
        });
        return TRUE;
    }
    if (m == kCheck) {
        // Taken before EndDialog, so a paint that comes after the dialog closes does not count.
        // With 0 before and one repaint, this is 1 and the test passes.
        paints_seen_in_dialog = owner_paints.load();
        EndDialog(d, 1);
        return TRUE;
    }
    return FALSE;
}

TEST_F(InstancesTest, TheOwnerPaintsForAnotherThreadWhileTheDialogIsOpen) {
    HeadlessDevice device({240, 320});
    ASSERT_NE(device::testing::register_class(u"PaintingOwner", PaintingOwnerProc), 0);
    painting_owner = device::testing::default_window(u"PaintingOwner", u"Owner");
    ASSERT_NE(painting_owner, nullptr);
    // Lets the owner's first paint happen now, before the counter is reset.
    device.run();
    owner_paints = 0;
    paints_seen_in_dialog = 0;
    const auto bytes = dialog_test::about_template();
    // The result 1 comes from EndDialog under kCheck, which shows that the whole sequence ran.
    EXPECT_EQ(device::user::dialog_box(bytes, painting_owner, WaitForOwnerPaintProc, 0), 1);
    invalidator.join();
    waiter.join();
    EXPECT_GT(paints_seen_in_dialog, paints_before);
}

}  // namespace
