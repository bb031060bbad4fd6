/*
 * Turns configuration text into a Settings object and collects every problem found instead of
 * stopping at the first. ParseConfig splits the text into lines and sends each key to ApplySetting
 * or, below a [#channel] header, to SetInChannel; both report through the shared problems list,
 * tagged with where the value came from. Single values are checked as they arrive, while
 * FinishSettings checks how they fit together and so belongs after the last of them. LearnIn and
 * ReplyIn then resolve a channel's own rule against the general one.
 */
#include "irc/config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace irc {

namespace {

// Returns a view into the same text, so the source must outlive it. A carriage return is cut only
// at the end, which is where files with CRLF line ends leave one.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

void Problem(std::vector<ConfigProblem>& problems, const std::string& where, std::string what) {
    problems.push_back({where, std::move(what)});
}

// Spellings are matched exactly, so "Yes" is refused. An empty optional means not understood,
// which callers must keep apart from false.
std::optional<bool> ParseBool(std::string_view v) {
    if (v == "yes" || v == "on" || v == "true" || v == "1") return true;
    if (v == "no" || v == "off" || v == "false" || v == "0") return false;
    return std::nullopt;
}

// Accepts a value only when the whole of it is one finite number: "5x", "", "nan" and "1e999" all
// give nothing. Ranges and whole numbers are the caller's concern.
std::optional<double> ParseNumber(std::string_view v) {
    if (v.empty() || v.size() > 32) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise.
    const std::string text(v);
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so an old error would
    // otherwise spoil a good number.
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<LearnRule> ParseLearn(std::string_view v) {
    if (v == "all") return LearnRule::All;
    if (v == "addressed") return LearnRule::Addressed;
    if (v == "none") return LearnRule::None;
    return std::nullopt;
}

// Yields a rule for a word or a probability. "0.25" becomes a rule with chance 0.25, while "0"
// also sets the first flag, so that a channel with no chance still answers when it is addressed.
// "none" differs from "0" in that it silences those answers too.
std::optional<ReplyRule> ParseReply(std::string_view v) {
    if (v == "addressed") return ReplyRule{};
    if (v == "none") return ReplyRule{true, 0, true};
    const auto chance = ParseNumber(v);
    if (!chance || *chance < 0 || *chance > 1) return std::nullopt;
    return ReplyRule{*chance == 0, *chance, false};
}

// A channel name as servers take it: a prefix, then no blank, comma, bell.
bool IsChannelName(std::string_view name) {
    // strchr also finds the terminator, so a leading NUL passes this test and is refused by the
    // loop below. Two characters is the minimum: a prefix alone is no channel.
    if (name.size() < 2 || name.size() > 200 || std::strchr("#&+!", name[0]) == nullptr) return false;
    for (const char c : name)
        if (c == ' ' || c == ',' || c == 7 || c == 0 || c == '\r' || c == '\n' || c == ':') return false;
    return true;
}

// A nick as RFC 2812 allows it (servers allow more length; 30 is plenty).
bool IsNick(std::string_view nick) {
    if (nick.empty() || nick.size() > 30) return false;
    // The test against 0 is needed because strchr treats the string's terminator as a match.
    auto special = [](char c) { return std::strchr("[]\\`_^{|}", c) != nullptr && c != 0; };
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Digits and '-' are allowed further on but not in first place: "bot-2" passes, "2bot" does
    // not.
    if (!letter(nick[0]) && !special(nick[0])) return false;
    for (const char c : nick)
        if (!letter(c) && !special(c) && !(c >= '0' && c <= '9') && c != '-') return false;
    return true;
}

// Used for values that must stay a single word. The cast keeps bytes above 0x7F positive, so UTF-8
// text passes; with a signed char they would compare below the space and be refused.
bool IsPlainWord(std::string_view v) {
    if (v.empty()) return false;
    for (const char c : v)
        if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == 0x7F) return false;
    return true;
}

// Finds the channel or adds it without rules of its own, so naming it both in channels and in a
// section yields one entry. The reference lasts only until the next channel is added, since the
// vector may then move its elements.
ChannelSettings& ChannelNamed(Settings& s, std::string_view name) {
    for (auto& c : s.channels)
        if (c.name == name) return c;
    s.channels.push_back({std::string(name), std::nullopt, std::nullopt});
    return s.channels.back();
}

// Keys a [#channel] section may hold.
bool SetInChannel(ChannelSettings& channel, std::string_view key, std::string_view value, const std::string& where,
                  std::vector<ConfigProblem>& problems) {
    if (key == "learn") {
        // The result is stored before it is checked: a bad value leaves the channel without its
        // own rule, and the general one applies.
        channel.learn = ParseLearn(value);
        if (!channel.learn) Problem(problems, where, "learn must be all, addressed or none, not '" + std::string(value) + "'");
        return channel.learn.has_value();
    }
    if (key == "reply") {
        channel.reply = ParseReply(value);
        if (!channel.reply)
            Problem(problems, where, "reply must be addressed, none or a chance from 0 to 1, not '" + std::string(value) + "'");
        return channel.reply.has_value();
    }
    Problem(problems, where, "'" + std::string(key) + "' cannot be set for one channel (only learn and reply)");
    return false;
}

}  // namespace

