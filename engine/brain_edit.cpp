/*
 * Changes a brain's node array in place, then has the brain rebuild the indexes derived from it.
 * Forget, DropWeakLinks and KeepBusiestWords each work out one removal flag per node and hand the
 * flags to RemoveNodes, which compacts the array and renumbers the links. Merge runs the other
 * way: MergeWords settles where each foreign node lands, MergeLinks translates the foreign links
 * through that table, and the order matters because links may point at words appended late. Build
 * fills an emptied brain from records. Between the first change and the final Rebuild the indexes
 * do not match the nodes, so code in that stretch must not rely on them for changed nodes.
 */
#include "engine/brain_edit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "device/core/crt.h"

namespace {

// Marks a node without a new position, and in a merge a name that was not found. Build refuses a
// record list long enough to make this a real index.
constexpr DWORD kGone = 0xFFFFFFFFu;

// The stored length counts the terminator, so it must be at least 1; a zero would wrap around to a
// huge view. The view borrows the node's own characters and is good only while that array lives.
std::u16string_view NameOf(const BrainNode& node) { return {node.name, node.nameLength - 1}; }

// Adds in 64 bits and clamps, so a full counter stays full: 0xFFFFFFFF plus 1 gives 0xFFFFFFFF
// instead of wrapping to 0.
DWORD AddCounts(DWORD a, DWORD b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(sum);
}

}  // namespace

// Last step of the edits. When memory runs out here the nodes are given up altogether, since nodes
// with half-built indexes could not be used.
bool BrainEditor::Rebuild(Cbrain& brain) {
    try {
        brain.rebuildIndexes();
        return true;
    } catch (const std::bad_alloc&) {
        brain.releaseNodes();
        return false;
    }
}

// Works in two passes, because a link may point forward to a node whose new number must already be
// known. With nodes 1 and 3 of five removed, the table reads 0, gone, 1, gone, 2. `remove` needs
// one flag for each current node.
std::optional<EditCounts> BrainEditor::RemoveNodes(Cbrain& brain, const std::vector<bool>& remove) {
    const DWORD count = brain.header.nodeCount;
    std::vector<DWORD> renumbered(count, kGone);
    DWORD next = 0;
    for (DWORD k = 0; k < count; ++k)
        if (!remove[k]) renumbered[k] = next++;

    EditCounts removed;
    for (DWORD k = 0; k < count; ++k) {
        // A copy, because the slot it came from may be overwritten as later nodes move down.
        BrainNode node = brain.nodes[k];
        if (renumbered[k] == kGone) {
            // Its links out go with it, those to other removed words included.
            removed.words += 1;
            // Links into this node are counted at their source if that stays, so a link between
            // two removed words is counted once.
            removed.links += node.successorCount;
            brain.releaseArray(node.name);
            brain.releaseArray(node.successors);
            brain.releaseArray(node.linkCounts);
            continue;
        }
        // Packs the surviving links to the front; `kept` never passes `j`, so no unread entry is
        // overwritten. Both arrays move in step, which keeps each count beside its successor.
        DWORD kept = 0;
        for (DWORD j = 0; j < node.successorCount; ++j) {
            const DWORD to = renumbered[node.successors[j]];
            if (to == kGone) {
                removed.links += 1;
                continue;
            }
            node.successors[kept] = to;
            node.linkCounts[kept] = node.linkCounts[j];
            ++kept;
        }
        node.successorCount = kept;
        // A node without links holds null arrays, the same form Build and MergeWords give it. This
        // also frees the arrays of nodes that DropWeakLinks had already emptied.
        if (kept == 0) {
            brain.releaseArray(node.successors);
            brain.releaseArray(node.linkCounts);
            node.successors = nullptr;
            node.linkCounts = nullptr;
        }
        node.index = renumbered[k];
        // The new position is never above the old one, so this write cannot hit a node still to be
        // read.
        brain.nodes[renumbered[k]] = node;
    }
    // Must come before the rebuild: the slots past `next` still hold stale copies of nodes that
    // were moved or released.
    brain.header.nodeCount = next;
    if (!Rebuild(brain)) return std::nullopt;
    return removed;
}

