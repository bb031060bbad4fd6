/*
 * Turns server lines into queued replies and chat answers, as a state machine that moves only when
 * it is called. Received parses a line and OnMessage hands it on by command: the handshake
 * handlers bring the connection to registered_, and OnPrivmsg first learns, then decides whether
 * Answer or Command speaks. Tick covers what no incoming line triggers: timeouts, pings and
 * delayed rejoins. Handlers only append to out_, so nothing leaves until TakeLines is called, and
 * lost_, once set, stays set until Connected resets the state for a new connection.
 */
#include "irc/bot.h"

#include <algorithm>

#include "device/core/utf.h"
#include "irc/outgoing.h"
#include "irc/text.h"
#include "tools/text_input.h"

namespace irc {

namespace {

// Encodes three bytes as four digits and pads a shorter tail with '=': "Man" gives TWFu, "Ma"
// gives TWE= and "M" gives TQ==. Empty input gives an empty string.
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char keep bytes above 0x7F from being sign-extended, which would
        // spill ones into the digits to their left.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

// Folds only A to Z, for commands and protocol words. Nicks and channel names go through SameNick
// and Lower instead.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Gives the form in which channel names are kept in joined_; insert and erase must both use it, or
// a PART or KICK spelled in another case would leave the channel in the set.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = FoldNickChar(c);
    return out;
}

// True as soon as one character lies above the space, so punctuation alone counts too; only text
// that is empty or made of blanks and control characters is kept from being learned.
bool HasWord(const std::u16string& text) {
    for (const char16_t c : text)
        if (c > u' ') return true;
    return false;
}

}  // namespace

std::string LineForLog(std::string_view line) {
    const auto starts = [&](std::string_view word) {
        return line.size() >= word.size() && EqualsNoCase(line.substr(0, word.size()), word);
    };
    if (starts("PASS ")) return "PASS <hidden>";
    // The three exact forms carry no credentials and help when following a login, so they stay
    // readable. Anything else after AUTHENTICATE may be a piece of the payload and is hidden
    // whole.
    if (starts("AUTHENTICATE ") && line != "AUTHENTICATE PLAIN" && line != "AUTHENTICATE +" && line != "AUTHENTICATE *")
        return "AUTHENTICATE <hidden>";
    return std::string(line);
}

Bot::Bot(const Settings& settings, Secrets secrets, BotBrain& brain, BotLog log, std::function<double()> random)
    : settings_(settings),
      secrets_(std::move(secrets)),
      brain_(brain),
      log_(std::move(log)),
      random_(std::move(random)),
      bucket_(static_cast<Millis>(settings.rateInterval * 1000), settings.rateBurst, 0) {}

bool Bot::IsMe(std::string_view nick) const { return SameNick(nick, nick_); }

void Bot::Connected(Millis now) {
    // Lines still queued for the previous connection must not go out on the new one, before its
    // registration.
    out_.clear();
    nickIndex_ = 0;
    // Needs at least one configured nick; front() on an empty list is undefined. The nick counts
    // as ours from here on, before the server has confirmed it.
    nick_ = settings_.nicks.front();
    ownPrefix_.clear();
    registered_ = false;
    capEnded_ = false;
    saslOffered_ = false;
    lost_ = false;
    connectedAt_ = now;
    ping_ = PingTimer(now);
    bucket_ = TokenBucket(static_cast<Millis>(settings_.rateInterval * 1000), settings_.rateBurst, now);
    joined_.clear();
    rejoins_.clear();
    malformed_ = 0;
    dropped_ = 0;
    // Servers that know CAP hold the registration until CAP END; older ones
    // answer 421 and register at once.
    Send("CAP LS 302");
    // PASS has to reach the server before NICK and USER, since those two complete the registration
    // it belongs to.
    if (!secrets_.serverPassword.empty()) Send("PASS :" + WithoutBreaks(secrets_.serverPassword));
    Send("NICK " + nick_);
    Send("USER " + settings_.user + " 0 * :" + WithoutBreaks(settings_.realname));
}

void Bot::Quit(std::string_view reason) { Send("QUIT :" + WithoutBreaks(reason)); }

std::vector<std::string> Bot::TakeLines() {
    std::vector<std::string> lines;
    // The swap leaves out_ empty, so each line is handed out once.
    lines.swap(out_);
    return lines;
}

// The earliest of the ping check, the registration deadline and the pending rejoins. A time
// already past may come back, meaning that Tick is due now.
Millis Bot::NextWake() const {
    Millis next = ping_.NextCheck();
    if (!registered_) next = std::min(next, connectedAt_ + kRegistrationTimeout);
    for (const auto& r : rejoins_) next = std::min(next, r.first);
    return next;
}

