// A chat turn's generated reply: the one rule the chat worker answers by and
// `varn-brain stats` and `reply` measure. GenerateReply is called up to
// kTurnAttempts times, each writing a fresh reply over the last, until one
// holds kLongEnoughReply characters or more; the last attempt's reply stands
// whatever its length.
//
//   char16_t reply[kLineCapacity] = {};
//   int attempts = ChatTurnReply(brain, u"what do you like", reply);
//
// Threads: as GenerateReply, under the caller's lock on the brain.
#pragma once

#include <cstddef>

#include "engine/brain.h"

constexpr int kTurnAttempts = 50;
constexpr std::size_t kLongEnoughReply = 20;

// Fills `reply` (kLineCapacity units, emptied first) and returns how many
// attempts were made; an empty brain leaves it empty after them all.
int ChatTurnReply(Cbrain& brain, const char16_t* input, char16_t* reply);