// Splits at commas, blanks and tabs and drops empty items: ", a,,b" gives a and b. A value of
// separators alone gives an empty list, which callers must expect.
std::vector<std::string> SplitList(std::string_view value) {
    std::vector<std::string> items;
    std::string item;
    for (const char c : value) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) items.push_back(std::move(item));
            // A moved-from string has an unspecified value, so it is cleared before the next item
            // is gathered.
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

// The list is built on the first call and then shared. It names the same keys that ApplySetting
// accepts, so a new setting has to be added in both places.
const std::vector<std::string_view>& SettingNames() {
    static const std::vector<std::string_view> names{
        "server", "port", "tls", "tls-verify", "tls-ca", "nick", "user", "realname", "channels", "owner",
        "ignore", "learn", "reply", "rate-interval", "rate-burst", "rejoin-delay", "password-file",
        "password-env", "sasl-user", "sasl-password-file", "sasl-password-env", "brain"};
    return names;
}

// The first entry that matches and has its own rule wins; one without a rule is passed over and
// the general rule remains. Lengths are compared first because the views need not be terminated
// and strncasecmp alone would accept a mere prefix. Letter case does not matter, since IRC servers
// may spell a channel differently from the settings.
LearnRule Settings::LearnIn(std::string_view channel) const {
    for (const auto& c : channels)
        if (c.learn && c.name.size() == channel.size() && strncasecmp(c.name.data(), channel.data(), channel.size()) == 0)
            return *c.learn;
    return learn;
}

// Resolved apart from the learn rule, so a channel may override one of the two and inherit the
// other.
ReplyRule Settings::ReplyIn(std::string_view channel) const {
    for (const auto& c : channels)
        if (c.reply && c.name.size() == channel.size() && strncasecmp(c.name.data(), channel.data(), channel.size()) == 0)
            return *c.reply;
    return reply;
}