void Bot::Tick(Millis now) {
    if (lost_) return;
    // Checked before the ping timer because a server that keeps talking but never sends 001 would
    // not be noticed as silent.
    if (!registered_ && now - connectedAt_ >= kRegistrationTimeout) {
        log_.event("the server did not finish the registration within a minute; reconnecting");
        lost_ = true;
        return;
    }
    switch (ping_.Check(now)) {
        case PingTimer::Due::SendPing:
            Send("PING :varn-irc");
            break;
        case PingTimer::Due::Lost:
            log_.event("no answer from the server for 5 minutes; reconnecting");
            lost_ = true;
            return;
        case PingTimer::Due::Nothing:
            break;
    }
    // A due entry is erased even when no JOIN is sent. The iterator comes from erase, as the old
    // one is invalid after the removal.
    for (auto it = rejoins_.begin(); it != rejoins_.end();) {
        if (it->first <= now) {
            if (registered_) Send("JOIN " + it->second);
            it = rejoins_.erase(it);
        } else {
            ++it;
        }
    }
}

void Bot::Received(std::string_view line, Millis now) {
    // Comes before parsing, so that even a malformed line counts as a sign of life for the silence
    // check.
    ping_.Heard(now);
    const ParseResult parsed = ParseLine(line);
    if (!parsed.ok) {
        ++malformed_;
        if (malformed_ <= kMalformedLogged)
            log_.event("skipped a malformed line from the server: " + parsed.problem);
        if (malformed_ == kMalformedLogged)
            log_.event("further malformed lines on this connection are skipped without a word");
        return;
    }
    log_.protocol("<< " + std::string(line));
    OnMessage(parsed.message, now);
}

void Bot::OnMessage(const Message& m, Millis now) {
    const std::string& c = m.command;
    if (c == "PING") {
        // Sends the server's token back unchanged as the last parameter; the colon lets it hold
        // spaces.
        Send(m.params.empty() ? "PONG" : "PONG :" + m.params.back());
    } else if (c == "CAP") {
        OnCap(m);
    } else if (c == "AUTHENTICATE") {
        OnAuthenticate(m);
    } else if (c == "900" || c == "903") {
        if (c == "903") log_.event("logged in with SASL as " + settings_.saslUser);
        // Only 903 ends the negotiation. 900 arrives as well on a successful login and needs no
        // action.
        if (c == "903") EndCap();
    } else if (c == "902" || c == "904" || c == "905" || c == "906" || c == "908") {
        // A failed login does not end the connection: CAP END still goes out, and registration
        // continues without an account.
        log_.event("SASL login failed: " + std::string(m.params.empty() ? "" : m.params.back()) + "; going on without it");
        EndCap();
    } else if (c == "001") {
        registered_ = true;
        // The first parameter of the welcome is the nick the server really gave us, which may
        // differ from the one asked for, so it replaces ours before anything is compared with it.
        if (!m.params.empty()) nick_ = m.params[0];
        // The welcome often ends with our nick!user@host.
        const std::string& last = m.params.empty() ? nick_ : m.params.back();
        const std::size_t space = last.rfind(' ');
        const std::string word = last.substr(space == std::string::npos ? 0 : space + 1);
        // Without a usable mask in the welcome, a long filler host stands in until our own JOIN
        // shows the real prefix. For the nick varn and the user bot this gives varn!~bot@ followed
        // by 63 letters h.
        ownPrefix_ = word.find('!') != std::string::npos && word.find('@') != std::string::npos
                         ? word
                         : nick_ + "!~" + settings_.user + "@" + std::string(63, 'h');
        log_.event("registered as " + nick_);
        JoinAll();
    } else if ((c == "433" || c == "432" || c == "436" || c == "437") && !registered_) {
        NextNick();
    } else if (c == "JOIN") {
        if (IsMe(m.prefix.nick) && !m.params.empty()) {
            // Our own JOIN comes back with the prefix the server shows to others, so it replaces
            // the guess made at the welcome.
            ownPrefix_ = m.prefix.Mask();
            // insert reports whether the name was new, so a repeated JOIN for the same channel is
            // not logged again.
            if (joined_.insert(Lower(m.params[0])).second) log_.event("joined " + m.params[0]);
        }
    } else if (c == "PART") {
        if (IsMe(m.prefix.nick) && !m.params.empty()) joined_.erase(Lower(m.params[0]));
    } else if (c == "KICK") {
        if (m.params.size() >= 2 && IsMe(m.params[1])) {
            joined_.erase(Lower(m.params[0]));
            log_.event("kicked from " + m.params[0] + " by " + m.prefix.nick +
                       (m.params.size() > 2 ? " (" + m.params[2] + ")" : std::string()) + "; joining again in " +
                       std::to_string(static_cast<long long>(settings_.rejoinDelay)) + " s");
            // Only the due time is stored here; Tick sends the JOIN. With a delay of 0 it is due
            // at the next Tick.
            rejoins_.emplace_back(now + static_cast<Millis>(settings_.rejoinDelay * 1000), m.params[0]);
        }
    } else if (c == "NICK") {
        if (IsMe(m.prefix.nick) && !m.params.empty()) {
            nick_ = m.params[0];
            log_.event("now known as " + nick_);
        }
    } else if (c == "ERROR") {
        log_.event("the server closes the connection: " + std::string(m.params.empty() ? "" : m.params.back()));
        lost_ = true;
    } else if (c == "464") {
        log_.event("the server refused the password");
    } else if (c == "471" || c == "473" || c == "474" || c == "475" || c == "403" || c == "405") {
        log_.event("cannot join " + std::string(m.Param(1)) + ": " + std::string(m.params.empty() ? "" : m.params.back()));
    } else if (c == "PRIVMSG") {
        OnPrivmsg(m, now);
    }
    // NOTICE: never answered, never learned (services and other bots speak
    // so); the rest is of no concern to the bot.
}

