// Feeds arbitrary text to the reader of varn-brain's dump lines. Whatever it
// accepts must build a brain that keeps every invariant, and that brain's
// own dump must read back as the same brain.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/brain.h"
#include "engine/brain_edit.h"
#include "engine/tests/brain_fixtures.h"
#include "tools/brain_dump.h"

namespace {

// Hands the text to the reader line by line, without the line feeds, and stops at the first line
// it refuses. "a\nb" and "a\nb\n" both give the lines a and b; empty text goes straight to Finish.
bool ReadAll(std::string_view text, brain_dump::Reader& reader) {
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        if (!reader.ReadLine(text.substr(0, feed))) return false;
        // A last line without a line feed is read too: find gives npos, substr takes the rest, and
        // the text becomes empty.
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    }
    return reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brain_dump::Reader reader;
    if (!ReadAll(std::string_view(reinterpret_cast<const char*>(data), size), reader)) {
        // Refusing is fine, but only with a reason and a line number, which counts from 1.
        if (reader.reason().empty() || reader.line() == 0) std::abort();
        return 0;
    }
    Cbrain brain;
    // Whatever the reader accepts, Build must accept as well.
    if (!BrainEditor::Build(brain, reader.header().reserved, reader.records())) std::abort();
    const std::string broken = brain_test::BrokenInvariant(brain, brain_test::Made::FromAnyFile);
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    std::string dump = brain_dump::HeaderLine(brain);
    for (DWORD k = 0; k < brain.nodeCount(); ++k) dump += brain_dump::NodeLine(brain, k);
    brain_dump::Reader again;
    if (!ReadAll(dump, again)) {
        std::fprintf(stderr, "own dump refused at line %llu: %s\n", static_cast<unsigned long long>(again.line()),
                     again.reason().c_str());
        std::abort();
    }
    Cbrain copy;
    if (!BrainEditor::Build(copy, again.header().reserved, again.records())) std::abort();
    // The reserved byte is compared apart from the description of the words.
    if (brain_test::Describe(copy) != brain_test::Describe(brain) || copy.header.reserved != brain.header.reserved)
        std::abort();
    return 0;
}