std::optional<EditCounts> BrainEditor::Forget(Cbrain& brain, const std::vector<std::u16string>& words,
                                              std::vector<std::u16string>& unknown) {
    std::vector<bool> remove(brain.header.nodeCount, false);
    std::unordered_set<std::u16string> named;
    for (const std::u16string& word : words) {
        // Duplicates are caught by the spelling given, before lower-casing, so two spellings of
        // one unknown word are both reported.
        if (!named.insert(word).second) continue;  // named twice: one warning at most
        std::u16string lower = word;
        for (char16_t& c : lower) c = towlower16(c);
        const DWORD k = brain.FindWord(lower.c_str());
        // The index from FindWord is not proof of a match, so the name is compared as well. The
        // empty check comes first because there would be no node to read.
        if (brain.nodeCount() == 0 || NameOf(brain.nodes[k]) != lower) {
            unknown.push_back(word);
            continue;
        }
        remove[k] = true;
    }
    return RemoveNodes(brain, remove);
}

std::optional<EditCounts> BrainEditor::DropWeakLinks(Cbrain& brain, DWORD minCount) {
    const DWORD count = brain.header.nodeCount;
    std::vector<bool> lostLink(count, false);
    std::vector<DWORD> linksIn(count, 0);
    EditCounts removed;
    for (DWORD k = 0; k < count; ++k) {
        BrainNode& node = brain.nodes[k];
        DWORD kept = 0;
        for (DWORD j = 0; j < node.successorCount; ++j) {
            const DWORD to = node.successors[j];
            if (node.linkCounts[j] < minCount) {
                removed.links += 1;
                lostLink[k] = true;
                // Both ends count as having lost a link, so the target is examined below even if
                // its own list is untouched.
                lostLink[to] = true;
                continue;
            }
            node.successors[kept] = to;
            node.linkCounts[kept] = node.linkCounts[j];
            ++kept;
            // Counts surviving links only. With `minCount` 3, counts of 5, 2 and 3 leave two
            // links, and the middle target gains nothing here.
            linksIn[to] += 1;
        }
        node.successorCount = kept;
    }

    std::vector<bool> remove(count, false);
    for (DWORD k = 0; k < count; ++k) {
        // Words that were already isolated or one-sided before this pruning are left alone.
        if (!lostLink[k]) continue;
        const BrainNode& node = brain.nodes[k];
        const bool in = linksIn[k] > 0;
        const bool out = node.successorCount > 0;
        const bool boundary = node.beginsSentence || node.endsSentence;
        // A word with links in but none out goes unless it begins or ends a sentence; with
        // neither, it goes whatever its flags. This is a single pass: neighbours that lose links
        // through these removals are not judged again.
        if ((!in && !out) || ((!in || !out) && !boundary)) remove[k] = true;
    }
    const auto more = RemoveNodes(brain, remove);
    if (!more) return std::nullopt;
    // The two link totals do not overlap, since RemoveNodes sees only the links that survived the
    // threshold.
    removed.words += more->words;
    removed.links += more->links;
    return removed;
}

std::optional<EditCounts> BrainEditor::KeepBusiestWords(Cbrain& brain, DWORD maxWords) {
    const DWORD count = brain.header.nodeCount;
    std::vector<bool> remove(count, false);
    if (count > maxWords) {
        // Totals are 64-bit because many 32-bit counts can meet in one word. A link from a word to
        // itself adds its count twice.
        std::vector<std::uint64_t> learned(count, 0);
        for (DWORD k = 0; k < count; ++k) {
            const BrainNode& node = brain.nodes[k];
            for (DWORD j = 0; j < node.successorCount; ++j) {
                learned[k] += node.linkCounts[j];
                learned[node.successors[j]] += node.linkCounts[j];
            }
        }
        std::vector<DWORD> order(count);
        std::iota(order.begin(), order.end(), 0u);
        // Only the split between kept and removed matters, so a full sort is not needed. The index
        // breaks ties, which makes the outcome definite: totals 4, 9, 4 with `maxWords` 2 keep
        // nodes 0 and 1.
        std::nth_element(order.begin(), order.begin() + maxWords, order.end(), [&](DWORD a, DWORD b) {
            return learned[a] != learned[b] ? learned[a] > learned[b] : a < b;
        });
        for (auto it = order.begin() + maxWords; it != order.end(); ++it) remove[*it] = true;
    }
    return RemoveNodes(brain, remove);
}