void Bot::OnCap(const Message& m) {
    // Parameter 0 is the client's nick or *, so the subcommand sits at position 1.
    const std::string_view sub = m.Param(1);
    if (sub == "LS") {
        // "CAP * LS * :more" comes before the last line of a long list.
        const bool more = m.params.size() >= 4 && m.params[2] == "*";
        // "sasl" alone, or "sasl=PLAIN,EXTERNAL" naming the mechanisms.
        for (const auto& cap : SplitList(m.params.empty() ? "" : m.params.back()))
            if (cap == "sasl" || (cap.rfind("sasl=", 0) == 0 && cap.find("PLAIN") != std::string::npos))
                saslOffered_ = true;
        // A long list comes in several lines and saslOffered_ gathers over all of them; deciding
        // earlier could miss sasl on a later line.
        if (more) return;
        if (!secrets_.saslPassword.empty()) {
            if (saslOffered_) {
                // Returns without CAP END, because the server must hold the registration open
                // until the login is settled. ACK, NAK or a SASL numeric carries on from here.
                Send("CAP REQ :sasl");
                return;
            }
            log_.event("the server offers no SASL PLAIN; going on without logging in");
        }
        EndCap();
    } else if (sub == "ACK") {
        // sub matched ACK, so at least two parameters exist and back() is valid.
        if (m.params.back().find("sasl") != std::string::npos) Send("AUTHENTICATE PLAIN");
        else EndCap();
    } else if (sub == "NAK") {
        log_.event("the server refused SASL; going on without logging in");
        EndCap();
    }
}

void Bot::OnAuthenticate(const Message& m) {
    // A lone + is the server's request for the credentials; other challenges are not answered.
    if (m.Param(0) != "+" || secrets_.saslPassword.empty()) return;
    // SASL PLAIN wants identity, user and password separated by NUL bytes, with the same name in
    // both places here. The NULs are built as one-character strings because a "\0" literal would
    // append nothing.
    const std::string payload =
        Base64(settings_.saslUser + std::string(1, '\0') + settings_.saslUser + std::string(1, '\0') + secrets_.saslPassword);
    std::size_t at = 0;
    // One AUTHENTICATE line carries at most 400 characters, and a shorter one marks the end. A
    // payload of 500 goes out as 400 and 100; one of exactly 400 would leave the server waiting,
    // so the lone + below ends it.
    for (; at < payload.size(); at += 400) Send("AUTHENTICATE " + payload.substr(at, 400));
    if (payload.size() % 400 == 0) Send("AUTHENTICATE +");
}

void Bot::EndCap() {
    // Several paths lead here, such as a NAK or a late SASL numeric, and CAP END must go out once
    // per connection.
    if (capEnded_) return;
    capEnded_ = true;
    Send("CAP END");
}

void Bot::NextNick() {
    const std::string taken = nick_;
    ++nickIndex_;
    if (nickIndex_ < settings_.nicks.size()) {
        nick_ = settings_.nicks[nickIndex_];
    } else {
        // Past the list: the last nick with a number, cut to fit 30.
        const std::string base = settings_.nicks.back().substr(0, 26);
        // With two nicks listed, the third try has nickIndex_ 2 and appends 1, the next appends 2.
        // The cut to 26 leaves room for four digits.
        nick_ = base + std::to_string(nickIndex_ - settings_.nicks.size() + 1);
    }
    log_.event("the nick " + taken + " is taken; trying " + nick_);
    Send("NICK " + nick_);
}

void Bot::JoinAll() {
    for (const auto& channel : settings_.channels) Send("JOIN " + channel.name);
}