bool ApplySetting(Settings& s, std::string_view key, std::string_view value, const std::string& where,
                  std::vector<ConfigProblem>& problems) {
    const std::string v(value);
    // Success means that this call added no problem. The list may already hold some from earlier
    // settings, so the size is compared with this mark rather than with zero.
    const std::size_t before = problems.size();
    auto bad = [&](const std::string& what) { Problem(problems, where, what); };
    // Refused for every key up front: the C functions that later take such values would stop at
    // the NUL and see a shorter text than was checked.
    if (v.find('\0') != std::string::npos) {
        bad("a value may not hold a NUL byte");
        return false;
    }
    if (key == "server") {
        if (!IsPlainWord(v)) bad("server must be a host name or address, not '" + v + "'");
        else s.server = v;
    } else if (key == "port") {
        const auto n = ParseNumber(v);
        // The range is checked on the double before the cast, as converting a value that does not
        // fit an int is undefined. "6697.5" fails the floor test, while "6.697e3" is accepted as
        // 6697.
        if (!n || *n != std::floor(*n) || *n < 1 || *n > 65535) bad("port must be a number from 1 to 65535, not '" + v + "'");
        else s.port = static_cast<int>(*n);
    } else if (key == "tls" || key == "tls-verify") {
        const auto b = ParseBool(v);
        if (!b) bad(std::string(key) + " must be yes or no, not '" + v + "'");
        else if (key == "tls") s.tls = *b;
        else s.tlsVerify = *b;
    } else if (key == "tls-ca") {
        if (v.empty()) bad("tls-ca needs a file");
        else s.tlsCa = v;
    } else if (key == "nick") {
        auto nicks = SplitList(v);
        if (nicks.empty()) bad("nick needs at least one nick");
        // Each bad nick gets its own message, so all of them can be corrected in one go.
        for (const auto& n : nicks)
            if (!IsNick(n)) bad("'" + n + "' is not a nick (letters, digits and []\\`_^{|}-, up to 30)");
        // All or nothing: one bad nick, or none at all, leaves the earlier list as it was. The
        // order is kept, as the bot tries the nicks from first to last.
        if (problems.size() == before) s.nicks = std::move(nicks);
    } else if (key == "user") {
        if (!IsPlainWord(v) || v.find('@') != std::string::npos || v.size() > 30) bad("user must be one word without '@', not '" + v + "'");
        else s.user = v;
    } else if (key == "realname") {
        if (v.empty() || v.find_first_of("\r\n") != std::string::npos) bad("realname must be one line of text");
        else s.realname = v;
    } else if (key == "channels") {
        auto list = SplitList(v);
        // All names are checked before the first is added, so a list with one bad name adds no
        // channel.
        for (const auto& c : list)
            if (!IsChannelName(c)) bad("'" + c + "' is not a channel name (it begins with #, &, + or !)");
        // Channels are added to those already there, unlike nicks, owners and ignore masks, where
        // a later setting replaces the earlier list.
        if (problems.size() == before)
            for (const auto& c : list) ChannelNamed(s, c);
    } else if (key == "owner" || key == "ignore") {
        auto list = SplitList(v);
        // An owner mask must hold both '!' and '@', because owners may erase the brain and a bare
        // nick can be taken by anyone. Ignore entries may be plain nicks.
        for (const auto& m : list)
            if (key == "owner" && (m.find('!') == std::string::npos || m.find('@') == std::string::npos))
                bad("owner '" + m + "' must be a nick!user@host mask (* and ? allowed)");
        if (problems.size() == before) (key == "owner" ? s.owners : s.ignore) = std::move(list);
    } else if (key == "learn") {
        const auto rule = ParseLearn(v);
        if (!rule) bad("learn must be all, addressed or none, not '" + v + "'");
        else s.learn = *rule;
    } else if (key == "reply") {
        const auto rule = ParseReply(v);
        if (!rule) bad("reply must be addressed, none or a chance from 0 to 1, not '" + v + "'");
        else s.reply = *rule;
    } else if (key == "rate-interval" || key == "rejoin-delay") {
        const auto n = ParseNumber(v);
        // Fractions are allowed, as in 2.5 seconds, and so is 0. The bot multiplies the value by
        // 1000 to get milliseconds.
        if (!n || *n < 0 || *n > 3600) bad(std::string(key) + " must be seconds from 0 to 3600, not '" + v + "'");
        else (key == "rate-interval" ? s.rateInterval : s.rejoinDelay) = *n;
    } else if (key == "rate-burst") {
        const auto n = ParseNumber(v);
        if (!n || *n != std::floor(*n) || *n < 1 || *n > 100) bad("rate-burst must be a number of lines from 1 to 100, not '" + v + "'");
        else s.rateBurst = static_cast<int>(*n);
    } else if (key == "password-file" || key == "sasl-password-file" || key == "brain") {
        if (v.empty()) bad(std::string(key) + " needs a file");
        else (key == "password-file" ? s.passwordFile : key == "brain" ? s.brain : s.saslPasswordFile) = v;
    } else if (key == "password-env" || key == "sasl-password-env") {
        if (v.empty() || v.find_first_of("= ") != std::string::npos) bad(std::string(key) + " needs the name of an environment variable");
        else (key == "password-env" ? s.passwordEnv : s.saslPasswordEnv) = v;
    } else if (key == "sasl-user") {
        if (!IsPlainWord(v)) bad("sasl-user must be one word, not '" + v + "'");
        else s.saslUser = v;
    } else if (key == "password" || key == "sasl-password") {
        // Caught ahead of the unknown settings so that the user learns where a secret belongs. The
        // message leaves out the value, or the password would end up in the output.
        bad(std::string(key) + " is never written here: name a file with " + std::string(key) +
            "-file (readable by you alone) or an environment variable with " + std::string(key) + "-env");
    } else {
        bad("unknown setting '" + std::string(key) + "'");
    }
    return problems.size() == before;
}

