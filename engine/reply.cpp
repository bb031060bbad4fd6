#include <cstring>

#include "device/core/crt.h"
#include "engine/brain.h"

DWORD Cbrain::pickSentenceBeginning() {
    // The entry at position draw % count of the beginnings in index order,
    // as a temporary list of them would give it.
    const DWORD draw = static_cast<DWORD>(RandomNumber());
    const DWORD beginnings = beginnings_.count();
    if (beginnings == 0) return draw % header.nodeCount;  // only a foreign file lacks beginnings
    return static_cast<DWORD>(beginnings_.select(draw % beginnings));
}

void Cbrain::GenerateReply(const char16_t* input, char16_t* reply) {
    if (header.nodeCount == 0) return;
    const unsigned m = CountWords(input);

    DWORD seed = kNoNode;
    std::u16string_view seedText;
    if (RandomNumber() % 2 == 1 && m > 0) {
        // Every word position is a candidate, so a repeated word weighs more.
        const char16_t* word = GetWord(input, static_cast<unsigned>(RandomNumber()) % m);
        seedText = word;
        seed = lookup(seedText);
    } else {
        seed = pickSentenceBeginning();
        seedText = nodes[seed].name;
        TraceLog(u"%s", nodes[seed].name);
    }

    constexpr std::size_t limit = kLineCapacity - 1;
    const std::size_t seedLength = std::min(seedText.size(), limit);
    std::memmove(reply, seedText.data(), seedLength * sizeof(char16_t));
    reply[seedLength] = 0;
    // A seed word that the brain has never learned (the caller skipped
    // learning the input) has nothing to follow it.
    if (seed == kNoNode || nodes[seed].successorCount == 0) return;

    std::size_t length = seedLength;
    const BrainNode* node = &nodes[seed];
    DWORD next = node->successors[static_cast<DWORD>(crt::rand()) % node->successorCount];
    TraceLog(u"%d", next);
    for (;;) {
        const BrainNode& word = nodes[next];
        const std::size_t wordLength = word.nameLength - 1;
        if (length + 1 + wordLength > limit) break;  // stop before a word that would not fit
        reply[length] = u' ';
        std::memcpy(reply + length + 1, word.name, wordLength * sizeof(char16_t));
        length += 1 + wordLength;
        reply[length] = 0;
        TraceLog(u"%s", word.name);
        if (word.endsSentence || word.successorCount == 0) break;
        next = word.successors[static_cast<DWORD>(crt::rand()) % word.successorCount];
    }
}
