/*
 * Inspects a loaded brain and reports on it: faults that learning would not leave, totals, the
 * words with most successors, how a reply walks through the links, and how long replies turn out.
 * The functions work on the node array, where successors[j] and linkCounts[j] belong together, and
 * most use NameOf for a node's word. Only MeasureReplyHealth touches state outside its arguments,
 * the device clock, which it sets by hand and gives back at the end.
 */
#include "engine/brain_report.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string_view>
#include <unordered_map>

#include "device/core/ticks.h"
#include "device/core/utf.h"
#include "engine/brain_edit.h"
#include "engine/chat_turn.h"

namespace {

constexpr DWORD kNone = 0xFFFFFFFFu;

// nameLength counts the closing zero, hence the - 1. The view points into the node, so it lasts
// only as long as the node's name.
std::u16string_view NameOf(const BrainNode& node) { return {node.name, node.nameLength - 1}; }

DWORD Find(const Cbrain& brain, const std::u16string& word) {
    if (brain.nodeCount() == 0 || word.empty()) return kNone;
    const DWORD k = brain.FindWord(word.c_str());
    // The index from FindWord counts only if that node's name is exactly the word; anything else
    // is reported as not found.
    return NameOf(brain.nodes[k]) == word ? k : kNone;
}

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsSpace(char16_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string UnitName(char16_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

}  // namespace

// Gives the first offending character, or an empty string when there is none. Controls are tested
// first, so a tab is named as the control character U+0009.
std::string UnlearnedWordProblem(std::u16string_view word) {
    for (const char16_t c : word) {
        if (IsControl(c)) return "holds the character " + UnitName(c) + " (a control character)";
        if (IsSpace(c)) return "holds the character " + UnitName(c) + " (a space)";
    }
    return {};
}

// Stops at the first fault, in word order, and returns an empty string when there is none. The
// map's keys are views into the brain's own names, so the brain must not change meanwhile.
std::string UnlearnedBrainProblem(const Cbrain& brain) {
    const DWORD n = brain.nodeCount();
    std::unordered_map<std::u16string_view, DWORD> first;
    first.reserve(n);
    // seen[to] == k + 1: word k has listed `to` already.
    std::vector<DWORD> seen(n, 0);
    for (DWORD k = 0; k < n; ++k) {
        const BrainNode& node = brain.nodes[k];
        const std::u16string_view name = NameOf(node);
        const std::string which = "word " + std::to_string(k) + " (" + ShownText(name) + ")";
        if (std::string problem = UnlearnedWordProblem(name); !problem.empty()) return which + " " + problem;
        if (const auto [at, fresh] = first.emplace(name, k); !fresh)
            return which + " is word " + std::to_string(at->second) + " too";
        for (DWORD j = 0; j < node.successorCount; ++j) {
            const DWORD to = node.successors[j];
            if (node.linkCounts[j] == 0) return which + ": its link to word " + std::to_string(to) + " was learned 0 times";
            // Storing k + 1 leaves 0 for "not listed yet" and spares clearing the vector for each
            // word. If word 4 lists word 7, seen[7] becomes 5; a second 7 from word 4 finds 5,
            // while word 5 looks for 6. A `to` of n or more has no slot, so it is kept away from
            // the index.
            if (to < n && seen[to] == k + 1) return which + ": word " + std::to_string(to) + " is its successor twice";
            if (to < n) seen[to] = k + 1;
        }
    }
    return {};
}

std::string ShownText(std::u16string_view text) {
    std::u16string shown;
    bool escaped = false;
    for (const char16_t c : text) {
        if (!IsControl(c)) {
            shown += c;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        for (const char* e = escape; *e; ++e) shown += static_cast<char16_t>(*e);
        escaped = true;
    }
    return device::utf16_to_utf8(escaped ? std::u16string_view(shown) : text);
}

BrainCounts CountBrain(const Cbrain& brain) {
    BrainCounts counts;
    counts.words = brain.nodeCount();
    for (DWORD k = 0; k < brain.nodeCount(); ++k) {
        const BrainNode& node = brain.nodes[k];
        counts.links += node.successorCount;
        for (DWORD j = 0; j < node.successorCount; ++j) counts.learned += node.linkCounts[j];
        counts.beginnings += node.beginsSentence ? 1 : 0;
        counts.endings += node.endsSentence ? 1 : 0;
    }
    counts.fileBytes = BrainEditor::FileBytes(brain);
    return counts;
}

// Words without successors are left out, so the result can be shorter than n. Equal widths go by
// the lower index, which makes the order definite: widths 3, 0, 5, 3 with n = 2 give words 2 and
// 0.
std::vector<DWORD> WidestFanOut(const Cbrain& brain, std::size_t n) {
    std::vector<DWORD> order;
    for (DWORD k = 0; k < brain.nodeCount(); ++k)
        if (brain.nodes[k].successorCount > 0) order.push_back(k);
    const auto wider = [&](DWORD a, DWORD b) {
        const DWORD fa = brain.nodes[a].successorCount, fb = brain.nodes[b].successorCount;
        return fa != fb ? fa > fb : a < b;
    };
    // partial_sort needs its middle within the range, so n is cut to what there is.
    n = std::min(n, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(), wider);
    order.resize(n);
    return order;
}

// Splits the reply at each single space and follows it through the brain word by word, noting for
// every step how often that link was learned against all links of the word before.
ReplyExplanation ExplainReply(Cbrain& brain, const char16_t* input, const char16_t* reply) {
    std::vector<std::u16string> words;
    for (std::u16string_view rest(reply); !rest.empty();) {
        const std::size_t space = rest.find(u' ');
        words.emplace_back(rest.substr(0, space));
        rest = space == std::u16string_view::npos ? std::u16string_view() : rest.substr(space + 1);
    }
    ReplyExplanation explanation;
    if (words.empty()) return explanation;
    explanation.seed = words[0];
    const unsigned m = brain.CountWords(input);
    for (unsigned i = 0; i < m && !explanation.seedInLine; ++i)
        explanation.seedInLine = brain.GetWord(input, i) == words[0];

    DWORD at = Find(brain, words[0]);
    if (at == kNone) {
        explanation.end = WalkEnd::UnknownSeed;
        return explanation;
    }
    explanation.seedBegins = brain.nodes[at].beginsSentence != 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const BrainNode& node = brain.nodes[at];
        const DWORD next = Find(brain, words[i]);
        WalkStep step;
        step.from = words[i - 1];
        step.successors = node.successorCount;
        step.to = words[i];
        for (DWORD j = 0; j < node.successorCount; ++j) {
            step.totalCount += node.linkCounts[j];
            if (node.successors[j] == next && step.linkCount == 0) step.linkCount = node.linkCounts[j];
        }
        explanation.steps.push_back(step);
        // `at` stays on the last word that was found, and the end below is judged from that one.
        if (next == kNone) break;  // not a walk of this brain; nothing more to say
        at = next;
    }
    const BrainNode& last = brain.nodes[at];
    // A reply of one word is not put down to an ending word, even if that word can end a sentence.
    if (words.size() > 1 && last.endsSentence) explanation.end = WalkEnd::EndingWord;
    else if (last.successorCount == 0) explanation.end = WalkEnd::NoSuccessor;
    else explanation.end = WalkEnd::LengthLimit;
    return explanation;
}

// Every draw comes from one generator, first the input word and then the clock's start, so `seed`
// fixes both for a given brain. The early return comes before the clock is touched.
ReplyHealth MeasureReplyHealth(Cbrain& brain, unsigned turns, std::uint32_t seed) {
    ReplyHealth health;
    if (brain.nodeCount() == 0 || turns == 0) return health;
    std::mt19937 random(seed);
    std::vector<unsigned> lengths;
    lengths.reserve(turns);
    char16_t reply[kLineCapacity];
    for (unsigned t = 0; t < turns; ++t) {
        const BrainNode& word = brain.nodes[random() % brain.nodeCount()];
        const std::u16string input(NameOf(word));
        device::clock::set_manual(static_cast<DWORD>(random()));
        device::clock::set_manual_step(1);  // every reading moves on, as time does between attempts
        ChatTurnReply(brain, input.c_str(), reply);
        const auto length = static_cast<unsigned>(std::char_traits<char16_t>::length(reply));
        lengths.push_back(length);
        health.longEnough += length >= kLongEnoughReply ? 1 : 0;
    }
    device::clock::use_real();
    health.turns = turns;
    // Only the middle element has to be in place, so no full sort is needed. With an even count
    // the lower middle is taken: 4 turns use index 1.
    std::nth_element(lengths.begin(), lengths.begin() + (turns - 1) / 2, lengths.end());
    health.medianLength = lengths[(turns - 1) / 2];
    return health;
}
