// Looking into a brain: its counts, the words with the most successors, how
// a reply's walk went, and how well the brain answers a chat turn.
//
// Threads: read the brain only (MeasureReplyHealth walks it, which draws from
// the calling thread's generator and sets the device's clock); the caller
// holds whatever lock guards the brain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/brain.h"

// What keeps `word` from being a word learning makes, in words ("holds the
// character U+001B (a control character)"), or "" when nothing does. Learned
// words are runs of letters; a word from elsewhere may hold other
// characters (a sign, a lone surrogate), but never a space, a line break or
// another control character, which no letter is.
std::string UnlearnedWordProblem(std::u16string_view word);

// The first thing in `brain` that learning never makes, in words ("word 7
// (\"cat\") is word 2 too"), or "" when there is none: a word that
// UnlearnedWordProblem refuses, two words of the same name, a successor
// listed twice by one word, a link count of 0. The brain file itself says
// nothing of this; `varn-brain check` asks it of a sound file.
std::string UnlearnedBrainProblem(const Cbrain& brain);

// `text` (words of a brain, a reply made of them) in UTF-8 for a terminal or
// a log: every control character (U+0000 to U+001F, U+007F to U+009F) is
// shown as a \u escape ("\u001b"), so that no brain can send a terminal a
// command. Other text is unchanged.
std::string ShownText(std::u16string_view text);

struct BrainCounts {
    DWORD words = 0;
    std::uint64_t links = 0;    // successor entries
    std::uint64_t learned = 0;  // their link counts added up
    DWORD beginnings = 0;
    DWORD endings = 0;
    std::uint64_t fileBytes = 0;
};
BrainCounts CountBrain(const Cbrain& brain);

// Up to `n` node indices with the most successors, most first (on a tie the
// earlier word); words without successors are left out.
std::vector<DWORD> WidestFanOut(const Cbrain& brain, std::size_t n);

// One step of a reply's walk: the word the walk stood on, how many successors
// it had, and the link it took: its count out of all its links' counts.
struct WalkStep {
    std::u16string from;
    DWORD successors = 0;
    std::u16string to;
    DWORD linkCount = 0;
    std::uint64_t totalCount = 0;
};

enum class WalkEnd {
    EndingWord,    // the last word has ended a sentence
    NoSuccessor,   // the last word has never been followed by another
    LengthLimit,   // the next word would not have fit the reply
    UnknownSeed,   // the seed is a word of the line that the brain does not know
};

struct ReplyExplanation {
    std::u16string seed;
    bool seedInLine = false;    // the seed is a word of the line asked
    bool seedBegins = false;    // the seed has begun a sentence
    std::vector<WalkStep> steps;
    WalkEnd end = WalkEnd::NoSuccessor;
};

// Retraces the walk that made `reply` (words separated by single spaces, as
// GenerateReply makes them) for the line `input`. Every step follows a link
// of the brain, so the walk is found from the words alone.
ReplyExplanation ExplainReply(Cbrain& brain, const char16_t* input, const char16_t* reply);

// How the brain does in chat turns, each made by the chat worker's own rule
// (ChatTurnReply, chat_turn.h).
struct ReplyHealth {
    unsigned turns = 0;
    unsigned longEnough = 0;    // turns whose reply reached 20 characters
    unsigned medianLength = 0;  // characters of the turns' replies: the middle one (the lower of two)
};

// Runs `turns` turns, each on one of the brain's own words picked by a
// generator seeded with `seed`, the device's clock stepping from a start the
// same generator picks: the same brain always gives the same figures. Leaves
// the device on its real clock afterwards. An empty brain gives 0 turns.
ReplyHealth MeasureReplyHealth(Cbrain& brain, unsigned turns = 1000, std::uint32_t seed = 20240101u);
