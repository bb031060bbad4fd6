// The text form of a brain that `varn-brain dump` writes and `varn-brain
// import` reads: JSON lines. The first line is the file's header, every
// further line one word, in index order:
//
//   {"tag":"VARN-BRAIN-FILE","reserved":0,"version":65792,"words":2}
//   {"index":0,"word":"hello","begins":true,"ends":false,"successors":[[1,3]]}
//   {"index":1,"word":"world","begins":false,"ends":true,"successors":[]}
//
// "successors" lists [word index, link count] pairs in the brain's order.
// Words are UTF-8; a name unit that UTF-8 cannot carry (a lone surrogate) is
// written as a \u escape, so every brain comes back unit for unit. The
// reader takes any JSON layout of the same values (spacing, key order,
// escapes), so a dump edited with other tools still reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/brain.h"
#include "engine/brain_edit.h"

namespace brain_dump {

std::string HeaderLine(const Cbrain& brain);
std::string NodeLine(const Cbrain& brain, DWORD k);

// `name` as a JSON string literal, quotes included.
std::string JsonName(std::u16string_view name);

struct Header {
    std::u16string tag;
    BYTE reserved = 0;
    DWORD version = 0;
    DWORD words = 0;
};

// Reads a whole dump, line by line. On the first malformed line, returns
// false with `line` its number (from 1) and `reason` what is wrong. A brain
// that learning never makes is malformed too: a word with a space or a
// control character, a word named twice, a successor listed twice by one
// word, a link count of 0.
class Reader {
public:
    // The longest next line the dump can need, in bytes: a header is short;
    // a word's line holds a word of up to kLongestWord characters and no
    // more successors than the header has words (each a pair of two numbers
    // with room for spacing). A longer line is refused unread
    // (RefuseLongLine), so that memory stays in proportion to the brain.
    std::uint64_t LongestLine() const;
    static constexpr std::uint64_t kLongestWord = 1u << 16;
    // The next line is longer than LongestLine(): false, with its number and
    // the reason.
    bool RefuseLongLine();

    bool ReadLine(std::string_view text);
    // After the last line: false when words are missing.
    bool Finish();

    const Header& header() const { return header_; }
    const std::vector<BrainEditor::NodeRecord>& records() const { return records_; }
    std::uint64_t line() const { return line_; }
    const std::string& reason() const { return reason_; }

private:
    bool fail(std::string reason);
    bool readHeader(std::string_view text);
    bool readNode(std::string_view text);

    Header header_;
    bool haveHeader_ = false;
    std::vector<BrainEditor::NodeRecord> records_;
    // The records by name, to find a word named twice.
    struct NameHash {
        const std::vector<BrainEditor::NodeRecord>* records;
        std::size_t operator()(std::size_t k) const { return std::hash<std::u16string>()((*records)[k].name); }
    };
    struct SameName {
        const std::vector<BrainEditor::NodeRecord>* records;
        bool operator()(std::size_t a, std::size_t b) const { return (*records)[a].name == (*records)[b].name; }
    };
    std::unordered_set<std::size_t, NameHash, SameName> names_{0, NameHash{&records_}, SameName{&records_}};
    std::uint64_t line_ = 0;
    std::string reason_;
};

}  // namespace brain_dump
