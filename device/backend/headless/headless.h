// The device without a display, for tests and for machines without one.
//
// A test makes a HeadlessDevice (which owns the window system, so the calls
// of user.h work at once), creates its windows, injects input, moves the
// device clock for timers and reads back what was presented:
//
//   device::backend::HeadlessDevice device({240, 320});
//   HWND w = CreateWindowExW(...);
//   device.type(u"hi");
//   device.run();                       // dispatch everything that is ready
//   EXPECT_EQ(device.pixel(10, 40), 0x00FFFFFFu);
//
// The clock: the device starts the manual clock at 0 (and goes back to the
// real clock when it ends), so timers fire only when the test advances it.
//
// Owner: the test (or the device's main, with --headless) owns the device,
// and the device owns its window system and its host; the manual clock it
// sets is the process's (device/core/ticks.h).
//
// Threads: the UI thread owns the device; any thread may post and invalidate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/backend/backend.h"
#include "device/user/window_system.h"

namespace device::backend {

class HeadlessHost : public Backend {
public:
    const char* name() const override { return "headless"; }
    void wait(user::WindowSystem& system, std::optional<std::chrono::milliseconds> timeout) override;
    void wake() override;
    void present(const user::WindowSystem& system, std::span<const RECT> damage) override;
    void title_changed(std::u16string_view title) override;
    void first_window_shown() override;
    void icon_changed(HICON icon) override;
    bool screen_seen() const override { return seen_.load(); }

    // As a display that goes away: nobody sees the screen from now on.
    void lose_sight() { seen_.store(false); }

    // The last presented screen, rows from the top (0x00RRGGBB).
    std::vector<std::uint32_t> frame() const;
    int frame_width() const;
    int frame_height() const;
    int presents() const;
    // The parts of the screen the last present said were painted.
    std::vector<RECT> damage() const;
    std::u16string title() const;
    // The program icon the window system announced, if any.
    HICON icon() const;
    // How many frames were presented before the first that held a visible
    // top-level window; empty while there was none.
    std::optional<int> presents_before_window_shown() const;

private:
    mutable std::mutex lock_;
    std::condition_variable cv_;
    bool woken_ = false;
    std::vector<std::uint32_t> frame_;
    int width_ = 0;
    int height_ = 0;
    int presents_ = 0;
    std::vector<RECT> damage_;
    std::u16string title_;
    HICON icon_ = nullptr;
    std::atomic<bool> seen_{true};
    std::optional<int> presents_before_window_shown_;
};

class HeadlessDevice {
public:
    explicit HeadlessDevice(user::ScreenSize size = {480, 640}, bool manual_clock = true);
    ~HeadlessDevice();

    user::WindowSystem& system() { return *system_; }
    HeadlessHost& host() { return host_; }

    // Dispatches everything that is ready (presenting the screen once all
    // windows are painted); returns how many messages ran.
    int run();

    // Key-down and key-up of one virtual key.
    void key(int virtual_key);
    // Each unit as the keyboard sends it: key-down, WM_CHAR, key-up for
    // letters, digits and space; WM_CHAR alone for anything else.
    void type(std::u16string_view text);
    void tap(int x, int y);
    void advance(DWORD milliseconds);

    // Pixel (x, y) of the presented screen, 0x00RRGGBB; the current screen
    // when nothing was presented yet.
    std::uint32_t pixel(int x, int y) const;
    // Writes the presented screen as a PNG.
    [[nodiscard]] bool write_png(const std::string& path) const;

private:
    bool manual_clock_;
    HeadlessHost host_;
    std::unique_ptr<user::WindowSystem> system_;
};

}  // namespace device::backend