bool BrainEditor::MergeWords(Cbrain& into, const Cbrain& other, std::vector<DWORD>& target) {
    const DWORD otherCount = other.header.nodeCount;
    target.assign(otherCount, kGone);
    // Finds words appended during this merge, which the brain's own lookup does not cover until
    // the rebuild. The keys view the appended nodes' own name arrays, which stay put when the node
    // array grows.
    std::unordered_map<std::u16string_view, DWORD> appended;
    const DWORD existing = into.header.nodeCount;
    const auto findExisting = [&](std::u16string_view name) -> DWORD {
        if (existing == 0) return kGone;
        const std::u16string copy(name);
        const DWORD k = into.FindWord(copy.c_str());
        return k < existing && NameOf(into.nodes[k]) == name ? k : kGone;
    };
    for (DWORD i = 0; i < otherCount; ++i) {
        const BrainNode& theirs = other.nodes[i];
        const std::u16string_view name = NameOf(theirs);
        DWORD k = findExisting(name);
        if (k == kGone) {
            if (const auto found = appended.find(name); found != appended.end()) k = found->second;
        }
        if (k == kGone) {
            k = into.header.nodeCount;
            if (!into.reserveNodes(std::size_t{k} + 1)) return false;
            auto* copy = static_cast<char16_t*>(into.alloc_.allocate(std::size_t{theirs.nameLength} * 2));
            if (!copy) return false;
            std::memcpy(copy, theirs.name, std::size_t{theirs.nameLength} * 2);
            BrainNode node{};
            node.index = k;
            node.nameLength = theirs.nameLength;
            node.name = copy;
            into.nodes[k] = node;
            // Raised only once the node is complete, so a failure earlier in this block leaves no
            // half-made node counted.
            into.header.nodeCount = k + 1;
            appended.emplace(NameOf(into.nodes[k]), k);
        }
        // Taken after reserveNodes, which may move the node array and would leave an earlier
        // reference dangling.
        BrainNode& ours = into.nodes[k];
        ours.beginsSentence = (ours.beginsSentence || theirs.beginsSentence) ? 1 : 0;
        ours.endsSentence = (ours.endsSentence || theirs.endsSentence) ? 1 : 0;
        target[i] = k;
    }
    return true;
}

// Needs the finished table from MergeWords, and sizes its scratch arrays by the node count that
// phase leaves. For example, our link to 7 with count 2, merged with links to 7 and 9 with counts
// 3 and 1, gives 7 with 5 and 9 with 1.
bool BrainEditor::MergeLinks(Cbrain& into, const Cbrain& other, const std::vector<DWORD>& target) {
    // Where each successor of the node at hand stands in its list: valid
    // for the entries stamped with that node's turn.
    std::vector<DWORD> position(into.header.nodeCount), stamp(into.header.nodeCount, 0);
    DWORD turn = 0;
    for (DWORD i = 0; i < other.header.nodeCount; ++i) {
        const BrainNode& theirs = other.nodes[i];
        if (theirs.successorCount == 0) continue;
        const DWORD from = target[i];
        BrainNode& ours = into.nodes[from];
        // Room for every link the other node has; the arrays end up no
        // larger than their count after the rebuild's bookkeeping.
        const std::size_t room = std::size_t{ours.successorCount} + theirs.successorCount;
        const std::size_t used = std::size_t{ours.successorCount} * sizeof(DWORD);
        auto* successors = static_cast<DWORD*>(into.regrowArray(ours.successors, used, room * sizeof(DWORD)));
        if (!successors) return false;
        // Stored at once, so that the node holds the current array even if growing the second one
        // fails. The successor count has not changed yet and fits both.
        ours.successors = successors;
        auto* counts = static_cast<DWORD*>(into.regrowArray(ours.linkCounts, used, room * sizeof(DWORD)));
        if (!counts) return false;
        ours.linkCounts = counts;
        // A new turn makes all older stamps invalid without clearing the array for each node.
        // Turns start at 1, so the initial 0 never matches.
        ++turn;
        for (DWORD j = 0; j < ours.successorCount; ++j) {
            stamp[ours.successors[j]] = turn;
            position[ours.successors[j]] = j;  // a successor listed twice: the last wins, as either would do
        }
        for (DWORD j = 0; j < theirs.successorCount; ++j) {
            const DWORD to = target[theirs.successors[j]];
            if (stamp[to] == turn) {
                ours.linkCounts[position[to]] = AddCounts(ours.linkCounts[position[to]], theirs.linkCounts[j]);
                continue;
            }
            stamp[to] = turn;
            position[to] = ours.successorCount;
            ours.successors[ours.successorCount] = to;
            ours.linkCounts[ours.successorCount] = theirs.linkCounts[j];
            ++ours.successorCount;
        }
    }
    return true;
}

