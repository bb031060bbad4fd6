// The device's main: reads the device options, picks the screen backend,
// makes the window system with the shell installed on it and runs the
// program's WinMain on this thread.
//
//   --screen WxH   the screen's size in pixels (480x640 unless given)
//   --zoom N       the desktop window shows each screen pixel N times larger
//                  (1 to 8; unless given, the desktop's scale rounded down)
//   --headless     no display, even when one is there
//   --ticks N      the device's clock stands still at N milliseconds, so the
//                  generator's seed and every picture come out the same in
//                  each run (timers then never fire)
//
// SIGINT, SIGTERM and SIGHUP, the desktop window's close button and the loss
// of the display all reach the program as one request to end
// (WindowSystem::request_quit): its main window closes as on QUIT, its
// message loop ends and WinMain's own shutdown runs.
//
// A program that describes itself (ProgramDescription, win_main.h) also gets
// --help, --version and options of its own; see options.h.
#include <cctype>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/backend/backend.h"
#include "device/core/command_line.h"
#include "device/main/options.h"
#include "device/main/quit_signals.h"
#include "device/main/screen_option.h"
#include "device/main/win_main.h"
#include "device/core/runtime.h"
#include "device/core/ticks.h"
#include "device/core/utf.h"
#include "device/gdi/gdi.h"
#include "device/gdi/surface.h"
#include "device/shell/shell_device.h"
#include "device/user/resources.h"
#include "device/user/user.h"
#include "device/user/window_system.h"

namespace {

struct AnnouncedResources {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// A function's static, so that announcing works from any static initialiser.
AnnouncedResources& announced_resources() {
    static AnnouncedResources announced;
    return announced;
}

// The device's own options, for --help and the check of the command line.
constexpr device::main_options::DeviceOption kDeviceOptions[] = {
    {"--screen", "WxH", "the handheld's screen size in pixels (480x640 unless given)"},
    {"--zoom", "N", "show each screen pixel N times larger, 1 to 8 (the desktop's scale unless given)"},
    {"--headless", nullptr, "run without a display"},
    {"--ticks", "N", "stop the device's clock at N milliseconds (the same run every time, for pictures)"},
};

bool parse_zoom(const char* text, int& zoom) {
    int n = 0;
    char tail = 0;
    if (std::sscanf(text, "%d%c", &n, &tail) != 1 || n < 1 || n > 8) return false;
    zoom = n;
    return true;
}

bool parse_ticks(const char* text, std::optional<DWORD>& ticks) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(*text)) || *end || n > 0xFFFFFFFFull) return false;
    ticks = static_cast<DWORD>(n);
    return true;
}

// What the device's own options asked for, and the program's command line:
// the other arguments joined by spaces, an argument with a space quoted.
struct DeviceArguments {
    device::user::ScreenSize size{480, 640};
    bool headless = false;
    int zoom = 0;  // the desktop's
    std::optional<DWORD> ticks;
    std::string command_line;
};

// The device's own options, as the one reader takes them.
constexpr device::command_line::Option kDeviceReading[] = {
    {"--screen", 0, "WxH", ""},
    {"--zoom", 0, "N", ""},
    {"--headless", 0, nullptr, ""},
    {"--ticks", 0, "N", ""},
};

// Takes --headless, --zoom and --screen off `args`; none after a message on
// standard error about a value it cannot use.
std::optional<DeviceArguments> read_device_arguments(const std::vector<std::string>& args, const char* program) {
    namespace cl = device::command_line;
    const cl::Reading reading = cl::read(kDeviceReading, args, cl::Unknown::AsOperands, cl::Builtins::Table);
    if (!reading.error.empty()) {
        std::fputs(cl::usage_error(program, reading.error).c_str(), stderr);
        return std::nullopt;
    }
    DeviceArguments out;
    for (const cl::Given& given : reading.options) {
        const std::string name = given.option->name;
        const char* value = given.value.c_str();
        if (name == "--headless") {
            out.headless = true;
        } else if (name == "--zoom" && !parse_zoom(value, out.zoom)) {
            std::fprintf(stderr, "%s: --zoom wants a whole number from 1 to 8 (got \"%s\")\n", program, value);
            return std::nullopt;
        } else if (name == "--ticks" && !parse_ticks(value, out.ticks)) {
            std::fprintf(stderr, "%s: --ticks wants a whole number of milliseconds (got \"%s\")\n", program, value);
            return std::nullopt;
        } else if (name == "--screen") {
            std::string why;
            const std::optional<device::user::ScreenSize> size = device::main_options::parse_screen_option(value, why);
            if (!size) {
                std::fprintf(stderr, "%s: %s\n", program, why.c_str());
                return std::nullopt;
            }
            out.size = *size;
        }
    }
    for (const std::string& arg : reading.operands) {
        if (!out.command_line.empty()) out.command_line += ' ';
        out.command_line += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
    }
    return out;
}

