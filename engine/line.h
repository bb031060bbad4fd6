// A line of the conversation (typed, answered, shown, written to the
// transcript, learned in one piece): at most kLongestLine UTF-16 units and a
// terminator, in a buffer of kLineCapacity units. The engine's replies, the
// chat worker's buffers, the chat log's slots, the input box and the
// command-line programs all keep to this one limit.
#pragma once

#include <cstddef>

constexpr std::size_t kLineCapacity = 255;
constexpr std::size_t kLongestLine = kLineCapacity - 1;
