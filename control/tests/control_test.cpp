/*
 * Runs whole conversations, with the real worker and learner threads, in a temporary program
 * folder, and checks what reaches the chat log, the brain in memory and the files on disk. A
 * typical test makes a LineRecorder, calls StartAndGreet and sends lines through Answer, which
 * waits for the turn and for the recorded lines. A manual clock fixes the random draws, so a test
 * can choose between a canned and a generated reply. The conversation's state is global, so the
 * fixture resets it before and after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/brain_access.h"
#include "control/brain_keeper.h"
#include "control/brain_loader.h"
#include "control/brain_state.h"
#include "control/chat.h"
#include "control/chat_worker.h"
#include "control/conversation.h"
#include "device/core/file_system.h"
#include "device/core/files.h"
#include "device/core/ticks.h"
#include "device/core/utf.h"
#include "engine/brain_journal.h"
#include "engine/tests/brain_fixtures.h"
#include "texts/chat_log.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"
#include "device/testing/read_file.h"

namespace {

using brain_test::ReadBytes;
using brain_test::TempDir;

// Every line the chat log receives, in order.
class LineRecorder {
public:
    LineRecorder() {
        SetChatLogObserver([this](const char16_t* line) {
            std::unique_lock<std::mutex> guard(lock_);
            lines_.emplace_back(line);
            // Told before the hold below, so that a test's WaitFor sees the n-th line while its
            // append is still held. The held wait gives up lock_, so Lines, WaitFor and Release
            // can still get in.
            changed_.notify_all();
            // Keeps the appending thread (inside its append) here until released.
            if (holdAt_ == lines_.size()) changed_.wait(guard, [&] { return released_; });
        });
    }
    // The append that brings the n-th line waits until Release().
    void HoldAtLine(std::size_t n) {
        std::lock_guard<std::mutex> guard(lock_);
        holdAt_ = n;
        released_ = false;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // The observer holds a pointer to this recorder, which is a local of the test body and ends
    // before TearDown stops the worker. Taking the observer off keeps later appends from reaching
    // a dead object.
    ~LineRecorder() { SetChatLogObserver({}); }
    // Waits until `n` lines have come (or 20 s) and returns what came.
    std::vector<std::u16string> WaitFor(std::size_t n) {
        // Gives back all lines so far, not just n, so the caller checks the size: fewer than n
        // means the time ran out, more means that something extra was appended.
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(20), [&] { return lines_.size() >= n; });
        return lines_;
    }
    std::vector<std::u16string> Lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::u16string> lines_;
    // 0 holds nothing: the size is compared after the line is added, so it is at least 1.
    std::size_t holdAt_ = 0;
    bool released_ = true;
};

std::string Utf8(const std::u16string& s) { return device::utf16_to_utf8(s); }

class Conversation : public ::testing::Test {
protected:
    void SetUp() override {
        ResetConversationForTesting();
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (dir.path() / "Documents").c_str(), 1);
        // Naming a program inside the temporary folder makes that the program folder, which is why
        // the tests find brain.dat and its journal directly under dir.
        ComputeProgramDirFrom((dir.device("varn-engine")).c_str());
        ResetChatLogForTesting();
        MakeTranscriptPath();
        // Leaves the table empty, so a test that does not call UseStrings gets an empty greeting
        // line and starts with no words learned from texts.
        FreeStrings(StringTable);
    }
    void TearDown() override {
        // The threads end first, because they use the string table and the chat log that are
        // cleared next. The clock goes back to real time last, so that a tick set by one test does
        // not reach the next.
        ResetConversationForTesting();
        FreeStrings(StringTable);
        ResetChatLogForTesting();
        device::clock::use_real();
    }

    // A string table of the given entries, read as the program reads one.
    void UseStrings(const std::map<std::string, std::string>& entries) {
        // Keys and values go into the XML as they are, so an entry must not hold characters such
        // as < or & that would need escaping.
        std::u16string text = u"\uFEFF<?xml version=\"1.0\"?>\r\n<strings>\r\n";
        for (const auto& [key, value] : entries)
            text += u"<i n=\"" + device::utf8_to_utf16(key) + u"\">" + device::utf8_to_utf16(value) + u"</i>\r\n";
        text += u"</strings>\r\n";
        std::filesystem::create_directories(dir.path() / "strings");
        // Writes the UTF-16 units as they lie in memory, two bytes each. The mark U+FEFF at the
        // front is written the same way and so shows a reader the byte order.
        std::ofstream(dir.path() / "strings" / "strings.def.xml", std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
        FreeStrings(StringTable);
        ASSERT_EQ(ReadTextFile(StringTable, dir.device("strings/strings.def.xml").c_str()), 1);
    }

    // A tick at which the chat worker's first draw picks the kind of reply asked for.
    static DWORD TickFor(bool canned) {
        // RandomNumber draws from the clock, so while the clock stands still the worker gets the
        // same number as this thread. A multiple of 4 means a canned reply. The search leaves the
        // clock standing at the tick it returns.
        for (DWORD tick = 1000;; ++tick) {
            device::clock::set_manual(tick);
            if ((RandomNumber() % 4 == 0) == canned) return tick;
        }
    }

    void StartAndGreet(LineRecorder& recorder) {
        ASSERT_TRUE(StartConversation());
        ASSERT_TRUE(WaitForStartupLearning(20000));
        ASSERT_EQ(recorder.WaitFor(1).size(), 1u);
    }

    // Hands a line over and waits for its answer; returns the answer.
    std::u16string Answer(LineRecorder& recorder, const std::u16string& line) {
        // Both counts are taken before the line is submitted, since the worker may finish its turn
        // before SubmitLine is back. They fit this line alone only when no earlier line is still
        // waiting.
        const auto turns = CompletedTurns();
        const auto before = recorder.Lines().size();
        EXPECT_TRUE(SubmitLine(line.c_str()));
        EXPECT_TRUE(WaitForCompletedTurns(turns + 1, 20000));
        // A turn counts as completed just before its answer is appended, so the answer needs a
        // wait of its own. Right after the greeting, before is 1 and this waits for 3 lines:
        // greeting, echo, answer.
        const auto lines = recorder.WaitFor(before + 2);
        EXPECT_EQ(lines.size(), before + 2);
        if (lines.size() < before + 2) return u"(none)";
        EXPECT_EQ(lines[before], u"user: " + line);
        return lines[before + 1];
    }

    DWORD KnownWords() {
        // The worker and the learner change the brain on their own threads, hence the lock. A test
        // that already holds BrainLock must not call this or Knows, as the mutex is not recursive.
        std::lock_guard<std::mutex> guard(BrainLock);
        return Brain.nodeCount();
    }
    bool Knows(const char16_t* word) {
        std::lock_guard<std::mutex> guard(BrainLock);
        // For an unknown word FindWord can give 0, which is also the index of the first word, so
        // the name found there has to be compared. An empty brain has no node to look at and is
        // ruled out first.
        return Brain.nodeCount() > 0 && std::u16string(Brain.nodes[Brain.FindWord(word)].name) == word;
    }

    TempDir dir;
};

TEST_F(Conversation, LineIsLearnedAndAnsweredBehindTwoSpaces) {
    LineRecorder recorder;
    // The greetings share one text, so the check below holds whichever of them is drawn.
    UseStrings({{"greet1", "Hi!"}, {"greet2", "Hi!"}, {"greet3", "Hi!"}, {"greet4", "Hi!"}, {"greet5", "Hi!"},
                {"greet6", "Hi!"}});
    StartAndGreet(recorder);
    EXPECT_EQ(recorder.Lines()[0], u"Hi!");
    device::clock::set_manual(TickFor(false));
    const std::u16string answer = Answer(recorder, u"The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(answer.substr(0, 2), u"  ");
    EXPECT_GT(answer.size(), 2u);
    EXPECT_TRUE(Knows(u"fox"));
    EXPECT_TRUE(Knows(u"lazy"));
    // The sentence has nine words, but "The" and "the" count as one.
    EXPECT_EQ(KnownWords(), 8u);
}

TEST_F(Conversation, CommandsAreTheWholeLineInAnyCase) {
    LineRecorder recorder;
    StartAndGreet(recorder);
    EXPECT_EQ(recorder.Lines()[0], u"");  // no string table: an empty greeting line
    EXPECT_EQ(Answer(recorder, u"!listwords"), u"  0 known word(s).");
    device::clock::set_manual(TickFor(false));
    Answer(recorder, u"one two three");
    EXPECT_EQ(Answer(recorder, u"!LISTWORDS"), u"  3 known word(s).");
    EXPECT_EQ(Answer(recorder, u"!ListWords"), u"  3 known word(s).");
    for (const char16_t* learned : {u" !listwords", u"!listwords "}) {
        Answer(recorder, learned);
        EXPECT_TRUE(Knows(u"listwords")) << Utf8(learned);
    }
    // The three words of the first line and "listwords". The second line with a stray space
    // teaches the same word again, and the commands themselves add nothing.
    EXPECT_EQ(Answer(recorder, u"!listwords"), u"  4 known word(s).");
}

TEST_F(Conversation, DelebrainSavesAnEmptyBrainAndLearningStartsAfresh) {
    LineRecorder recorder;
    UseStrings({{"train1", "the built in sentence"}});
    StartAndGreet(recorder);
    EXPECT_EQ(KnownWords(), 4u);
    EXPECT_EQ(Answer(recorder, u"!DeleBrain"), u"  Brain deleted.");
    EXPECT_EQ(KnownWords(), 0u);
    // Read while the conversation is still running, so the empty file comes from the command and
    // not from the save at the end.
    const auto file = ReadBytes(dir.path() / "brain.dat");
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 15), "VARN-BRAIN-FILE");
    device::clock::set_manual(TickFor(false));
    Answer(recorder, u"fresh words");
    // The built-in sentence is not learned again within the run; that happens at the next start.
    EXPECT_EQ(KnownWords(), 2u);
    EXPECT_FALSE(Knows(u"sentence"));
}

TEST_F(Conversation, CannedTurnTakesItsTextFromTheTable) {
    std::map<std::string, std::string> entries;
    for (int i = 1; i <= 30; ++i) entries["random" + std::to_string(i)] = "canned number " + std::to_string(i);
    UseStrings(entries);
    LineRecorder recorder;
    StartAndGreet(recorder);
    const DWORD tick = TickFor(true);
    device::clock::set_manual(tick);
    // Works out the key as the worker will, from the same standing tick. A draw of 8, for
    // instance, is canned because 8 % 4 is 0, and gives key 8 % 30 + 1 = 9. A multiple of 4 stays
    // even after % 30, so adding 1 makes the key odd.
    const int key = RandomNumber() % 30 + 1;
    EXPECT_EQ(key % 2, 1);  // both draws see one tick: an even draw, so an odd key
    const std::u16string answer = Answer(recorder, u"tell me something");
    EXPECT_EQ(answer, u"  canned number " + device::utf8_to_utf16(std::to_string(key)));
    EXPECT_TRUE(Knows(u"something"));  // a canned turn still learns the line
}

TEST_F(Conversation, MissingCannedKeyGivesTwoSpacesAlone) {
    LineRecorder recorder;
    StartAndGreet(recorder);
    device::clock::set_manual(TickFor(true));
    // With no text for the key the reply stays empty, yet the turn still appends its line, so the
    // count of lines per turn holds.
    EXPECT_EQ(Answer(recorder, u"anything at all"), u"  ");
}

TEST_F(Conversation, ShortReplyStandsAfterAllAttempts) {
    LineRecorder recorder;
    StartAndGreet(recorder);
    device::clock::set_manual(TickFor(false));
    // The brain knows one word, so each attempt gives the same short reply. When the attempts run
    // out the turn keeps it.
    EXPECT_EQ(Answer(recorder, u"hi"), u"  hi");
    EXPECT_EQ(Answer(recorder, u"123 ?"), u"  hi");  // no words: seeded from a sentence beginning
}

// Each reply attempt draws RandomNumber twice, and each draw reads the clock
// twice; a stepping clock therefore counts the attempts of one turn.
TEST_F(Conversation, GeneratedRepliesTakeUpToFiftyAttemptsUntilOneIsLongEnough) {
    struct Case {
        const char16_t* brain;
        DWORD attempts;
    };
    const Case cases[] = {
        {u"hi", 50},                                                  // every reply is short
        {u"abcdefghijklmnopqrstuvwxyz", 1},  // every reply is long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.brain));
        {
            std::lock_guard<std::mutex> guard(BrainLock);
            Brain.Clear();
            Brain.Assimilate(c.brain);
        }
        // A start at which the stepping clock's first draw asks for a generated reply.
        DWORD start = 5000;
        for (;; ++start) {
            device::clock::set_manual(start);
            device::clock::set_manual_step(1);
            // Takes the place of the reading stored in before further down. Without it the draw
            // tried here would see other ticks than the turn's own draw, and the start found might
            // ask for a canned reply after all.
            GetTickCount();
            const bool canned = RandomNumber() % 4 == 0;
            device::clock::set_manual_step(0);
            if (!canned) break;
        }
        device::clock::set_manual(start);
        device::clock::set_manual_step(1);
        const DWORD before = GetTickCount();
        AnswerLine(c.brain);
        const DWORD after = GetTickCount();
        device::clock::set_manual_step(0);
        // One reading each for before and after, two for the canned-or-not draw.
        EXPECT_EQ(after - before - 1, 2 + 4 * c.attempts);
    }
}

// A line typed while the worker is busy (syncing the journal for the last
// one, say) waits for its own turn: every line shown as the user's is
// answered and learned, in the order typed.
TEST_F(Conversation, LinesHandedOverDuringATurnAreEachAnsweredInOrder) {
    LineRecorder recorder;
    StartAndGreet(recorder);
    device::clock::set_manual(TickFor(false));
    // The worker's first answer (line 2, after the greeting) waits inside its append.
    recorder.HoldAtLine(2);
    HandOverLine(u"first line");
    ASSERT_EQ(recorder.WaitFor(2).size(), 2u);  // the worker is in its turn with "first line"
    HandOverLine(u"second line");
    HandOverLine(u"third line");
    recorder.Release();
    ASSERT_TRUE(WaitForCompletedTurns(3, 20000));
    // Gives a surplus turn 300 ms to show itself: a line answered twice would bring the count to
    // 4.
    EXPECT_FALSE(WaitForCompletedTurns(4, 300));
    EXPECT_TRUE(Knows(u"second"));
    EXPECT_TRUE(Knows(u"third"));
    EXPECT_EQ(recorder.WaitFor(4).size(), 4u);  // the greeting and three answers
}

// The lines that may wait are bounded: beyond them the line is refused as
// while the waiting screen shows, with nothing shown for it, until there is
// room again.
TEST_F(Conversation, AFullQueueRefusesTheLineUntilTheWorkerCatchesUp) {
    LineRecorder recorder;
    StartAndGreet(recorder);
    device::clock::set_manual(TickFor(false));
    recorder.HoldAtLine(2);
    ASSERT_TRUE(HandOverLine(u"first line"));
    ASSERT_EQ(recorder.WaitFor(2).size(), 2u);  // the worker is in its turn with "first line"
    // The worker has already taken "first line" out of the queue, so all 32 places are free and
    // the next line is the first to be refused.
    for (std::size_t i = 0; i < kPendingLines; ++i) EXPECT_TRUE(HandOverLine(u"more"));
    EXPECT_FALSE(HandOverLine(u"overflowing"));
    EXPECT_FALSE(SubmitLine(u"overflowing"));  // no echo: the input box keeps it
    recorder.Release();
    ASSERT_TRUE(WaitForCompletedTurns(1 + kPendingLines, 20000));
    EXPECT_FALSE(WaitForCompletedTurns(2 + kPendingLines, 300));
    EXPECT_FALSE(Knows(u"overflowing"));
    // That is 34 lines: the greeting, the answer to "first line" and 32 more. The refused
    // SubmitLine left no echo, since it looks for room before it appends anything.
    EXPECT_EQ(recorder.WaitFor(2 + kPendingLines).size(), 2 + kPendingLines);  // the greeting and the answers
    EXPECT_TRUE(SubmitLine(u"room again"));
    ASSERT_TRUE(WaitForCompletedTurns(2 + kPendingLines, 20000));
    EXPECT_TRUE(Knows(u"again"));
}

// Lines shown but not yet answered when the chat ends are kept all the same:
// the worker is held in its first line's journal sync until a moment after
// the end has begun, and every sync is slow.
std::atomic<int> heldSyncs{0};
std::atomic<bool> ending{false};
void HoldFirstJournalSync(const char* step, const std::string& path) {
    const std::string journal = ".journal";
    if (std::string(step) != "sync" || path.size() < journal.size() ||
        path.compare(path.size() - journal.size(), journal.size(), journal) != 0)
        return;
    // fetch_add gives the count before this call, so 0 picks out the first sync alone. The raised
    // count also tells the test that the worker is now inside its turn.
    if (heldSyncs.fetch_add(1) == 0)
        while (!ending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(Conversation, LinesStillWaitingAtTheEndAreLearnedIntoTheFinalSave) {
    LineRecorder recorder;
    StartAndGreet(recorder);
    // Both are globals and are set back before the hook goes in. The hook goes in after the start,
    // so syncs made by start-up learning are not taken for the worker's.
    heldSyncs.store(0);
    ending.store(false);
    device::fs::watch_changes(HoldFirstJournalSync);
    ASSERT_TRUE(HandOverLine(u"first line"));
    while (heldSyncs.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(HandOverLine(u"zebras waiting"));
    ASSERT_TRUE(HandOverLine(u"quartz waiting"));
    // Has to come before the stop: StopConversation waits for the worker to end, and the worker is
    // held until this is set. The 100 ms sleep in the hook then lets the stop begin while the
    // first turn is still going on.
    ending.store(true);
    const ConversationEnd end = StopConversation();
    device::fs::watch_changes(nullptr);
    EXPECT_EQ(end.save, SaveOutcome::Saved) << end.reason;
    Cbrain saved;
    ASSERT_EQ(saved.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    for (const char16_t* word : {u"first", u"zebras", u"quartz"})
        EXPECT_NE(saved.FindWord(word), 0xFFFFFFFFu) << Utf8(word);
}

TEST_F(Conversation, InputIsRefusedWhileStartupLearningRuns) {
    LineRecorder recorder;
    EXPECT_TRUE(BusyFlag.load());
    std::unique_lock<std::mutex> holdBrain(BrainLock);  // start-up learning cannot get on
    ASSERT_TRUE(StartConversation());
    EXPECT_FALSE(SubmitLine(u"too early"));
    holdBrain.unlock();
    ASSERT_TRUE(WaitForStartupLearning(20000));
    EXPECT_FALSE(BusyFlag.load());
    EXPECT_FALSE(SubmitLine(u""));
    EXPECT_TRUE(SubmitLine(u"now"));
    ASSERT_TRUE(WaitForCompletedTurns(1, 20000));
    const auto lines = recorder.WaitFor(3);
    // Greeting, echo and answer of "now": the two refused lines left no trace in the chat log.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], u"user: now");
}

TEST_F(Conversation, StartupLearnsOnTopOfTheBrainFileEveryTime) {
    UseStrings({{"train1", "hello there my friend"}, {"random1", "hello there"}, {"random27", "not learned"}});
    {
        Cbrain saved;
        saved.Assimilate(u"hello there");
        ASSERT_EQ(saved.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    }
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        LineRecorder recorder;
        StartAndGreet(recorder);
        ASSERT_EQ(StopConversation().save, SaveOutcome::Saved);
        Cbrain reloaded;
        ASSERT_EQ(reloaded.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
        ASSERT_EQ(reloaded.nodeCount(), 4u);
        // hello->there: once from the file, then twice (train1 and random1) per run.
        EXPECT_EQ(reloaded.nodes[0].linkCounts[0], 1u + 2u * run);
        // Index 0 belongs to "hello", so 0 for this word means that it is unknown. Start-up
        // learning took in random1 but not random27.
        EXPECT_EQ(reloaded.FindWord(u"learned"), 0u);
        // StopConversation leaves the started flag set, so without this the second
        // StartConversation would return true at once and start no threads.
        ResetConversationForTesting();
    }
}

TEST_F(Conversation, QuittingDuringStartupSavesTheCompleteBrain) {
    std::map<std::string, std::string> entries;
    for (int i = 1; i <= 26; ++i) entries["train" + std::to_string(i)] = "word" + std::string(1, char('a' + i - 1));
    UseStrings(entries);
    std::unique_lock<std::mutex> holdBrain(BrainLock);
    ASSERT_TRUE(StartConversation());
    SaveOutcome saved = SaveOutcome::NotThisRun;
    // The stop waits for the learner, and the learner for BrainLock, which this thread holds.
    // Called here directly, it would wait for ever.
    std::thread quitter([&] { saved = StopConversation().save; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "brain.dat"));  // the stop waits for the learning
    holdBrain.unlock();
    quitter.join();
    EXPECT_EQ(saved, SaveOutcome::Saved);
    Cbrain reloaded;
    ASSERT_EQ(reloaded.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    // One word from each of the 26 texts: had the stop cut the learning short, some would be
    // missing.
    EXPECT_EQ(reloaded.nodeCount(), 26u);
}

TEST_F(Conversation, WholeConversationReachesTheTranscriptAndTheBrainFile) {
    UseStrings({{"greet1", "Hello, I am glad you are here!"}, {"greet2", "Hello, I am glad you are here!"},
                {"greet3", "Hello, I am glad you are here!"}, {"greet4", "Hello, I am glad you are here!"},
                {"greet5", "Hello, I am glad you are here!"}, {"greet6", "Hello, I am glad you are here!"},
                {"train1", "I like the sun"}});
    LineRecorder recorder;
    StartAndGreet(recorder);
    device::clock::set_manual(TickFor(false));
    const std::vector<std::u16string> said = {u"Gr\u00FC\u00DF dich, kleiner Freund", u"do you like rain", u"!listwords"};
    for (const auto& line : said) Answer(recorder, line);
    ASSERT_EQ(StopConversation().save, SaveOutcome::Saved);

    const auto lines = recorder.Lines();
    // The greeting, then an echo and an answer for each of the three lines.
    ASSERT_EQ(lines.size(), 7u);
    const std::string fileText = device::testing::read_file(device::host_path(ChatLog.TranscriptPath));
    std::string expected;
    for (const auto& l : lines) expected += Utf8(l) + "\n";
    EXPECT_EQ(fileText, expected);
    EXPECT_EQ(lines[0], u"Hello, I am glad you are here!");
    EXPECT_EQ(lines[1], u"user: " + said[0]);
    EXPECT_EQ(lines[5], u"user: !listwords");
    // Four words from train1, four from the first line, and three from the second, where "like" is
    // already known: 4 + 4 + 3 = 11.
    EXPECT_EQ(lines[6], u"  11 known word(s).");

    Cbrain reloaded;
    ASSERT_EQ(reloaded.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    for (const char16_t* word : {u"i", u"sun", u"gr\u00FC\u00DF", u"freund", u"rain", u"do"})
        EXPECT_EQ(std::u16string(reloaded.nodes[reloaded.FindWord(word)].name), word) << Utf8(word);
    EXPECT_EQ(reloaded.nodeCount(), 11u);
}

// What a crash leaves: the threads end, nothing is saved, the journal stays.
void Crash() { ResetConversationForTesting(); }

TEST_F(Conversation, LinesAnsweredBeforeACrashAreInTheBrainAtTheNextStart) {
    UseStrings({{"train1", "the built in sentence"}});
    {
        // The inner scope ends this recorder before the next one is made. Its destructor clears
        // the observer, and if it ran later it would silence the new recorder.
        LineRecorder recorder;
        StartAndGreet(recorder);
        device::clock::set_manual(TickFor(false));
        Answer(recorder, u"zebras like quartz");
        Answer(recorder, u"!listwords");  // a command is not learned
        Crash();
    }
    // With no brain file written, what the next start knows of the typed lines can come only from
    // the journal.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "brain.dat"));
    LineRecorder recorder;
    StartAndGreet(recorder);
    EXPECT_TRUE(Knows(u"zebras"));
    EXPECT_TRUE(Knows(u"quartz"));
    EXPECT_FALSE(Knows(u"listwords"));
    {
        // Learned twice from the texts (two starts), once from the line: the
        // journal gave back exactly the lost run.
        std::lock_guard<std::mutex> guard(BrainLock);
        // This is the node of "built", despite the variable's name; its one successor is "in".
        const BrainNode& the = Brain.nodes[Brain.FindWord(u"built")];
        ASSERT_EQ(the.successorCount, 1u);
        EXPECT_EQ(the.linkCounts[0], 2u);
    }
    ASSERT_EQ(StopConversation().save, SaveOutcome::Saved);
    // The save starts a fresh journal: nothing is learned twice.
    Cbrain reloaded;
    ASSERT_EQ(reloaded.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    // Replay would add the journal's lines to reloaded, so the count checked next is that of file
    // and journal together.
    EXPECT_EQ(BrainJournal::Replay((dir.path() / "brain.dat").string(), reloaded).lines, 0u);
    EXPECT_EQ(reloaded.nodes[reloaded.FindWord(u"built")].linkCounts[0], 2u);
}

TEST_F(Conversation, RestingConversationIsSavedInTheBackgroundAndTheJournalRestarts) {
    // Set after SetUp, whose reset puts the delay at 3000 ms; the reset in Crash and TearDown puts
    // it back.
    control::SetBackgroundSaveDelay(50);
    LineRecorder recorder;
    StartAndGreet(recorder);
    device::clock::set_manual(TickFor(false));
    const unsigned before = control::BackgroundSaves();
    Answer(recorder, u"remembered without an exit");
    // Polls for up to 400 * 10 ms = 4 s and stops at the first new save.
    for (int i = 0; i < 400 && control::BackgroundSaves() <= before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(control::BackgroundSaves(), before);
    // Ends the run without a final save, so that the file read below must be the background
    // saver's work.
    Crash();
    Cbrain reloaded;
    ASSERT_EQ(reloaded.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    // "remembered" is the first word of this brain, so "exit", when known, has an index other than
    // 0.
    EXPECT_NE(reloaded.FindWord(u"exit"), 0u);
    const auto journal = BrainJournal::Read((dir.path() / "brain.dat").string(), reloaded.FileIdentity());
    // The journal has to belong to the file just saved and be empty: one that did not apply would
    // say nothing about a restart.
    EXPECT_TRUE(journal.applies);
    EXPECT_EQ(journal.lines, 0u);
}

TEST_F(Conversation, DelebrainEmptiesTheBrainFileAndTheJournal) {
    UseStrings({{"train1", "the built in sentence"}});
    {
        LineRecorder recorder;
        StartAndGreet(recorder);
        device::clock::set_manual(TickFor(false));
        Answer(recorder, u"forgotten soon");
        EXPECT_EQ(Answer(recorder, u"!delebrain"), u"  Brain deleted.");
        Answer(recorder, u"kept after");
        Crash();
    }
    LineRecorder recorder;
    StartAndGreet(recorder);
    // Records from before the command, had they stayed in the journal, would bring this word back
    // at the second start.
    EXPECT_FALSE(Knows(u"forgotten"));
    EXPECT_TRUE(Knows(u"kept"));
    EXPECT_EQ(KnownWords(), 6u);  // "kept after" and the four words of the texts, learned again
}

TEST_F(Conversation, UnreadableBrainIsToldOnceAndNeverSavedOver) {
    // A directory of that name cannot be read as a file by any user, whereas root could still read
    // a file whose permissions were taken away.
    std::filesystem::create_directory(dir.path() / "brain.dat");
    LineRecorder recorder;
    StartAndGreet(recorder);
    const std::string notice = TakeBrainNotice();
    EXPECT_NE(notice.find((dir.path() / "brain.dat").string()), std::string::npos) << notice;
    EXPECT_NE(notice.find("Is a directory"), std::string::npos) << notice;
    EXPECT_NE(notice.find("will not be saved"), std::string::npos) << notice;
    EXPECT_EQ(TakeBrainNotice(), "");
    device::clock::set_manual(TickFor(false));
    Answer(recorder, u"not kept");
    // The command still empties the brain in memory and answers as usual; the checks below show
    // that nothing was written for it.
    EXPECT_EQ(Answer(recorder, u"!delebrain"), u"  Brain deleted.");
    const ConversationEnd end = StopConversation();
    EXPECT_EQ(end.save, SaveOutcome::NotThisRun);
    EXPECT_NE(end.reason.find("Is a directory"), std::string::npos) << end.reason;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "brain.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "brain.dat.journal"));
}

TEST_F(Conversation, SalvageIsToldWithTheWordsRecoveredAndTheCopysName) {
    {
        Cbrain saved;
        for (int i = 0; i < 1100; ++i) {
            std::u16string word = u"w";
            // Spells i in base 26 with the lowest digit first, so each i gives a different word: 0
            // gives "w", 1 gives "wb", 26 gives "wab".
            for (int n = i; n > 0; n /= 26) word += static_cast<char16_t>(u'a' + n % 26);
            saved.Assimilate(word.c_str());
        }
        ASSERT_EQ(saved.SaveBrainToFile(dir.device("brain.dat").c_str()), 1);
    }
    auto bytes = ReadBytes(dir.path() / "brain.dat");
    // Three bytes are missing at the end, which spoils one word: 1099 of the 1100 are recovered.
    bytes.resize(bytes.size() - 3);
    brain_test::WriteBytes(dir.path() / "brain.dat", bytes);
    LineRecorder recorder;
    StartAndGreet(recorder);
    EXPECT_EQ(TakeBrainNotice(), "The brain file was damaged: 1 099 of its words were recovered; the original is kept as " +
                                     (dir.path() / "brain.dat.damaged").string() + ".");
    EXPECT_EQ(StopConversation().save, SaveOutcome::Saved);
    EXPECT_EQ(ReadBytes(dir.path() / "brain.dat.damaged"), bytes);
}

TEST_F(Conversation, FailedSaveGivesItsReason) {
    // The link points into a folder that does not exist. The start finds no brain and goes on,
    // with saving allowed, but the save at the end cannot create the file, and its reason names
    // the link's target.
    std::filesystem::create_symlink("no-such-folder/brain.dat", dir.path() / "brain.dat");
    LineRecorder recorder;
    StartAndGreet(recorder);
    const ConversationEnd end = StopConversation();
    EXPECT_EQ(end.save, SaveOutcome::Failed);
    EXPECT_NE(end.reason.find((dir.path() / "no-such-folder" / "brain.dat").string()), std::string::npos) << end.reason;
    EXPECT_NE(end.reason.find("No such file or directory"), std::string::npos) << end.reason;
}

// A front end that answers lines on its own thread (a chat-room bot) gets
// the worker's answers, a line it is answered for is in the journal before
// the answer comes back, and a reply alone learns nothing.
TEST_F(Conversation, AChatAnswersOnTheCallersThreadAndKeepsWhatItLearns) {
    Chat chat("varn-test");
    // Claimed before the start, because StartConversation opens the brain file itself when no
    // front end has claimed it.
    ASSERT_EQ(chat.Claim(), std::nullopt);
    LineRecorder recorder;
    StartAndGreet(recorder);
    const DWORD before = chat.WordCount();
    device::clock::set_manual(TickFor(false));
    chat.ReplyTo(u"zebras like quartz");
    EXPECT_FALSE(Knows(u"zebras"));
    EXPECT_EQ(chat.WordCount(), before);
    EXPECT_FALSE(chat.Answer(u"zebras like quartz").empty());
    EXPECT_TRUE(Knows(u"zebras"));
    EXPECT_EQ(chat.WordCount(), before + 3);
    {
        Cbrain onDisk;
        // The result is left unchecked, since brain.dat need not exist before the first save.
        onDisk.LoadBrainFromFile(dir.device("brain.dat").c_str());
        const auto journal = BrainJournal::Read((dir.path() / "brain.dat").string(), onDisk.FileIdentity());
        EXPECT_TRUE(journal.applies);
        EXPECT_GT(journal.lines, 0u);
    }
    // Answer returns the bare reply; the two leading spaces belong to the chat log's line.
    EXPECT_EQ(chat.Answer(u"!LISTWORDS"), device::utf8_to_utf16(std::to_string(before + 3) + " known word(s)."));
    chat.Erase();
    EXPECT_EQ(chat.WordCount(), 0u);
    EXPECT_FALSE(chat.Stop().failed);
    Cbrain saved;
    ASSERT_EQ(saved.LoadBrainFromFile(dir.device("brain.dat").c_str()), 1);
    EXPECT_EQ(saved.nodeCount(), 0u);
}

TEST(ConversationNotices, CountsAreGroupedByThousands) {
    // 999 and 1000 lie on either side of the first space, and 1234567 needs two.
    const std::vector<std::pair<unsigned long long, std::string>> cases = {
        {0, "0"}, {999, "999"}, {1000, "1 000"}, {4415, "4 415"}, {1234567, "1 234 567"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(control::GroupedNumber(n), text);
}

}  // namespace