// The screen backend the arguments ask for; null after a message on standard
// error, with the exit code in `failure`. The display may start the screen
// at another size than asked for (a desktop window that fits the desktop, a
// page's own area): `args.size` is then that one.
std::unique_ptr<device::backend::Backend> open_backend(DeviceArguments& args, const char* program, int& failure) {
    if (args.headless) return device::backend::make_headless();
    std::string error;
    const auto& description = device::main_options::announced();
    device::backend::DisplayFailure why = device::backend::DisplayFailure::none;
    auto backend = device::backend::make_display(args.size, args.zoom, description ? description->caption : "",
                                                 error, why);
    if (!backend) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        failure = why == device::backend::DisplayFailure::no_display ? 2 : 1;
    }
    return backend;
}

// The fonts' set-up (the font configuration read, the installed faces
// listed) takes several milliseconds, and the display needs none of it: it
// runs on a thread of its own while the program starts, and the first text
// drawn waits for what is left of it. The thread starts only once the
// display is open: while a second thread exists the C library locks every
// character read from a file, and opening the display reads Xlib's whole
// compose table that way (half as long again).
class FontWarmUp {
public:
    FontWarmUp() : thread_([] { device::gdi::prepare_fonts(); }) {}
    ~FontWarmUp() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace

device::backend::ProgramResources::ProgramResources(const unsigned char* bytes, std::size_t size) noexcept {
    announced_resources() = {bytes, size};
}

int main(int argc, char** argv) {
    // Screen-sized pixel buffers (a paint's double buffer, a new screen)
    // come and go with every paint: they stay with the process rather than
    // being mapped afresh, and faulted in again, each time.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // Before any thread exists, so that every thread inherits the mask.
    device::block_quit_signals();
    // A write to a connection that has gone (the display's, a closed
    // terminal) fails with EPIPE and is handled where it happens, rather than
    // ending the process before its shutdown.
    std::signal(SIGPIPE, SIG_IGN);
    const auto& description = device::main_options::announced();
    std::string program_name = argc > 0 ? argv[0] : "varn";
    if (const std::size_t slash = program_name.rfind('/'); slash != std::string::npos) {
        program_name.erase(0, slash + 1);
    }
    if (description) program_name = description->name;
    const char* program = program_name.c_str();

    const auto options = device::main_options::take(description, program_name,
                                                    std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                                    kDeviceOptions);
    std::fputs(options.out.c_str(), stdout);
    std::fputs(options.err.c_str(), stderr);
    if (options.exit_code) return *options.exit_code;

    std::optional<DeviceArguments> device_args = read_device_arguments(options.rest, program);
    if (!device_args) return 2;
    if (device_args->ticks) device::clock::set_manual(*device_args->ticks);
    int failure = 0;
    const std::unique_ptr<device::backend::Backend> backend = open_backend(*device_args, program, failure);
    if (!backend) return failure;
    FontWarmUp fonts;

    device::user::WindowSystem system(device_args->size, backend.get());
    if (description) system.set_default_title(device::utf8_to_utf16(description->caption));
    // The shell's navigation bar and soft keys from the first frame.
    device::shell::install(system);
    const device::QuitSignals quitSignals([&system](int) { system.request_quit(); });
    std::u16string wide = device::utf8_to_utf16(device_args->command_line);
    // The device has one program module; its instance handle is never null.
    auto* instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
    if (const AnnouncedResources& resources = announced_resources();
        resources.bytes != nullptr &&
        !device::user::register_module_resources(instance, resources.bytes, resources.size)) {
        std::fprintf(stderr, "%s: the program's resources are damaged\n", program);
        return 1;
    }
    // The program's static initialisers run before WinMain and its exit-time
    // clean-ups after it, while the window system and every global still exist.
    device::runtime::run_start_up();
    const int result = WinMain(instance, nullptr, wide.data(), SW_SHOWNORMAL);
    device::runtime::run_exit();
    return result;
}
