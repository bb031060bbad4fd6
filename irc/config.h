// varn-irc's settings: read from irc.conf, a plain "key = value" file with
// "[#channel]" sections, and from the command line, where every setting is
// also an option (--key VALUE). Pure: no file is opened here except by
// ReadConfigFile, and nothing is logged.
//
//   Settings s;
//   std::vector<ConfigProblem> problems;
//   ParseConfig(text, "irc.conf", s, problems);
//   ApplySetting(s, "nick", "other", "--nick", problems);
//   FinishSettings(s, problems);       // defaults that depend on others, checks
//   if (!problems.empty()) ... say each, exit 1
//
// Secrets (the server's and the SASL password) are never a setting: only the
// name of a file that holds one, or of an environment variable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace irc {

enum class LearnRule { All, Addressed, None };

// When a channel line that does not address the bot is answered: never, or
// with a chance (0 never, 1 always). Addressed lines and private messages are
// always answered, except that "none" answers nothing in the channel.
struct ReplyRule {
    bool addressedOnly = true;
    double chance = 0;  // for lines that do not address the bot
    bool none = false;  // nothing in the channel is answered
};

struct ChannelSettings {
    std::string name;  // "#chan", as written
    std::optional<LearnRule> learn;
    std::optional<ReplyRule> reply;
};

struct Settings {
    std::string server;
    std::optional<int> port;  // default 6697 with TLS, 6667 without
    std::optional<bool> tls;  // default: on, unless the port is given and is not 6697
    bool tlsVerify = true;
    std::string tlsCa;        // a file of trusted certificates, added to the system's
    std::vector<std::string> nicks{"varn"};  // the first, then the alternatives
    std::string user = "varn";
    std::string realname = "VARN Engine chatterbot";
    std::vector<ChannelSettings> channels;
    std::vector<std::string> owners;  // nick!user@host masks
    std::vector<std::string> ignore;  // nicks or masks
    LearnRule learn = LearnRule::All;
    ReplyRule reply;
    double rateInterval = 2.0;  // seconds per line
    int rateBurst = 4;
    double rejoinDelay = 10.0;  // seconds after a KICK
    std::string passwordFile, passwordEnv;          // the server's password
    std::string saslUser;                           // SASL PLAIN's account name
    std::string saslPasswordFile, saslPasswordEnv;  // its password
    std::string brain;                              // another brain file than the data folder's
    std::string versionReply;                       // CTCP VERSION; set by the program

    bool Tls() const { return tls.value_or(!port || *port == 6697); }
    int Port() const { return port.value_or(Tls() ? 6697 : 6667); }
    LearnRule LearnIn(std::string_view channel) const;
    ReplyRule ReplyIn(std::string_view channel) const;
};

struct ConfigProblem {
    std::string where;  // "irc.conf:12", "--port", or the file's name alone
    std::string what;
    std::string Text() const { return where + ": " + what; }
};

// Every key a file or an option may set, in the order --help lists them.
const std::vector<std::string_view>& SettingNames();

// Reads `text` (the file's bytes, named `fileName` in problems) into
// `settings`; each problem is appended with its line number, and the rest of
// the file is still read.
void ParseConfig(std::string_view text, const std::string& fileName, Settings& settings,
                 std::vector<ConfigProblem>& problems);

// Sets one key (of SettingNames) in the top section; `where` names the
// place for a problem. False when the key or value is refused.
bool ApplySetting(Settings& settings, std::string_view key, std::string_view value, const std::string& where,
                  std::vector<ConfigProblem>& problems);

// The checks that need the whole of the settings: a server is named, ...
void FinishSettings(const Settings& settings, std::vector<ConfigProblem>& problems);

// The file's bytes; nothing with `problem` set when it cannot be read.
std::optional<std::string> ReadConfigFile(const std::string& path, std::string& problem);

// $XDG_CONFIG_HOME/varn-engine/irc.conf, else ~/.config/varn-engine/irc.conf.
std::string DefaultConfigPath(const char* xdgConfigHome, const char* home);

// "a, b c" -> {"a", "b", "c"}: commas and blanks separate.
std::vector<std::string> SplitList(std::string_view value);

}  // namespace irc