void Bot::OnPrivmsg(const Message& m, Millis now) {
    // Our own messages are skipped, or the bot would learn from and answer itself. Messages
    // without a nick in the prefix have nobody to answer.
    if (m.params.size() < 2 || m.prefix.nick.empty() || IsMe(m.prefix.nick)) return;
    const std::string& from = m.prefix.nick;
    const std::string full = m.prefix.Mask();
    // Stands before CTCP, commands and learning, so an ignored sender gets no reaction of any
    // kind, even when an owner mask matches too.
    if (AnyMatches(settings_.ignore, from, full)) {
        log_.protocol("ignored " + full);
        return;
    }
    const std::string& target = m.params[0];
    std::string text = m.params[1];
    const Ctcp ctcp = ParseCtcp(text);
    if (ctcp.is) {
        if (ctcp.verb == "VERSION") {
            // Version replies draw on the same bucket as chat answers, so a burst of requests
            // cannot push out more lines than the rate allows. With no token left the request is
            // dropped silently.
            if (bucket_.TryTake(now)) Send(TextLine("NOTICE", from, "\x01VERSION " + settings_.versionReply + "\x01", ownPrefix_));
            return;
        }
        if (ctcp.verb != "ACTION") return;
        // An ACTION (/me) is treated as ordinary chat from here on; other CTCP verbs have ended
        // above.
        text = ctcp.args;
    }
    text = StripFormatting(text);
    const bool isPrivate = IsMe(target);
    if (isPrivate) {
        // Commands work only in private and must be the whole text. From anyone who is not an
        // owner the same words fall through and are treated as chat.
        if ((EqualsNoCase(text, "!listwords") || EqualsNoCase(text, "!delebrain")) &&
            AnyMatches(settings_.owners, "", full)) {
            Command(from, text);
            return;
        }
        bool legacy = false;
        const std::u16string line = text_input::DecodeLine(text, legacy);
        // A private line counts as addressed to the bot, so both All and Addressed learn it, and
        // the reply rule is not consulted: it is answered whenever the rate allows.
        if (settings_.learn != LearnRule::None && HasWord(line)) brain_.Learn(line);
        Answer(from, line, "", now);
        return;
    }
    const Addressing a = FindAddress(text, nick_);
    bool legacy = false;
    const std::u16string line = text_input::DecodeLine(a.text, legacy);
    const LearnRule learn = settings_.LearnIn(target);
    // Learning comes before answering and does not depend on it: a line may be learned in silence,
    // or answered without being learned. The text used is what FindAddress returned, not the raw
    // message.
    if (HasWord(line) && (learn == LearnRule::All || (learn == LearnRule::Addressed && a.addressed))) brain_.Learn(line);
    const ReplyRule reply = settings_.ReplyIn(target);
    bool answer = false;
    // Being addressed is enough unless the rule is none. Otherwise a draw decides: with chance
    // 0.25 a draw of 0.1 answers and one of 0.3 stays silent. random_ is not called when the
    // outcome is already settled.
    if (!reply.none) answer = a.addressed || (!reply.addressedOnly && random_() < reply.chance);
    if (answer) Answer(target, line, a.addressed ? from : "", now);
}

// The reply to `heard` goes to `target`, with "<addressTo>: " before it
// when that is not empty; dropped when the rate allows no line now.
void Bot::Answer(const std::string& target, const std::u16string& heard, const std::string& addressTo, Millis now) {
    // Only looks at the bucket, so no reply is generated that could not be sent. The token is
    // taken further down, once there is a reply, and an empty reply costs none.
    if (bucket_.Tokens(now) == 0) {
        ++dropped_;
        log_.protocol("answer in " + target + " dropped: at the rate limit");
        return;
    }
    const std::u16string reply = brain_.Reply(heard);
    if (reply.empty()) return;
    bucket_.TryTake(now);
    brain_.Sync();  // what was learned is on the disk before the answer goes
    const std::string text = (addressTo.empty() ? "" : addressTo + ": ") + device::utf16_to_utf8(reply);
    Send(TextLine("PRIVMSG", target, text, ownPrefix_));
}

// OnPrivmsg has already checked the owner and the two accepted words, so whatever is not
// !listwords erases the brain. A third command would need its own branch here.
void Bot::Command(const std::string& from, const std::string& command) {
    std::string reply;
    if (EqualsNoCase(command, "!listwords")) {
        reply = std::to_string(brain_.WordCount()) + " known word(s).";
    } else {
        brain_.Clear();
        log_.event("the brain was erased on " + from + "'s word");
        reply = "Brain deleted.";
    }
    Send(TextLine("PRIVMSG", from, reply, ownPrefix_));
}

}  // namespace irc
