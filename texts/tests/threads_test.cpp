// The texts' calls from several threads at once, as the UI thread, the chat
// worker and the start-up loader make them.
#include "device/core/crt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "device/core/files.h"
#include "device/core/tests/scoped_env.h"
#include "device/core/utf.h"
#include "texts/chat_log.h"
#include "texts/program_paths.h"
#include "texts/string_table.h"

namespace {

using device::testing::ScopedEnv;
using device::testing::TempFolder;

// The latches wait for exactly this many arrivals, so each test must start as many threads or
// hang. The key and value arrays below have three entries written out and must grow with it.
constexpr int kThreads = 3;

TEST(TextsThreads, EachThreadKeepsItsOwnMadePath) {
    std::latch all_made(kThreads);
    std::vector<std::u16string> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it; the rest is captured by reference and outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            const std::u16string name = u"file" + device::utf8_to_utf16(std::to_string(t)) + u".dat";
            // The pointer leads to storage MakePath keeps. Were that shared between threads, the
            // reads after the latch would all see the last path made.
            const char16_t* path = MakePath(u"\\prog\\", u"", name.c_str());
            // Every thread has made its path before any reads its own back.
            all_made.arrive_and_wait();
            // Each thread writes only its own element, so seen needs no lock.
            seen[t] = path;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        // The folder already ends in a backslash and another comes before the name, so thread 0
        // expects two in a row ahead of file0.dat.
        EXPECT_EQ(seen[t], u"\\prog\\\\file" + device::utf8_to_utf16(std::to_string(t)) + u".dat");
    }
}

TEST(TextsThreads, EachThreadKeepsItsOwnLookup) {
    StringTableData table;
    ASSERT_EQ(ReadTextFile(table, device::device_path(VARN_TESTDATA "/lookup.xml").c_str()), 1);
    const char16_t* keys[kThreads] = {u"train1", u"train10", u"twice"};
    const std::u16string expected[kThreads] = {u"one", u"ten", u"first wins"};
    std::latch all_looked_up(kThreads);
    std::vector<std::u16string> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const char16_t* value = GetString(table, keys[t], 255);
            all_looked_up.arrive_and_wait();
            seen[t] = value;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], expected[t]);
    }
    // Only after the joins, since the threads look up in this table.
    FreeStrings(table);
}

TEST(TextsThreads, ThreeWritersLoseNoLineAndKeepOneOrder) {
    constexpr int kLinesEach = 10000;
    TempFolder home;
    ScopedEnv env;
    // The home folder has to be in place before MakeTranscriptPath, so that the transcript lands
    // in the temporary folder.
    device::testing::use_home(env, home);
    ResetChatLogForTesting();
    MakeTranscriptPath();
    SetVisibleLines(50);
    std::vector<std::u16string> observed;
    // push_back here takes no lock: the test relies on AppendLine calling the observer for one
    // line at a time.
    SetChatLogObserver([&](const char16_t* line) { observed.emplace_back(line); });

    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int n = 0; n < kLinesEach; ++n) {
                const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(n);
                AppendLine(device::utf8_to_utf16(text).c_str());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The observer refers to a local vector, so it is taken off before that vector goes.
    SetChatLogObserver({});

    std::ifstream in(device::host_path(ChatLog.TranscriptPath));
    std::vector<std::string> file_lines;
    for (std::string text; std::getline(in, text);) {
        file_lines.push_back(text);
    }
    ASSERT_EQ(file_lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
    // 30000 lines with 50 visible leave 29950 scrolled out.
    EXPECT_EQ(ChatLog.ScrollCount + ChatLog.LineCount, kThreads * kLinesEach);
    ASSERT_EQ(ChatLog.LineCount, 50);

    // Whole lines only, each thread's in its own order, none missing.
    std::map<int, int> next_of_thread;
    for (const std::string& text : file_lines) {
        int t = -1, n = -1;
        char tail = 0;
        // The %c must stay unmatched: a result of 2 means nothing follows the number, while two
        // lines run together would give 3.
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d%c", &t, &n, &tail), 2) << text;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(n, next_of_thread[t]) << text;
        ++next_of_thread[t];
    }

    // The file's order is the order the buffer took them in.
    ASSERT_EQ(observed.size(), file_lines.size());
    for (std::size_t i = 0; i < file_lines.size(); ++i) {
        ASSERT_EQ(device::utf16_to_utf8(observed[i]), file_lines[i]) << i;
    }
    for (int slot = 0; slot < 50; ++slot) {
        // Slot 0 is the oldest visible line, entry 29950 of the file, and slot 49 is the last,
        // entry 29999.
        EXPECT_EQ(device::utf16_to_utf8(ChatLog.Lines[slot]), file_lines[file_lines.size() - 50 + slot]);
    }
    ResetChatLogForTesting();
}

}  // namespace
