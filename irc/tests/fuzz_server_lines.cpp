// Feeds arbitrary bytes from "the server" through the line splitter into the
// bot. Whatever comes, every line the bot sends must be one the socket
// writer accepts: no CR, LF or NUL, at most 510 bytes.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "irc/bot.h"
#include "irc/connection.h"
#include "irc/outgoing.h"

namespace {

class QuietBrain : public irc::BotBrain {
public:
    void Learn(const std::u16string& line) override { learned += line.size(); }
    void Sync() override {}
    std::u16string Reply(const std::u16string& line) override { return line.empty() ? u"" : line + line; }
    unsigned WordCount() override { return 3; }
    void Clear() override {}
    std::string TakeNotice() override { return ""; }
    std::size_t learned = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    irc::Settings settings;
    settings.server = "irc.example";
    settings.nicks = {"varn", "varn_"};
    settings.channels = {{"#c", std::nullopt, std::nullopt}};
    settings.owners = {"*!*@*"};
    settings.reply = irc::ReplyRule{false, 0.5, false};
    settings.saslUser = "acct";
    settings.versionReply = "varn-irc fuzz";
    settings.rateBurst = 100;
    settings.rateInterval = 0;
    QuietBrain brain;
    double chance = 0;
    irc::Bot bot(settings, {"pw", "saslpw"}, brain, {[](const std::string&) {}, [](const std::string&) {}},
                 [&chance] { return chance = chance > 0.9 ? 0 : chance + 0.3; });
    bot.Connected(0);
    irc::LineSplitter splitter;
    std::vector<std::string> lines;
    splitter.Feed(std::string_view(reinterpret_cast<const char*>(data), size), lines);
    irc::Millis now = 0;
    for (const auto& line : lines) {
        bot.Received(line, now);
        now += 1000;
        bot.Tick(now);
        for (const auto& out : bot.TakeLines()) {
            std::string problem;
            if (!irc::SafeToSend(out, problem)) std::abort();
        }
    }
    return 0;
}
