/*
 * Paces sending, reconnecting and silence checks by arithmetic on times the caller passes in;
 * nothing here reads a clock or sleeps. TokenBucket settles the refill it owes before it takes or
 * counts, Backoff counts a failure at each request, and PingTimer switches from timing silence to
 * timing an answer.
 */
#include "irc/rate.h"

#include <algorithm>

namespace irc {

TokenBucket::TokenBucket(Millis interval, int burst, Millis now)
    : interval_(std::max<Millis>(interval, 0)), burst_(std::max(burst, 1)), tokens_(burst_), last_(now) {}

void TokenBucket::Refill(Millis now) {
    if (tokens_ >= burst_) {
        last_ = now;
        return;
    }
    if (interval_ == 0) {
        tokens_ = burst_;
        last_ = now;
        return;
    }
    if (now <= last_) return;
    // Whole intervals only: with interval 2000, last_ 0 and room to spare, a call at 5000 gives
    // back 2 tokens and moves last_ to 4000, keeping the odd 1000 ms.
    const Millis back = (now - last_) / interval_;
    if (back <= 0) return;
    tokens_ = static_cast<int>(std::min<Millis>(burst_, tokens_ + back));
    last_ = tokens_ >= burst_ ? now : last_ + back * interval_;
}

bool TokenBucket::TryTake(Millis now) {
    Refill(now);
    if (tokens_ == 0) return false;
    --tokens_;
    return true;
}

int TokenBucket::Tokens(Millis now) {
    Refill(now);
    return tokens_;
}

Backoff::Backoff(std::function<double()> random) : random_(std::move(random)) {}

Millis Backoff::Next() {
    Millis step = kFirst;
    // Eight failures give 256000; a ninth doubling gives 512000, cut to kMost below.
    for (int i = 0; i < failures_ && step < kMost; ++i) step *= 2;
    step = std::min(step, kMost);
    ++failures_;
    const double r = std::clamp(random_ ? random_() : 0.0, 0.0, 1.0);
    return step - static_cast<Millis>(static_cast<double>(step) * 0.25 * r);
}

PingTimer::Due PingTimer::Check(Millis now) {
    if (!pingSent_) {
        if (now - lastHeard_ < kQuiet) return Due::Nothing;
        pingSent_ = true;
        pingAt_ = now;
        return Due::SendPing;
    }
    return now - pingAt_ >= kAnswer ? Due::Lost : Due::Nothing;
}

Millis PingTimer::NextCheck() const { return pingSent_ ? pingAt_ + kAnswer : lastHeard_ + kQuiet; }

}  // namespace irc
