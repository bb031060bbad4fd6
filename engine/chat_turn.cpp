/*
 * Retries reply generation in one buffer, emptied first because an empty brain's GenerateReply
 * leaves it untouched.
 */
#include "engine/chat_turn.h"

#include <string>

int ChatTurnReply(Cbrain& brain, const char16_t* input, char16_t* reply) {
    reply[0] = 0;
    int made = 0;
    while (made < kTurnAttempts) {
        brain.GenerateReply(input, reply);
        ++made;
        if (std::char_traits<char16_t>::length(reply) >= kLongEnoughReply) break;
    }
    return made;
}
