// Feeds arbitrary text to the settings reader: it must never crash, and
// every problem must name a line of the text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "irc/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    irc::Settings settings;
    std::vector<irc::ConfigProblem> problems;
    irc::ParseConfig(text, "f", settings, problems);
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    for (const auto& p : problems) {
        if (p.where.rfind("f:", 0) != 0) std::abort();
        const long line = std::strtol(p.where.c_str() + 2, nullptr, 10);
        if (line < 1 || static_cast<std::size_t>(line) > lines || p.what.empty()) std::abort();
    }
    irc::FinishSettings(settings, problems);
    return 0;
}
