// A line answered is a line kept at every moment of a background save: the
// writer is killed while it saves again and again and answers lines beside
// the saves, and every line it had answered (learned, journalled and synced)
// is in the brain the next writer loads.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/testing/host_calls.h"
#include "engine/brain_store.h"
#include "engine/tests/brain_fixtures.h"

namespace {

using brain_test::TempDir;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKills = 20;  // the sanitizers make each save many times slower
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kKills = 20;
#else
constexpr int kKills = 30;
#endif
#else
constexpr int kKills = 30;
#endif

// The one word of answered line `n`: letters only, none shared with another.
std::u16string WordOf(unsigned n) {
    std::u16string word = u"zq";
    for (; n > 0; n /= 26) word += static_cast<char16_t>(u'a' + n % 26);
    return word + u"x";
}

// A brain large enough that writing it takes a while.
void LearnMany(Cbrain& brain) {
    for (unsigned i = 0; i < 40000; i += 4) {
        std::u16string sentence;
        for (unsigned k = i; k < i + 4; ++k) sentence += u"w" + WordOf(k) + u" ";
        brain.Assimilate(sentence.c_str());
    }
}

// The child: saves in the background without end while another thread
// answers lines from number `first` on, each one's number written to
// `answered` once it is kept.
[[noreturn]] void SaveAndAnswer(const std::string& file, int answered, unsigned first) {
    auto opened = BrainStore::OpenForWriting(BrainLocation::At(file), "test");
    if (!opened.store) _exit(3);
    BrainStore& store = *opened.store;
    Cbrain brain;
    std::mutex brainLock;
    store.Load(brain);
    std::thread answering([&] {
        for (unsigned n = first;; ++n) {
            {
                std::lock_guard<std::mutex> guard(brainLock);
                store.Learn(brain, (u"kept " + WordOf(n)).c_str());
            }
            store.SyncJournal();
            if (::write(answered, &n, sizeof n) != sizeof n) _exit(4);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (;;) store.SaveInBackground(brain, brainLock);
}

TEST(BrainStoreKill, LinesAnsweredDuringABackgroundSaveSurviveAKillAtAnyMoment) {
    TempDir dir;
    const std::string file = (dir.path() / "brain.dat").string();
    {
        auto opened = BrainStore::OpenForWriting(BrainLocation::At(file), "test");
        Cbrain brain;
        std::mutex lock;
        opened.store->Load(brain);
        LearnMany(brain);
        ASSERT_TRUE(opened.store->Save(brain, lock).saved);
    }
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> moment(5, 150);
    for (int kill = 0; kill < kKills; ++kill) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            SaveAndAnswer(file, fds[1], 1000000u * static_cast<unsigned>(kill + 1));
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        std::vector<unsigned> answered;
        unsigned n = 0;
        while (::read(fds[0], &n, sizeof n) == sizeof n) answered.push_back(n);
        ::close(fds[0]);

        Cbrain brain;
        auto opened = BrainStore::OpenForWriting(BrainLocation::At(file), "test");
        ASSERT_EQ(opened.access, BrainStore::Access::Guarded) << opened.message;
        const auto loaded = opened.store->Load(brain);
        ASSERT_EQ(loaded.outcome, BrainLoadOutcome::Sound) << "kill " << kill << ": " << loaded.problem;
        for (const unsigned line : answered) {
            const std::u16string word = WordOf(line);
            const DWORD k = brain.FindWord(word.c_str());
            ASSERT_TRUE(brain.nodeCount() > 0 && std::u16string(brain.nodes[k].name) == word)
                << "kill " << kill << " lost answered line " << line << " of " << answered.size();
        }
        // The next round starts from what this writer keeps.
        std::mutex lock;
        ASSERT_TRUE(opened.store->Save(brain, lock).saved);
    }
}

}  // namespace
