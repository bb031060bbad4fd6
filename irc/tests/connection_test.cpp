/*
 * Feeds LineSplitter reads that end in awkward places and checks which lines come out. Text
 * without a line feed waits in the splitter for the next Feed, so one splitter serves all the
 * reads of a case.
 */
#include <gtest/gtest.h>

#include "irc/connection.h"

namespace irc {
namespace {

TEST(IrcLineSplitter, CutsAtLineFeedsWhereverTheReadsEnd) {
    struct Case { std::vector<std::string> reads; std::vector<std::string> lines; };
    const Case cases[] = {
        {{"PING :a\r\n"}, {"PING :a"}},
        {{"PI", "NG :a\r", "\nPING :b\n"}, {"PING :a", "PING :b"}},
        {{"one\r\ntwo\r\nthree"}, {"one", "two"}},
        {{"\r\n\n"}, {"", ""}},
        {{"a\rb\r\n"}, {"a\rb"}},  // a lone CR stays for the parser to refuse
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reads[0]);
        LineSplitter splitter;
        std::vector<std::string> lines;
        for (const auto& r : c.reads) splitter.Feed(r, lines);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(IrcLineSplitter, AnEndlessLineIsKeptOnlyUpToItsLimit) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 1000; ++i) splitter.Feed(chunk, lines);  // 4 MB without a line feed
    EXPECT_TRUE(lines.empty());
    // The line feed ends the overlong line, which comes out cut to kKept bytes; the line behind it
    // must arrive whole.
    splitter.Feed("\r\nPING :next\r\n", lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), LineSplitter::kKept);
    EXPECT_EQ(lines[1], "PING :next");
}

}  // namespace
}  // namespace irc