bool BrainEditor::Merge(Cbrain& into, const Cbrain& other) {
    // Where each of the other brain's nodes lands in this one.
    std::vector<DWORD> target;
    try {
        // A false result or std::bad_alloc from either phase falls through to the rebuild below,
        // so words already appended still reach the indexes.
        if (MergeWords(into, other, target) && MergeLinks(into, other, target)) return Rebuild(into);
    } catch (const std::bad_alloc&) {
    }
    // Whatever was merged so far stays consistent; the caller does not save it.
    Rebuild(into);
    return false;
}

bool BrainEditor::Build(Cbrain& brain, BYTE reserved, const std::vector<NodeRecord>& records) {
    brain.releaseNodes();
    brain.header.reserved = reserved;
    // All records are checked before any node is made, so a refusal leaves the brain empty, as
    // released above.
    for (const NodeRecord& record : records) {
        if (record.name.empty() || record.name.find(u'\0') != std::u16string::npos) return false;
        for (const auto& [to, n] : record.successors)
            if (to >= records.size()) return false;
    }
    if (records.size() >= 0xFFFFFFFFu || !brain.reserveNodes(records.size())) return false;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const NodeRecord& record = records[k];
        BrainNode node{};
        node.index = static_cast<DWORD>(k);
        node.beginsSentence = record.beginsSentence;
        node.endsSentence = record.endsSentence;
        node.nameLength = static_cast<DWORD>(record.name.size() + 1);
        node.successorCount = static_cast<DWORD>(record.successors.size());
        node.name = static_cast<char16_t*>(brain.alloc_.allocate(std::size_t{node.nameLength} * 2));
        if (node.successorCount > 0) {
            node.successors = static_cast<DWORD*>(brain.alloc_.allocate(record.successors.size() * sizeof(DWORD)));
            node.linkCounts = static_cast<DWORD*>(brain.alloc_.allocate(record.successors.size() * sizeof(DWORD)));
        }
        if (!node.name || (node.successorCount > 0 && (!node.successors || !node.linkCounts))) {
            // This node is not yet in the array or the node count, so its arrays are released by
            // hand before the finished nodes go.
            brain.releaseArray(node.name);
            brain.releaseArray(node.successors);
            brain.releaseArray(node.linkCounts);
            brain.releaseNodes();
            return false;
        }
        std::memcpy(node.name, record.name.data(), record.name.size() * 2);
        node.name[record.name.size()] = 0;
        for (std::size_t j = 0; j < record.successors.size(); ++j) {
            node.successors[j] = record.successors[j].first;
            node.linkCounts[j] = record.successors[j].second;
        }
        brain.nodes[k] = node;
        brain.header.nodeCount = static_cast<DWORD>(k + 1);
    }
    return Rebuild(brain);
}

// Mirrors the saved layout: a 24-byte header, then per node 28 fixed bytes, 2 per name character
// with its terminator, and 8 per link (index and count). A lone "cat" linked to itself takes 24 +
// 28 + 8 + 8 = 68 bytes.
std::uint64_t BrainEditor::FileBytes(const Cbrain& brain) {
    std::uint64_t bytes = 24;
    for (DWORD k = 0; k < brain.header.nodeCount; ++k)
        bytes += 28 + 2 * std::uint64_t{brain.nodes[k].nameLength} + 8 * std::uint64_t{brain.nodes[k].successorCount};
    return bytes;
}
