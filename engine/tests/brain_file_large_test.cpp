// Loads of brain files large enough to be read on several threads, which
// the thread sanitizer watches too.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/brain.h"
#include "engine/tests/brain_fixtures.h"

namespace {

using brain_test::BrokenInvariant;
using brain_test::Describe;
using brain_test::ReadBytes;
using brain_test::TempDir;
using brain_test::WriteBytes;
using Bytes = std::vector<unsigned char>;

// A brain file large enough to be read in many pieces side by side, damaged
// in one entry at a time: at the first node, on either side of where one
// piece of the work ends and the next begins, deep inside, at the last node.
// Each load keeps exactly the nodes before the damaged one, with their links
// to those nodes alone, and names that node.
TEST(LargeBrainFile, DamagedAnywhereKeepsExactlyTheNodesBefore) {
    TempDir dir;
    Cbrain brain;
    std::mt19937 random(11);
    std::vector<std::u16string> words;
    for (int i = 0; i < 6000; ++i) {
        std::u16string w;
        for (int n = i; n > 0 || w.empty(); n /= 26) w += static_cast<char16_t>(u'a' + n % 26);
        words.push_back(w + (i % 2 ? u"x" : u""));  // names of odd and even length
    }
    for (int s = 0; s < 30000; ++s)
        brain.Assimilate((words[random() % words.size()] + u" " + words[random() % words.size()]).c_str());
    ASSERT_EQ(brain.SaveBrainToFile(dir.device("sound.dat").c_str()), 1);
    const Bytes sound = ReadBytes(dir.path() / "sound.dat");
    Cbrain whole;
    ASSERT_EQ(whole.LoadBrainFromFile(dir.device("sound.dat").c_str()), 1);
    EXPECT_EQ(Describe(whole), Describe(brain));
    EXPECT_EQ(BrokenInvariant(whole), "");
    ASSERT_GT(sound.size(), std::size_t{1} << 18);
    const DWORD count = brain.nodeCount();
    std::vector<std::size_t> starts;
    for (std::size_t at = 24; starts.size() < count;) {
        starts.push_back(at);
        const BrainNode& node = brain.nodes[starts.size() - 1];
        at += 28 + 2 * std::size_t{node.nameLength} + 8 * std::size_t{node.successorCount};
    }

    DWORD lastLinked = count - 1;
    while (brain.nodes[lastLinked].successorCount == 0) --lastLinked;

    enum class Damage { SuccessorPastTheEnd, ZeroInTheName, CutInside };
    struct Case {
        DWORD node;
        Damage damage;
    };
    const Case cases[] = {{0, Damage::ZeroInTheName},      {1023, Damage::SuccessorPastTheEnd},
                          {1024, Damage::ZeroInTheName},    {1025, Damage::SuccessorPastTheEnd},
                          {2047, Damage::CutInside},        {3333, Damage::SuccessorPastTheEnd},
                          {4100, Damage::ZeroInTheName},    {lastLinked, Damage::SuccessorPastTheEnd},
                          {count - 1, Damage::CutInside}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << ", damage " << static_cast<int>(c.damage));
        const BrainNode& original = brain.nodes[c.node];
        Bytes file = sound;
        const std::size_t name = starts[c.node] + 28;
        const std::size_t successors = name + 2 * std::size_t{original.nameLength};
        switch (c.damage) {
            case Damage::SuccessorPastTheEnd:
                ASSERT_GT(original.successorCount, 0u);
                file[successors + 4 * (original.successorCount - 1) + 3] = 0x7F;
                break;
            case Damage::ZeroInTheName:
                ASSERT_GT(original.nameLength, 2u);
                file[name] = file[name + 1] = 0;
                break;
            case Damage::CutInside:
                file.resize(successors - 1);  // inside the terminator
                break;
        }
        WriteBytes(dir.path() / "brain.dat", file);
        Cbrain loaded;
        ASSERT_EQ(loaded.LoadBrainForReading(dir.device("brain.dat").c_str()), 0);
        EXPECT_EQ(loaded.LastLoadOutcome(), BrainLoadOutcome::Salvaged);
        EXPECT_EQ(BrokenInvariant(loaded), "");
        ASSERT_EQ(loaded.nodeCount(), c.node);
        EXPECT_EQ(loaded.LastLoadProblem().rfind("node " + std::to_string(c.node) + ": ", 0), 0u)
            << loaded.LastLoadProblem();
        for (DWORD k = 0; k < c.node; ++k) {
            const BrainNode& was = brain.nodes[k];
            const BrainNode& is = loaded.nodes[k];
            ASSERT_EQ(std::u16string(is.name), std::u16string(was.name));
            ASSERT_EQ(is.beginsSentence, was.beginsSentence);
            ASSERT_EQ(is.endsSentence, was.endsSentence);
            std::vector<std::pair<DWORD, DWORD>> kept, expected;
            for (DWORD j = 0; j < was.successorCount; ++j)
                if (was.successors[j] < c.node) expected.emplace_back(was.successors[j], was.linkCounts[j]);
            for (DWORD j = 0; j < is.successorCount; ++j) kept.emplace_back(is.successors[j], is.linkCounts[j]);
            ASSERT_EQ(kept, expected) << "node " << k;
            ASSERT_EQ(loaded.FindWord(is.name), k);
        }
    }
}

}  // namespace
