// Timing rules of the connection, on a clock the caller gives (milliseconds
// from any start), so that tests step it. Pure.
#pragma once

#include <cstdint>
#include <functional>

namespace irc {

using Millis = std::int64_t;

// Lines out: a bucket of `burst` tokens, one back every `interval`
// milliseconds. A line that finds the bucket empty is not sent (the caller
// drops it), so nothing waits in a queue that could grow.
class TokenBucket {
public:
    TokenBucket(Millis interval, int burst, Millis now);
    // Takes a token when there is one.
    bool TryTake(Millis now);
    int Tokens(Millis now);

private:
    void Refill(Millis now);
    Millis interval_;
    int burst_;
    int tokens_;
    Millis last_;  // when the last token came back (or the start)
};

// The wait before the next connection attempt: 1 s, doubling after each
// failure up to 5 min, each drawn from between three quarters and the
// whole of that step, so that many bots dropped at once do not come back
// together. Reset once a connection has registered.
class Backoff {
public:
    // `random` gives a number in [0, 1).
    explicit Backoff(std::function<double()> random);
    Millis Next();
    void Reset() { failures_ = 0; }
    static constexpr Millis kFirst = 1000;
    static constexpr Millis kMost = 300000;

private:
    std::function<double()> random_;
    int failures_ = 0;
};

// Silence on the connection: after 4 min with no line from the server, a
// PING; when 1 min more passes without a line, the connection counts as
// lost.
class PingTimer {
public:
    enum class Due { Nothing, SendPing, Lost };
    explicit PingTimer(Millis now) : lastHeard_(now) {}
    void Heard(Millis now) { lastHeard_ = now; pingSent_ = false; }
    // What is due now; SendPing once per silence.
    Due Check(Millis now);
    // When Check next has something to do.
    Millis NextCheck() const;
    static constexpr Millis kQuiet = 240000;
    static constexpr Millis kAnswer = 60000;

private:
    Millis lastHeard_;
    bool pingSent_ = false;
    Millis pingAt_ = 0;
};

}  // namespace irc
