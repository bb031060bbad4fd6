/*
 * Holds two index structures against plain models that find the same answer by walking a list.
 * MarkTree is grown and marked beside a vector of bools, then asked for its count, size and each
 * set position. SuccessorTable keeps its list outside: the caller owns the array, passes it with
 * its length on each call, and calls prepare before an append and appended after it. The number
 * sequences are fixed, so a failure repeats.
 */
#include "engine/flat_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using brain_index::MarkTree;

// The marks' positions in order, as a plain list would keep them.
std::vector<std::size_t> SetPositions(const std::vector<bool>& marks) {
    // The place in this list is the rank: marks 0, 1, 1 give {1, 2}, so select(0) must be 1 and
    // select(1) must be 2.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i]) positions.push_back(i);
    return positions;
}

void ExpectSameAs(const MarkTree& tree, const std::vector<bool>& marks) {
    const std::vector<std::size_t> positions = SetPositions(marks);
    // Checked first, so that select is asked only for ranks below the tree's own count.
    ASSERT_EQ(tree.count(), positions.size());
    ASSERT_EQ(tree.size(), marks.size());
    for (std::size_t rank = 0; rank < positions.size(); ++rank)
        ASSERT_EQ(tree.select(static_cast<std::uint32_t>(rank)), positions[rank]) << "rank " << rank;
}

TEST(MarkTree, SelectsTheKthSetMarkWhileGrowingAndSetting) {
    std::uint32_t state = 12345;
    // A small generator whose state wraps at 32 bits. The result is taken from bit 16 up, since
    // the lowest bits of such a sequence repeat quickly; it lies in 0 to 32767.
    const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
    MarkTree tree;
    std::vector<bool> marks;
    for (int step = 0; step < 3000; ++step) {
        // About two steps in three append. The empty check also keeps the modulo below from
        // dividing by zero.
        if (next() % 3 != 0 || marks.empty()) {
            const bool set = next() % 4 == 0;
            tree.push_back(set);
            marks.push_back(set);
        } else {
            const std::size_t at = next() % marks.size();
            // The tree's set is called only for marks still clear, so a mark is never counted
            // twice.
            if (!marks[at]) {
                tree.set(at);
                marks[at] = true;
            }
        }
        // A full comparison selects every set mark, so it is made only now and then.
        if (step % 97 == 0) ExpectSameAs(tree, marks);
    }
    ExpectSameAs(tree, marks);

    MarkTree rebuilt;
    // Building the whole row at once must give the same answers as growing it mark by mark.
    rebuilt.assign(marks.size(), [&](std::size_t i) { return marks[i]; });
    ExpectSameAs(rebuilt, marks);
}

TEST(MarkTree, EdgeRowsOfOneMarkAndOfPowersOfTwo) {
    // 7, 8 and 9 lie around a power of two, and 33 just past another. With only the last mark set,
    // select(0) must be n - 1; with all set, select(k) is k.
    for (std::size_t n : {1u, 2u, 7u, 8u, 9u, 16u, 33u}) {
        SCOPED_TRACE(n);
        MarkTree last, all;
        std::vector<bool> lastOnly(n, false), every(n, true);
        lastOnly[n - 1] = true;
        for (std::size_t i = 0; i < n; ++i) {
            last.push_back(i == n - 1);
            all.push_back(true);
        }
        ExpectSameAs(last, lastOnly);
        ExpectSameAs(all, every);
    }
}

}  // namespace

namespace {

using brain_index::SuccessorTable;

// The first position of `to`, as a walk through the array finds it.
std::uint32_t FirstPosition(const std::vector<std::uint32_t>& successors, std::uint32_t to) {
    for (std::uint32_t j = 0; j < successors.size(); ++j)
        if (successors[j] == to) return j;
    return SuccessorTable::kNone;
}

TEST(SuccessorTable, FindsEverySuccessorWhileGrowingPastTheDirectSearch) {
    SuccessorTable table;
    std::vector<std::uint32_t> successors;
    for (std::uint32_t n = 0; n < 300; ++n) {
        // 1009 is prime and does not divide 7919, so the 300 values are all different and out of
        // order: 0, 856, 703 and so on. That is why find must miss before each append.
        const std::uint32_t to = n * 7919 % 1009;
        ASSERT_EQ(table.find(successors.data(), static_cast<std::uint32_t>(successors.size()), to), SuccessorTable::kNone);
        // Sees the list as it was before the append, and appended sees it after. The pointer is
        // fetched anew each time because push_back may move the array.
        table.prepare(successors.data(), static_cast<std::uint32_t>(successors.size()));
        successors.push_back(to);
        table.appended(successors.data(), static_cast<std::uint32_t>(successors.size()));
        // 0 is the oldest entry and `to` the newest; 4000 is never present, as the values stay
        // below 1009.
        for (std::uint32_t probe : {0u, to, 5u, 1008u, 4000u})
            ASSERT_EQ(table.find(successors.data(), static_cast<std::uint32_t>(successors.size()), probe),
                      FirstPosition(successors, probe))
                << "after " << n + 1 << " successors, probe " << probe;
    }
}

TEST(SuccessorTable, RebuiltFromAForeignListTheFirstOfEqualEntriesCounts) {
    // kScan and kScan + 1 test both sides of the length at which the search changes.
    for (std::uint32_t length : {3u, SuccessorTable::kScan, SuccessorTable::kScan + 1, 40u}) {
        SCOPED_TRACE(length);
        std::vector<std::uint32_t> successors;
        // At length 40 the value 3 stands at 3, 8, 13 and on, and find must answer 3. At length 3
        // the values 3 and 4 are absent, as 5 and 6 are at any length.
        for (std::uint32_t j = 0; j < length; ++j) successors.push_back(j % 5);  // each value again and again
        SuccessorTable table;
        table.rebuild(successors.data(), length);
        for (std::uint32_t to = 0; to < 7; ++to)
            EXPECT_EQ(table.find(successors.data(), length, to), FirstPosition(successors, to)) << to;
    }
}

}  // namespace
