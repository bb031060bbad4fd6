/*
 * Teaches small brains by Assimilate and looks at the arrays this leaves: nodes in the order their
 * words first came, each with sentence flags and a list of successors with counts. Small sentences
 * are checked against results worked out by hand, and a long random run against a plain model that
 * scans its lists. The last test rations memory so that learning breaks off at different points.
 * Both of these end in BrokenInvariant, which returns an empty string for a consistent brain.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "engine/tests/brain_fixtures.h"

namespace {

using brain_test::BrokenInvariant;

// Returns a copy of the name. `k` must be below nodeCount(): an empty brain has no node 0 to read.
std::u16string Name(const Cbrain& brain, DWORD k) { return brain.nodes[k].name; }

// Gives (successor index, count) pairs in stored order, so a comparison checks the order as well.
// With a count of 0 the arrays are not touched, and they may be null.
std::vector<std::pair<DWORD, DWORD>> Links(const Cbrain& brain, DWORD k) {
    std::vector<std::pair<DWORD, DWORD>> links;
    for (DWORD j = 0; j < brain.nodes[k].successorCount; ++j)
        links.emplace_back(brain.nodes[k].successors[j], brain.nodes[k].linkCounts[j]);
    return links;
}

using LinkList = std::vector<std::pair<DWORD, DWORD>>;

TEST(Brain, OneWordInThreeCasesIsOneNodeLinkedToItself) {
    Cbrain brain;
    EXPECT_EQ(brain.Assimilate(u"Hello hello HELLO"), 1);
    ASSERT_EQ(brain.nodeCount(), 1u);
    EXPECT_EQ(Name(brain, 0), u"hello");
    // The length counts the terminator: five letters and one more.
    EXPECT_EQ(brain.nodes[0].nameLength, 6u);
    EXPECT_EQ(brain.nodes[0].beginsSentence, 1);
    EXPECT_EQ(brain.nodes[0].endsSentence, 1);
    // Three words make two steps, both from node 0 to node 0, hence one link with count 2.
    EXPECT_EQ(Links(brain, 0), (LinkList{{0, 2}}));
}

TEST(Brain, TheCatAndTheDog) {
    Cbrain brain;
    brain.Assimilate(u"the cat");
    brain.Assimilate(u"the dog");
    ASSERT_EQ(brain.nodeCount(), 3u);
    EXPECT_EQ(Name(brain, 0), u"the");
    EXPECT_EQ(Name(brain, 1), u"cat");
    EXPECT_EQ(Name(brain, 2), u"dog");
    for (DWORD k = 0; k < 3; ++k) EXPECT_EQ(brain.nodes[k].index, k);
    EXPECT_EQ(brain.nodes[0].beginsSentence, 1);
    EXPECT_EQ(brain.nodes[0].endsSentence, 0);
    EXPECT_EQ(brain.nodes[1].beginsSentence, 0);
    EXPECT_EQ(brain.nodes[1].endsSentence, 1);
    EXPECT_EQ(brain.nodes[2].endsSentence, 1);
    // A new successor goes to the end of the list: `cat` (1) was seen before `dog` (2).
    EXPECT_EQ(Links(brain, 0), (LinkList{{1, 1}, {2, 1}}));
    EXPECT_TRUE(Links(brain, 1).empty());
    // A node that nothing has followed has no array at all, so readers must go by successorCount.
    EXPECT_EQ(brain.nodes[1].successors, nullptr);
}

TEST(Brain, RelearningRaisesCountsAndKeepsFlags) {
    Cbrain brain;
    brain.Assimilate(u"a b");
    brain.Assimilate(u"a b");
    ASSERT_EQ(brain.nodeCount(), 2u);
    EXPECT_EQ(Links(brain, 0), (LinkList{{1, 2}}));

    // `b` ended the earlier sentences and begins this one. Flags are only ever added, so it now
    // has both.
    brain.Assimilate(u"b c");
    EXPECT_EQ(brain.nodes[1].beginsSentence, 1);
    EXPECT_EQ(brain.nodes[1].endsSentence, 1);

    brain.Assimilate(u"x a y");  // 'a' only in the middle now
    EXPECT_EQ(brain.nodes[0].beginsSentence, 1);
    EXPECT_EQ(brain.nodes[0].endsSentence, 0);
    // The words came in the order a, b, c, x, y, so `y` is node 4; the new link is appended and
    // the old one keeps its count of 2.
    EXPECT_EQ(Links(brain, 0), (LinkList{{1, 2}, {4, 1}}));
}

TEST(Brain, TextWithoutLettersChangesNothing) {
    Cbrain brain;
    brain.Assimilate(u"keep");
    for (const char16_t* text : {u"123", u"?!", u"", u"  -- 42 --  "}) {
        // Text without words still answers 1, so the result does not tell whether anything was
        // learned.
        EXPECT_EQ(brain.Assimilate(text), 1);
        EXPECT_EQ(brain.nodeCount(), 1u);
        EXPECT_TRUE(Links(brain, 0).empty());
    }
}

TEST(Brain, FindWordAnswersZeroForTheFirstAndForAbsentWords) {
    Cbrain brain;
    // 0 is the answer for an empty brain, for an absent word and for the first word alike. A
    // caller has to check nodeCount() and then compare the name at the index to tell them apart.
    EXPECT_EQ(brain.FindWord(u"anything"), 0u);
    brain.Assimilate(u"zero one two");
    EXPECT_EQ(brain.FindWord(u"zero"), 0u);
    EXPECT_EQ(brain.FindWord(u"one"), 1u);
    EXPECT_EQ(brain.FindWord(u"two"), 2u);
    EXPECT_EQ(brain.FindWord(u"three"), 0u);
    EXPECT_EQ(brain.FindWord(u"One"), 0u);  // names are lower case; the lookup is exact
}

TEST(Brain, ClearKeepsTheHeaderFields) {
    Cbrain brain;
    brain.Assimilate(u"some words here");
    // Exactly 15 characters are copied, without a terminator, so the tag is read back below by
    // length.
    std::memcpy(brain.header.tag, "SOMETHING-ELSE!", 15);
    brain.header.reserved = 7;
    brain.header.version = 99;
    brain.Clear();
    EXPECT_EQ(brain.nodeCount(), 0u);
    EXPECT_EQ(brain.nodes, nullptr);
    EXPECT_EQ(std::string(brain.header.tag, 15), "SOMETHING-ELSE!");
    EXPECT_EQ(brain.header.reserved, 7);
    EXPECT_EQ(brain.header.version, 99u);
    brain.Clear();  // on an empty brain
    EXPECT_EQ(brain.nodeCount(), 0u);
    brain.Assimilate(u"again");
    // This would be 0 even if the word were missing; the node count of 1 is what shows it was
    // learned afresh.
    EXPECT_EQ(brain.FindWord(u"again"), 0u);
    EXPECT_EQ(brain.nodeCount(), 1u);
}

// The indexes must give what searching the arrays in index order gives.
TEST(Brain, IndexedLearningMatchesAPlainScanOfTheArrays) {
    // The fixed seed gives the same sentences on each run, so a failure can be repeated.
    std::mt19937 random(42);
    const std::vector<std::u16string> vocabulary = {u"i", u"you", u"the", u"is", u"like", u"what", u"do",
                                                    u"cat", u"dog", u"sun", u"rain", u"why", u"no", u"yes"};
    Cbrain brain;
    struct Reference {
        std::vector<std::u16string> names;
        std::vector<std::vector<std::pair<DWORD, DWORD>>> links;
        // Absence is 0xFFFFFFFF here, unlike FindWord's 0, so node 0 stays distinct from no node.
        DWORD find(const std::u16string& w) const {
            for (DWORD k = 0; k < names.size(); ++k)
                if (names[k] == w) return k;
            return 0xFFFFFFFF;
        }
    } reference;
    for (int s = 0; s < 2000; ++s) {
        std::u16string sentence;
        std::vector<std::u16string> words;
        const int n = 1 + static_cast<int>(random() % 9);
        for (int i = 0; i < n; ++i) {
            words.push_back(vocabulary[random() % vocabulary.size()]);
            sentence += (i ? u" " : u"") + words.back();
        }
        brain.Assimilate(sentence.c_str());
        // Reset for each sentence: the last word of one is not linked to the first word of the
        // next.
        DWORD previous = 0xFFFFFFFF;
        for (const auto& w : words) {
            DWORD k = reference.find(w);
            if (k == 0xFFFFFFFF) {
                k = static_cast<DWORD>(reference.names.size());
                reference.names.push_back(w);
                reference.links.emplace_back();
            }
            if (previous != 0xFFFFFFFF) {
                // Taken only after the emplace_back above, which may move the lists and leave an
                // earlier reference dangling.
                auto& list = reference.links[previous];
                auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.first == k; });
                if (it != list.end()) ++it->second;
                else list.emplace_back(k, 1);
            }
            previous = k;
        }
    }
    // Comes first so that the comparisons below walk sound arrays; the equal counts then keep `k`
    // within the reference's lists.
    ASSERT_EQ(BrokenInvariant(brain), "");
    ASSERT_EQ(brain.nodeCount(), reference.names.size());
    for (DWORD k = 0; k < brain.nodeCount(); ++k) {
        EXPECT_EQ(Name(brain, k), reference.names[k]);
        EXPECT_EQ(Links(brain, k), reference.links[k]) << "node " << k;
    }
}

// An allocator that fails from the n-th request on.
struct FailingAllocator {
    // Static because the allocator is three plain function pointers with no room for state; each
    // round sets it before it makes its brain.
    static inline int remaining = 0;
    // With 2 remaining, two requests succeed and the third gets null, as do those after it, until
    // the count is set again.
    static void* allocate(std::size_t n) { return remaining-- > 0 ? std::malloc(n) : nullptr; }
    // Shares the count with allocate. On failure the old block stays valid and still belongs to
    // the caller, as with realloc itself.
    static void* reallocate(void* p, std::size_t n) { return remaining-- > 0 ? std::realloc(p, n) : nullptr; }
    static void release(void* p) { std::free(p); }
    static constexpr BrainAllocator kAllocator{&allocate, &reallocate, &release};
};

TEST(Brain, RunningOutOfMemoryLeavesTheBrainConsistent) {
    const char16_t* sentences[] = {u"the cat sat on the mat", u"the dog sat too", u"a b c d e f g h i j k",
                                   u"k j i h g f e d c b a the end"};
    // Each budget moves the first failure one request later, from the very first request on.
    for (int budget = 0; budget < 80; ++budget) {
        SCOPED_TRACE(budget);
        FailingAllocator::remaining = budget;
        Cbrain brain(FailingAllocator::kAllocator);
        // Assimilate answers 1 even when memory ran out partway; only the brain itself shows how
        // much was learned.
        for (const char16_t* s : sentences) EXPECT_EQ(brain.Assimilate(s), 1);
        EXPECT_EQ(BrokenInvariant(brain), "");
        char16_t reply[kLineCapacity] = u"";
        brain.GenerateReply(u"the cat", reply);
        // Strictly less, as the terminator needs a place in the buffer too.
        EXPECT_LT(std::u16string(reply).size(), kLineCapacity);
        // Far more than the rest of the round can use up, so the same brain can be seen to
        // recover.
        FailingAllocator::remaining = 1 << 30;
        brain.Assimilate(u"the cat sat on the mat");  // and it learns again once memory is back
        EXPECT_EQ(BrokenInvariant(brain), "");
        EXPECT_NE(brain.FindWord(u"mat"), 0u);
    }
}

}  // namespace
