// The bot's side of one IRC connection, apart from the socket: lines in,
// lines out, on a clock the caller gives. Registration (CAP, SASL PLAIN,
// PASS, NICK, USER; the next nick when one is taken), joins (after the
// welcome, again after a KICK once the rejoin delay has passed), PING and
// PONG, the silence check, CTCP VERSION and ACTION, and the chat: what is
// learned and what is answered, by the settings' rules.
//
//   Bot bot(settings, secrets, brain, log, random);
//   bot.Connected(now);                    // then for every line read:
//   bot.Received(line, now);
//   bot.Tick(now);                         // at bot.NextWake() at the latest
//   for (auto& l : bot.TakeLines()) connection.SendLine(l);
//   if (bot.Lost()) reconnect;
//
// Threads: one thread does everything. The brain is called synchronously:
// a learned line is on the disk before its answer is among TakeLines().
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "irc/bot_brain.h"
#include "irc/config.h"
#include "irc/message.h"
#include "irc/rate.h"

namespace irc {

struct Secrets {
    std::string serverPassword;  // empty: no PASS
    std::string saslPassword;    // empty: no SASL
};

// Where the bot says what happens: one line per event; `protocol` lines only
// with --verbose.
struct BotLog {
    std::function<void(const std::string&)> event;
    std::function<void(const std::string&)> protocol;
};

class Bot {
public:
    Bot(const Settings& settings, Secrets secrets, BotBrain& brain, BotLog log, std::function<double()> random);

    // A new connection: registration is queued. Every earlier state goes.
    void Connected(Millis now);
    void Received(std::string_view line, Millis now);
    void Tick(Millis now);
    // A QUIT to send before closing.
    void Quit(std::string_view reason);

    std::vector<std::string> TakeLines();
    // The connection is to be dropped (ERROR, silence, no registration).
    bool Lost() const { return lost_; }
    bool Registered() const { return registered_; }
    Millis NextWake() const;
    const std::string& Nick() const { return nick_; }
    const std::set<std::string>& Joined() const { return joined_; }
    // Answers the rate dropped on this connection.
    unsigned Dropped() const { return dropped_; }

private:
    void Send(std::string line) { out_.push_back(std::move(line)); }
    void OnMessage(const Message& m, Millis now);
    void OnCap(const Message& m);
    void OnAuthenticate(const Message& m);
    void EndCap();
    void NextNick();
    void JoinAll();
    void OnPrivmsg(const Message& m, Millis now);
    void Answer(const std::string& target, const std::u16string& heard, const std::string& addressTo, Millis now);
    void Command(const std::string& from, const std::string& command);
    bool IsMe(std::string_view nick) const;

    const Settings& settings_;
    Secrets secrets_;
    BotBrain& brain_;
    BotLog log_;
    std::function<double()> random_;

    std::vector<std::string> out_;
    std::string nick_;
    std::size_t nickIndex_ = 0;
    std::string ownPrefix_;  // nick!user@host as the server relays it
    bool registered_ = false;
    bool capEnded_ = false;
    bool saslOffered_ = false;
    bool lost_ = false;
    Millis connectedAt_ = 0;
    PingTimer ping_{0};
    TokenBucket bucket_;
    std::set<std::string> joined_;
    std::vector<std::pair<Millis, std::string>> rejoins_;
    unsigned malformed_ = 0;
    unsigned dropped_ = 0;
};

// A line for the protocol log: the secrets in PASS and AUTHENTICATE hidden.
std::string LineForLog(std::string_view line);

constexpr Millis kRegistrationTimeout = 60000;
constexpr unsigned kMalformedLogged = 20;  // per connection; then one line says the rest are skipped

}  // namespace irc
