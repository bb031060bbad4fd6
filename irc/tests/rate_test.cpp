/*
 * Checks the timing rules of sending, reconnecting and noticing a dead connection. Time and random
 * draws are passed in by the tests, so nothing here sleeps or depends on chance, and exact
 * boundaries such as 1999 against 2000 ms can be tested.
 */
#include <gtest/gtest.h>

#include "irc/rate.h"

namespace irc {
namespace {

TEST(IrcRate, TheBucketLetsABurstGoThenOneLinePerInterval) {
    TokenBucket bucket(2000, 4, 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(bucket.TryTake(0)) << i;
    EXPECT_FALSE(bucket.TryTake(0));
    // The refused tries at 0 and 1999 must not push the next token back: it still comes at 2000.
    EXPECT_FALSE(bucket.TryTake(1999));
    EXPECT_TRUE(bucket.TryTake(2000));
    EXPECT_FALSE(bucket.TryTake(3999));
    EXPECT_TRUE(bucket.TryTake(4000));
    // A long quiet fills it to the burst, never beyond.
    EXPECT_EQ(bucket.Tokens(100000), 4);
}

TEST(IrcRate, AStreamOfLinesKeepsTheRate) {
    TokenBucket bucket(2000, 4, 0);
    int sent = 0;
    for (Millis t = 0; t <= 60000; t += 100)
        if (bucket.TryTake(t)) ++sent;
    // Four go from the full bucket, then 60000 / 2000 = 30 refills follow. The last refill falls
    // on t = 60000, which the loop includes.
    EXPECT_EQ(sent, 4 + 30);
}

TEST(IrcRate, BackoffDoublesFromOneSecondToFiveMinutes) {
    Backoff backoff([] { return 0.0; });
    // A draw of 0 takes nothing off, so the waits are exact. After 256000 the doubled 512000 is
    // capped at 300000.
    const Millis expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (const Millis e : expected) EXPECT_EQ(backoff.Next(), e);
    backoff.Reset();
    EXPECT_EQ(backoff.Next(), 1000);
}

TEST(IrcRate, BackoffJitterTakesUpToAQuarterOff) {
    // Nearly the full quarter goes: 1000 - 0.999 * 250 is just above 750.
    Backoff backoff([] { return 0.999; });
    const Millis first = backoff.Next();
    EXPECT_GT(first, 750);
    EXPECT_LE(first, 1000);
    for (int i = 0; i < 20; ++i) {
        const Millis d = backoff.Next();
        EXPECT_GT(d, 0);
        EXPECT_LE(d, Backoff::kMost);
    }
}

TEST(IrcRate, SilenceGivesAPingThenALoss) {
    PingTimer timer(0);
    EXPECT_EQ(timer.Check(239999), PingTimer::Due::Nothing);
    EXPECT_EQ(timer.Check(240000), PingTimer::Due::SendPing);
    EXPECT_EQ(timer.Check(250000), PingTimer::Due::Nothing);  // once per silence
    // The loss is due 60000 ms after the ping at 240000. Hearing something at 300001 starts a new
    // silence, so the next check is at 300001 + 240000 = 540001.
    EXPECT_EQ(timer.NextCheck(), 300000);
    EXPECT_EQ(timer.Check(300000), PingTimer::Due::Lost);
    timer.Heard(300001);
    EXPECT_EQ(timer.Check(300002), PingTimer::Due::Nothing);
    EXPECT_EQ(timer.NextCheck(), 540001);
}

}  // namespace
}  // namespace irc
