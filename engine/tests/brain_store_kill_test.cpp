// A line answered is a line kept at every moment of a background save: the
// writer is killed while it saves again and again and answers lines beside
// the saves, and every line it had answered (learned, journalled and synced)
// is in the brain the next writer loads.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/core/file_system.h"
#include "device/testing/host_calls.h"
#include "device/testing/sanitizers.h"
#include "engine/brain_store.h"
#include "engine/tests/brain_fixtures.h"

namespace {

using brain_test::TempDir;

// The sanitizers make each save many times slower.
constexpr int kKills = device::testing::kUnderSanitizer ? 20 : 30;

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

// The same, step by step: the writer dies at each change it makes to the
// disk in turn (through the file system's change watcher) while two lines
// are answered during the snapshot's write.
namespace stepwise {


namespace fs = std::filesystem;
using brain_test::Describe;

constexpr int kKilled = 40;
constexpr int kFinished = 41;

// The lines of one run: the first sets the background save off, the next
// two are answered while it writes its snapshot, the last after it.
const std::vector<const char16_t*> kLines = {u"the first line sets a save off", u"zebras answered during the write",
                                             u"quartz answered during the write too", u"a line after the save"};

// The child's side: the step to die at, and the save's pause.
std::atomic<int> stepsLeft{0};
std::atomic<int> phase{0};  // 1: the snapshot is being written; 2: go on
std::string snapshotPrefix;

void AtStep(const char* step, const std::string& path) {
    if (stepsLeft.fetch_sub(1) == 1) _exit(kKilled);
    if (phase.load() == 0 && std::string(step) == "write" && path.rfind(snapshotPrefix, 0) == 0) {
        phase.store(1);
        while (phase.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void WaitFor(const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs the conversation in this (forked) process, dying at step `killAt`;
// writes one byte to `answered` after each line's sync, as the chat shows
// its answer.
[[noreturn]] void Converse(const fs::path& file, int killAt, int answered) {
    snapshotPrefix = file.string() + ".new-";
    stepsLeft.store(killAt);
    device::fs::watch_changes(AtStep);
    auto opened = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "test");
    if (!opened.store) _exit(1);
    BrainStore& store = *opened.store;
    Cbrain brain;
    std::mutex brainLock;
    store.Load(brain);
    store.SetBackgroundSaveDelay(std::chrono::milliseconds(0));
    store.StartBackgroundSaves(brain, brainLock);
    const auto say = [&](const char16_t* line) {
        {
            std::lock_guard<std::mutex> guard(brainLock);
            store.Learn(brain, line);
        }
        store.SyncJournal();
        const char shown = 1;
        if (::write(answered, &shown, 1) != 1) _exit(1);
    };
    say(kLines[0]);
    store.NoteChanged();
    WaitFor([] { return phase.load() == 1; });
    say(kLines[1]);
    say(kLines[2]);
    phase.store(2);
    WaitFor([&] { return store.BackgroundSaves() == 1; });
    say(kLines[3]);
    _exit(kFinished);  // no save at the end: what the journal holds is all there is
}

TEST(BrainStoreKill, EveryLineAnsweredDuringABackgroundSaveSurvivesAKillAtAnyStepOfIt) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    Cbrain base;
    for (int i = 0; i < 3000; ++i) {
        std::u16string sentence = u"word";
        for (int n = i; n > 0; n /= 26) sentence += static_cast<char16_t>(u'a' + n % 26);
        sentence += u" follows another";
        base.Assimilate(sentence.c_str());
    }
    ASSERT_EQ(base.SaveBrainToFile(dir.device("base.dat").c_str()), 1);
    const std::vector<unsigned char> baseBytes = brain_test::ReadBytes(dir.path() / "base.dat");
    // What a load must give after n answered lines.
    std::vector<std::string> after;
    after.push_back(Describe(base));
    for (const char16_t* line : kLines) {
        base.Assimilate(line);
        after.push_back(Describe(base));
    }

    bool finished = false;
    int killAt = 1;
    for (; !finished && killAt < 500; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        brain_test::WriteBytes(file, baseBytes);
        int answered[2];
        ASSERT_EQ(::pipe(answered), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(answered[0]);
            Converse(file, killAt, answered[1]);
        }
        ::close(answered[1]);
        std::size_t shown = 0;
        char byte = 0;
        while (::read(answered[0], &byte, 1) == 1) ++shown;
        ::close(answered[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_TRUE(WEXITSTATUS(status) == kKilled || WEXITSTATUS(status) == kFinished) << WEXITSTATUS(status);
        finished = WEXITSTATUS(status) == kFinished;
        if (finished) {
            EXPECT_EQ(shown, kLines.size());
        }

        // The next start: every answered line, none twice (a line written
        // but not yet synced may be there too).
        Cbrain next;
        const auto loaded = BrainStore::OpenForReading(BrainLocation::At(file.string()))->Load(next);
        ASSERT_EQ(loaded.outcome, BrainLoadOutcome::Sound) << loaded.problem;
        const std::string found = Describe(next);
        const bool oneMore = shown < kLines.size() && found == after[shown + 1];
        ASSERT_TRUE(found == after[shown] || oneMore)
            << shown << " lines answered; journal: " << loaded.journal.lines << " lines, " << loaded.journal.problem;

        // And the next writer goes on from there.
        {
            auto opened = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "test");
            ASSERT_TRUE(opened.store);
            Cbrain brain;
            opened.store->Load(brain);
            ASSERT_EQ(Describe(brain), found);
            opened.store->Learn(brain, u"the next run");
            opened.store->SyncJournal();
            next.Assimilate(u"the next run");
        }
        Cbrain again;
        BrainStore::OpenForReading(BrainLocation::At(file.string()))->Load(again);
        ASSERT_EQ(Describe(again), Describe(next));
    }
    EXPECT_TRUE(finished) << "the run never ended";
    RecordProperty("steps", killAt - 1);
}

}  // namespace stepwise

}  // namespace
