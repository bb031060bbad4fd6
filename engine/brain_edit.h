// Edits of a whole brain: forgetting words, pruning it to a size budget,
// merging another brain into it, and building one from a list of node records
// (what varn-brain import does with a dump).
//
// Every edit keeps what the brain file and the reply walk rely on: names
// terminated, successor indices below nodeCount, `successors` and
// `linkCounts` of equal length, each node's `index` its position. Words that
// stay keep their relative order and are renumbered to close the gaps; new
// words are appended. Flags are never changed for a word that stays. Each edit
// ends with the brain's own rebuild of its derived state (word lookup, link
// positions, ...), so learning, lookups and replies work on the result at once.
//
// Threads: like the brain's own operations; the caller holds whatever lock
// guards the brain. Memory: an edit that cannot get memory returns nothing
// (or false) and leaves a brain that is consistent but may be partly edited;
// callers then do not save it.
//
//   std::vector<std::u16string> unknown;
//   auto removed = BrainEditor::Forget(brain, {u"spam"}, unknown);
//   if (removed) printf("forgot %u words and %llu links", removed->words, removed->links);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/brain.h"

// What an edit took away.
struct EditCounts {
    DWORD words = 0;
    std::uint64_t links = 0;  // distinct links (successor entries), not their counts
};

class BrainEditor {
public:
    // Removes each named word's node and every link to or from it. Names are
    // compared after the lower-casing learning applies. Names the brain does
    // not know go to `unknown`, in the order given, each once.
    [[nodiscard]] static std::optional<EditCounts> Forget(Cbrain& brain, const std::vector<std::u16string>& words,
                                                          std::vector<std::u16string>& unknown);

    // Drops every link learned fewer than `minCount` times. Then, of the words
    // that lost a link that way, drops those left with no link at all, and
    // those left without a link in or without a link out unless they begin or
    // end a sentence (those still start or finish a walk).
    [[nodiscard]] static std::optional<EditCounts> DropWeakLinks(Cbrain& brain, DWORD minCount);

    // Keeps the `maxWords` words with the most learned links (the counts of
    // their links in and out, added up; on a tie the earlier word), in their
    // order, and removes the rest as Forget does.
    [[nodiscard]] static std::optional<EditCounts> KeepBusiestWords(Cbrain& brain, DWORD maxWords);

    // Learns `other` into `into`: words matched by name, link counts added
    // (at most 2^32 - 1), begin and end flags or-ed, the other brain's new
    // words appended in its order, new links appended in its order.
    [[nodiscard]] static bool Merge(Cbrain& into, const Cbrain& other);

    // One node for Build: its name (no terminator), flags, and its successors
    // as (node index, link count) pairs.
    struct NodeRecord {
        std::u16string name;
        BYTE beginsSentence = 0;
        BYTE endsSentence = 0;
        std::vector<std::pair<DWORD, DWORD>> successors;
    };

    // Replaces the brain's nodes with `records`, in their order, and sets the
    // header's reserved byte. The records must already be valid: non-empty
    // names without a zero character, successor indices below the number of
    // records (the caller checks; a record that breaks this is refused with
    // false and the brain left empty).
    [[nodiscard]] static bool Build(Cbrain& brain, BYTE reserved, const std::vector<NodeRecord>& records);

    // How many bytes SaveBrainToFile writes for the brain as it is.
    static std::uint64_t FileBytes(const Cbrain& brain);

private:
    // Removes the nodes marked in `remove` (one flag per node).
    static std::optional<EditCounts> RemoveNodes(Cbrain& brain, const std::vector<bool>& remove);
    static bool Rebuild(Cbrain& brain);
    // The merge's two phases: the other brain's words found or appended, and
    // its flags joined (`target`: where each of its nodes landed); then its
    // links added to theirs. False when memory runs out (or std::bad_alloc).
    static bool MergeWords(Cbrain& into, const Cbrain& other, std::vector<DWORD>& target);
    static bool MergeLinks(Cbrain& into, const Cbrain& other, const std::vector<DWORD>& target);
};
