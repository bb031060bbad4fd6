/*
 * Takes a store through the life of a writer in a fresh temporary folder: open, load, learn, then
 * save or vanish, after which the file is opened again to see what the next reader or writer gets.
 * The helpers set up the states on disk (a saved brain, a line left only in the journal, a file
 * cut short), and nothing but the files carries over from one store to the next. Learning and
 * saving here come after a load, and the store that loaded the brain is the one that saves it.
 */
#include "engine/brain_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tests/brain_fixtures.h"

namespace {

namespace fs = std::filesystem;
using brain_test::ReadBytes;
using brain_test::TempDir;
using brain_test::WriteBytes;

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The directory iterator promises no order; sorted names let two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// A brain file of the words learned from `line`, written by a store.
void SaveThrough(const fs::path& file, const char16_t* line) {
    auto opened = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "test");
    // A failed ASSERT returns from this helper alone, so the calling test runs on; it also needs
    // the helper to return void.
    ASSERT_EQ(opened.access, BrainStore::Access::Guarded) << opened.message;
    Cbrain brain;
    // Save wants the mutex that guards the brain; with no other thread using this one, a local
    // mutex does.
    std::mutex lock;
    opened.store->Load(brain);
    opened.store->Learn(brain, line);
    ASSERT_TRUE(opened.store->Save(brain, lock).saved);
}

// A writer that learns `line`, keeps it in the journal and is gone before
// its save.
void LearnAndDie(const fs::path& file, const char16_t* line) {
    auto opened = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "test");
    Cbrain brain;
    opened.store->Load(brain);
    opened.store->Learn(brain, line);
    // The function ends without a Save, so the line is in the journal but not in the brain file.
    opened.store->SyncJournal();
}

// A brain file whose last node was cut short (a full disk, say); its bytes.
std::vector<unsigned char> SaveCutShort(const fs::path& file) {
    SaveThrough(file, u"a sentence of several words");
    std::vector<unsigned char> bytes = ReadBytes(file);
    // The size is unsigned, so the file must hold at least 3 bytes; the five words saved above see
    // to that.
    bytes.resize(bytes.size() - 3);
    WriteBytes(file, bytes);
    return bytes;
}

TEST(BrainStore, ALineLearnedAndSyncedIsBackWhenTheWriterDiesBeforeItsSave) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    SaveThrough(file, u"the first line");
    LearnAndDie(file, u"zebras like quartz");
    Cbrain brain;
    const auto loaded = BrainStore::OpenForReading(BrainLocation::At(file.string()))->Load(brain);
    EXPECT_EQ(loaded.outcome, BrainLoadOutcome::Sound);
    // One line, not two: `the first line` went into the brain file with its save, and only the
    // later line has to come from the journal.
    EXPECT_EQ(loaded.journal.lines, 1u);
    // FindWord gives 0 for an absent word too, so the name at the index is compared: a lost
    // `quartz` would lead to node 0, which is `the`.
    EXPECT_EQ(std::u16string(brain.nodes[brain.FindWord(u"quartz")].name), u"quartz");
}

TEST(BrainStore, ReadingADamagedBrainWritesNothingBesideIt) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    const std::vector<unsigned char> bytes = SaveCutShort(file);
    // Listed after the damage is done, so a difference later can come only from the reading store.
    const std::vector<std::string> before = FilesIn(dir.path());
    Cbrain brain;
    auto store = BrainStore::OpenForReading(BrainLocation::At(file.string()));
    const auto loaded = store->Load(brain);
    EXPECT_EQ(loaded.outcome, BrainLoadOutcome::Salvaged);
    // The reader salvages as a writer does but makes no copy, and says so with an empty path.
    EXPECT_EQ(loaded.damagedCopy, "");
    store->Learn(brain, u"not journalled");
    std::mutex lock;
    EXPECT_FALSE(store->Save(brain, lock).saved);
    EXPECT_EQ(FilesIn(dir.path()), before);
    EXPECT_EQ(ReadBytes(file), bytes);
}

