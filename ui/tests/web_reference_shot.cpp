// The desktop build's picture of a conversation, which the web page's test
// compares with the page's: the chat program itself (its WinMain) on the
// headless screen, the device's clock stopped at 0 as --ticks 0 stops it,
// each line typed once the answer to the one before is in the transcript,
// and the screen written as a PNG once it has stopped changing.
//
//   web_reference_shot WIDTHxHEIGHT OUT.png [LINE]...
//   web_reference_shot --turns WIDTHxHEIGHT FILE
//       (for scripts/bench.sh) each line of FILE typed in turn on the real
//       clock, and the milliseconds from its Enter to its answer in the
//       transcript printed, one line each
//
// It runs as the program does, from a program folder: the caller puts a
// copy of it beside the program's shipped files (strings/, the avatars), and
// gives it scratch folders ($HOME, $XDG_DATA_HOME, $XDG_DOCUMENTS_DIR), so
// the brain is a fresh one, as in a fresh page.
// Exit status 0 with the picture written, 1 on any failure (one line on
// standard error).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/backend/headless/headless.h"
#include "device/core/runtime.h"
#include "device/core/utf.h"
#include "device/main/win_main.h"
#include "device/shell/shell_device.h"
#include "device/user/resources.h"

namespace {

const unsigned char* resource_bytes = nullptr;
std::size_t resource_size = 0;

// Non-empty lines of the conversation's transcripts so far.
int transcript_lines() {
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (!documents) return 0;
    std::error_code error;
    int lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(documents) / "aichat", error)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.find_first_not_of(" \t\r") != std::string::npos) ++lines;
        }
    }
    return lines;
}

bool wait_for_lines(int lines, std::chrono::microseconds step = std::chrono::milliseconds(25)) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (transcript_lines() >= lines) return true;
        std::this_thread::sleep_for(step);
    }
    return false;
}

// Until no frame has come for a while (the answer's paint is done).
void wait_until_still(const device::backend::HeadlessHost& host) {
    int last = -1;
    for (int i = 0; i < 200; ++i) {
        const int now = host.presents();
        if (now == last) return;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

}  // namespace

device::backend::ProgramResources::ProgramResources(const unsigned char* bytes, std::size_t size) noexcept {
    resource_bytes = bytes;
    resource_size = size;
}

int main(int argc, char** argv) {
    const bool turns = argc > 1 && std::string(argv[1]) == "--turns";
    if (turns) {
        --argc;
        ++argv;
    }
    int width = 0;
    int height = 0;
    if (argc < 3 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: web_reference_shot WIDTHxHEIGHT OUT.png [LINE]...\n"
                             "       web_reference_shot --turns WIDTHxHEIGHT FILE\n");
        return 1;
    }
    const std::string out = argv[2];
    std::vector<std::string> lines(argv + 3, argv + argc);
    if (turns) {
        lines.clear();
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }

    // The manual clock at 0 (as --ticks 0), or the real one for timing turns.
    device::backend::HeadlessDevice device({width, height}, !turns);
    device::shell::install(device.system());
    auto* instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
    if (!resource_bytes || !device::user::register_module_resources(instance, resource_bytes, resource_size)) {
        std::fprintf(stderr, "web_reference_shot: no program resources\n");
        return 1;
    }
    bool ok = false;
    std::thread driver([&] {
        int said = 1;  // the greeting
        ok = wait_for_lines(said);
        for (const std::string& line : lines) {
            if (!ok) break;
            const auto start = std::chrono::steady_clock::now();
            device.type(device::utf8_to_utf16(line));
            device.key(VK_RETURN);
            said += 2;  // the line and its answer
            ok = wait_for_lines(said, std::chrono::microseconds(turns ? 20 : 25000));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (turns) std::printf("%.3f\n", took.count());
        }
        if (ok && !turns) {
            wait_until_still(device.host());
            ok = device.write_png(out);
        }
        device.system().request_quit();
    });
    device::runtime::run_start_up();
    std::u16string command_line;
    WinMain(instance, nullptr, command_line.data(), SW_SHOWNORMAL);
    driver.join();
    device::runtime::run_exit();
    if (!ok) std::fprintf(stderr, "web_reference_shot: the conversation did not come to its end\n");
    return ok ? 0 : 1;
}