// Reads on after every problem, so one pass reports them all. Valid settings are applied even when
// other lines fail, so the caller has to look at problems before using s.
void ParseConfig(std::string_view text, const std::string& fileName, Settings& s, std::vector<ConfigProblem>& problems) {
    int lineNumber = 0;
    // This points into s.channels and would dangle if a channel were added while it is in use.
    // That cannot happen here: inside a section only SetInChannel runs, and each new header sets
    // the pointer again.
    ChannelSettings* section = nullptr;
    std::string sectionName;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; the empty view then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string where = fileName + ":" + std::to_string(lineNumber);
        line = Trim(line);
        // A comment is recognised only at the start of a line. A '#' further on belongs to the
        // value, as it must for "channels = #chan".
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;  // a comment
        if (line.front() == '[') {
            // A lone "[" fails this test too, so the line has at least two characters when the
            // brackets are cut off below.
            if (line.back() != ']') {
                Problem(problems, where, "a section is written [#channel]");
                section = nullptr;
                // Any text that is not empty marks us as inside a section. Without it, the keys
                // below a broken header would be taken as general settings.
                sectionName = "?";
                continue;
            }
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            if (!IsChannelName(name)) {
                Problem(problems, where, "'" + std::string(name) + "' is not a channel name (it begins with #, &, + or !)");
                section = nullptr;
                sectionName = "?";
                continue;
            }
            sectionName = std::string(name);
            // A section also adds its channel to the list, so the bot joins it even when channels
            // does not name it.
            section = &ChannelNamed(s, name);
            continue;
        }
        // Splits at the first '=', so the value may hold more of them: "realname = a=b" gives a=b.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            Problem(problems, where, "expected 'key = value'");
            continue;
        }
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key.empty()) {
            Problem(problems, where, "a setting needs a name before '='");
            continue;
        }
        // No header leads back to the general settings, so those have to stand before the first
        // section.
        if (!sectionName.empty()) {
            // Inside a section; a broken section header's keys are not taken.
            if (section) SetInChannel(*section, key, value, where, problems);
            continue;
        }
        ApplySetting(s, key, value, where, problems);
    }
}

// Looks for missing and conflicting settings. Its messages name "settings" as their place, since
// no single line is to blame.
void FinishSettings(const Settings& s, std::vector<ConfigProblem>& problems) {
    if (s.server.empty()) Problem(problems, "settings", "no server: set 'server = HOST' (or --server HOST)");
    if (s.channels.empty()) Problem(problems, "settings", "no channel to join: set 'channels = #chan' (or --channels)");
    if (!s.passwordFile.empty() && !s.passwordEnv.empty())
        Problem(problems, "settings", "password-file and password-env both given: take one");
    if (!s.saslPasswordFile.empty() && !s.saslPasswordEnv.empty())
        Problem(problems, "settings", "sasl-password-file and sasl-password-env both given: take one");
    const bool saslPassword = !s.saslPasswordFile.empty() || !s.saslPasswordEnv.empty();
    // True when exactly one of the two is given. User and password source both present, or both
    // absent, compare equal and pass.
    if (s.saslUser.empty() != !saslPassword)
        Problem(problems, "settings", "SASL needs both sasl-user and a sasl-password-file or sasl-password-env");
    if (!s.Tls() && !s.tlsCa.empty()) Problem(problems, "settings", "tls-ca is given but tls is off");
}

std::optional<std::string> ReadConfigFile(const std::string& path, std::string& problem) {
    std::error_code error;
    // Asked first because on Linux a folder can be opened as a stream and fails only when read,
    // which would give a less helpful message. An error here, such as a missing path, is left for
    // the open below to report.
    if (std::filesystem::is_directory(path, error)) {
        problem = path + ": is a folder, not a settings file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream only. An empty file sets the fail bit on the output stream instead,
    // and so correctly gives an empty text.
    if (in.bad()) {
        problem = path + ": cannot be read";
        return std::nullopt;
    }
    return text.str();
}

std::string DefaultConfigPath(const char* xdgConfigHome, const char* home) {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks. Null is accepted for
    // both arguments; without a home the path starts at /.config.
    if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/varn-engine/irc.conf";
    return std::string(home ? home : "") + "/.config/varn-engine/irc.conf";
}

}  // namespace irc