TEST(BrainStore, AWriterKeepsTheDamagedOriginalAndSavesTheSoundPart) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    const std::vector<unsigned char> bytes = SaveCutShort(file);
    auto opened = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "test");
    Cbrain brain;
    const auto loaded = opened.store->Load(brain);
    ASSERT_EQ(loaded.outcome, BrainLoadOutcome::Salvaged);
    EXPECT_EQ(loaded.damagedCopy, (dir.path() / "brain.dat.damaged").string());
    // Checked before the save, because the copy must already exist when Load returns; the save
    // then replaces the damaged bytes.
    EXPECT_EQ(ReadBytes(loaded.damagedCopy), bytes);
    std::mutex lock;
    EXPECT_TRUE(opened.store->Save(brain, lock).saved);
    Cbrain again;
    EXPECT_EQ(BrainStore::OpenForReading(BrainLocation::At(file.string()))->Load(again).outcome,
              BrainLoadOutcome::Sound);
    // The measure is the salvaged brain, not the one before the cut: the save must keep all that
    // was left.
    EXPECT_EQ(again.nodeCount(), brain.nodeCount());
}

// A brain damaged after a run learned lines into its journal: the lines are
// learned onto the sound part, the journal is kept beside the damaged copy,
// and they go on in the journal, so a run killed before its save loses none.
TEST(BrainStore, ADamagedBrainsJournalIsLearnedKeptAndCarriedOn) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    SaveThrough(file, u"a sentence of several words");
    LearnAndDie(file, u"zebras like quartz");
    // Cut by hand, as SaveCutShort leaves no room for a journalled line between the save and the
    // damage.
    std::vector<unsigned char> bytes = ReadBytes(file);
    bytes.resize(bytes.size() - 3);
    WriteBytes(file, bytes);
    // Read before the runs below, whose writers add lines of their own to the journal.
    const std::vector<unsigned char> journal = ReadBytes(dir.path() / "brain.dat.journal");
    // Neither run saves, so the second meets the same damaged file. Its journal already holds
    // `yaks` from the first, which is why only run 0 is compared with the bytes read above.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto opened = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "test");
        Cbrain brain;
        const auto loaded = opened.store->Load(brain);
        ASSERT_EQ(loaded.outcome, BrainLoadOutcome::Salvaged);
        EXPECT_EQ(std::u16string(brain.nodes[brain.FindWord(u"quartz")].name), u"quartz");
        ASSERT_NE(loaded.damagedJournalCopy, "");
        if (run == 0) {
            EXPECT_EQ(ReadBytes(loaded.damagedJournalCopy), journal);
        }
        opened.store->Learn(brain, u"yaks");  // and killed again before a save
        opened.store->SyncJournal();
    }
    Cbrain brain;
    // Still Salvaged, since nothing was saved; `quartz` and `yaks` can come only from the journal
    // carried through both runs.
    ASSERT_EQ(BrainStore::OpenForReading(BrainLocation::At(file.string()))->Load(brain).outcome,
              BrainLoadOutcome::Salvaged);
    EXPECT_EQ(std::u16string(brain.nodes[brain.FindWord(u"quartz")].name), u"quartz");
    EXPECT_EQ(std::u16string(brain.nodes[brain.FindWord(u"yaks")].name), u"yaks");
    EXPECT_TRUE(fs::exists(dir.path() / "brain.dat.damaged.journal"));
}

TEST(BrainStore, AnUnreadableBrainIsNeverSavedOver) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    // Something is there but cannot be read as a file, which must not be taken for a brain that
    // does not exist yet.
    fs::create_directory(file);  // a folder where the brain should be
    auto opened = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "test");
    Cbrain brain;
    EXPECT_EQ(opened.store->Load(brain).outcome, BrainLoadOutcome::Unreadable);
    std::string reason;
    EXPECT_FALSE(opened.store->SavingAllowed(&reason));
    EXPECT_NE(reason.find("so it was not saved over"), std::string::npos) << reason;
    std::mutex lock;
    const auto saved = opened.store->Save(brain, lock);
    EXPECT_FALSE(saved.saved);
    // Save refuses with the same words SavingAllowed gives, so either may be shown to the user.
    EXPECT_EQ(saved.problem, reason);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(BrainStore, ASecondWriterFindsTheBrainInUse) {
    TempDir dir;
    const fs::path file = dir.path() / "brain.dat";
    // `first` has to live to the end of the test, because its store holds the writer lock.
    auto first = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "varn-chat");
    ASSERT_EQ(first.access, BrainStore::Access::Guarded);
    EXPECT_TRUE(first.store->HoldsWriterLock());
    // Both writers are in one process, so the lock must refuse a second store there too. The names
    // differ to show that the message tells who holds the brain, not who asks.
    const auto second = BrainStore::OpenForWriting(BrainLocation::At(file.string()), "varn-brain learn");
    EXPECT_EQ(second.access, BrainStore::Access::InUse);
    EXPECT_EQ(second.store, nullptr);
    EXPECT_NE(second.message.find("in use by varn-chat"), std::string::npos) << second.message;
}

}  // namespace
