/*
 * Writes a brain as JSON lines and reads such lines back into checked records. Writing keeps no
 * state: HeaderLine and NodeLine each build one line, with JsonName escaping the text. Reading
 * depends on haveHeader_: ReadLine sends lines to readHeader until one is accepted, then to
 * readNode, which appends to records_, and LongestLine and RefuseLongLine follow the same switch.
 * Finish belongs after the last line and compares the records with the header's count. Refusals go
 * through fail, which keeps the reason beside the line number already counted.
 */
#include "tools/brain_dump.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "engine/brain_report.h"
#include "tools/json_line.h"

namespace brain_dump {

using namespace json_line;

std::string JsonName(std::u16string_view name) {
    std::string out = "\"";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // Whole pairs are tested first, so a surrogate that reaches the next branch has no
        // partner, such as a high one at the end of the name.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            // Each half gives ten bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra ++i then skips the low half.
            AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (name[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendEscape(out, c);  // a lone surrogate: no UTF-8 for it
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {  // control characters, C1 ones too
            AppendEscape(out, c);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out + "\"";
}

std::string HeaderLine(const Cbrain& brain) {
    std::u16string tag;
    // Going through unsigned char keeps byte 0xE9 as U+00E9. Where char is signed, a direct cast
    // would give 0xFFE9, which readHeader refuses as more than one byte.
    for (char c : brain.header.tag) tag += static_cast<char16_t>(static_cast<unsigned char>(c));
    return "{\"tag\":" + JsonName(tag) + ",\"reserved\":" + std::to_string(brain.header.reserved) +
           ",\"version\":" + std::to_string(brain.header.version) + ",\"words\":" + std::to_string(brain.nodeCount()) +
           "}\n";
}

std::string NodeLine(const Cbrain& brain, DWORD k) {
    const BrainNode& node = brain.nodes[k];
    // The last of the nameLength units is not part of the word. nameLength must be at least 1, as
    // 0 would wrap round to a huge view.
    std::string out = "{\"index\":" + std::to_string(k) + ",\"word\":" +
                      JsonName(std::u16string_view(node.name, node.nameLength - 1)) +
                      ",\"begins\":" + (node.beginsSentence ? "true" : "false") +
                      ",\"ends\":" + (node.endsSentence ? "true" : "false") + ",\"successors\":[";
    // successors and linkCounts run in parallel: entry j of both makes one pair.
    for (DWORD j = 0; j < node.successorCount; ++j) {
        out += j ? ",[" : "[";
        out += std::to_string(node.successors[j]) + "," + std::to_string(node.linkCounts[j]) + "]";
    }
    return out + "]}\n";
}

// The result is always false, so a caller can store the reason and leave in one return statement.
bool Reader::fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
}

namespace {

// A header's line, with any spacing.
constexpr std::uint64_t kHeaderLineBytes = 1u << 12;
// A word's line without its successors: the keys, the flags, spacing, and a
// word of Reader::kLongestWord characters, each written as an escape.
constexpr std::uint64_t kWordLineBytes = (1u << 12) + 6 * Reader::kLongestWord;
// One successor: "[4294967294,4294967295]," is 24 bytes; the rest is room
// for spacing.
constexpr std::uint64_t kSuccessorBytes = 64;

}  // namespace

std::uint64_t Reader::LongestLine() const {
    // A word lists another at most once, so the header's count bounds its successors. For 2 words
    // the limit is 4096 + 6 * 65536 + 2 * 64 = 397440 bytes. The sum is 64-bit, so the largest
    // count does not overflow it.
    return haveHeader_ ? kWordLineBytes + kSuccessorBytes * header_.words : kHeaderLineBytes;
}

bool Reader::RefuseLongLine() {
    // The refused line counts too, so that line() names it and not the one before.
    ++line_;
    if (!haveHeader_) return fail("longer than a header can be (" + std::to_string(LongestLine()) + " bytes)");
    // Once all words are in, a further line is reported as surplus, whatever its length.
    if (records_.size() >= header_.words) return fail("more words than the header's " + std::to_string(header_.words));
    return fail("longer than a word's line of a brain of " + std::to_string(header_.words) + " words can be (" +
                std::to_string(LongestLine()) + " bytes)");
}

bool Reader::ReadLine(std::string_view text) {
    ++line_;
    // Lines ending in CR LF arrive with the CR still on them.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // After the header a blank line is skipped but still counted; before it, it is an error.
    if (text.find_first_not_of(" \t") == std::string_view::npos) return haveHeader_ || fail("empty line where the header should be");
    return haveHeader_ ? readNode(text) : readHeader(text);
}

bool Reader::readHeader(std::string_view text) {
    Value value;
    Parser parser(text);
    if (!parser.parseDocument(value)) return fail(parser.problem());
    const Members members(value, {u"tag", u"reserved", u"version", u"words"});
    // Looked at before the general check, so that a dump that lost its first line gets this
    // message and not one about header keys.
    if (value.kind == Value::Kind::Object && members.get(u"index"))
        return fail("a word where the header should be (a dump starts with {\"tag\":...})");
    if (std::string problem = members.check(); !problem.empty()) return fail("header: " + problem);
    const Value& tag = *members.get(u"tag");
    bool tagSound = tag.kind == Value::Kind::String && tag.string.size() == 15;
    for (char16_t c : tag.string) tagSound = tagSound && c <= 0xFF;
    if (!tagSound) return fail("header: \"tag\" is not 15 characters of one byte each");
    const auto reserved = WholeNumber(*members.get(u"reserved"), 255);
    if (!reserved) return fail("header: \"reserved\" is not a whole number from 0 to 255");
    const auto version = WholeNumber(*members.get(u"version"), 0xFFFFFFFFu);
    if (!version) return fail("header: \"version\" is not a whole number from 0 to 4294967295");
    const auto words = WholeNumber(*members.get(u"words"), 0xFFFFFFFEu);
    if (!words) return fail("header: \"words\" is not a whole number from 0 to 4294967294");
    // header_ is filled only after every check has passed, so a refused header leaves it and
    // haveHeader_ as they were.
    header_.tag = tag.string;
    header_.reserved = static_cast<BYTE>(*reserved);
    header_.version = static_cast<DWORD>(*version);
    header_.words = static_cast<DWORD>(*words);
    haveHeader_ = true;
    return true;
}

bool Reader::readNode(std::string_view text) {
    if (records_.size() >= header_.words)
        return fail("more words than the header's " + std::to_string(header_.words));
    Value value;
    Parser parser(text, u"successors");
    if (!parser.parseDocument(value)) return fail(parser.problem());
    const Members members(value, {u"index", u"word", u"begins", u"ends", u"successors"});
    if (std::string problem = members.check(); !problem.empty()) return fail(problem);

    // A word's index is its position, so lines cannot be swapped or left out: the third word must
    // say 2.
    const std::uint64_t expected = records_.size();
    const auto index = WholeNumber(*members.get(u"index"), 0xFFFFFFFFu);
    if (!index || *index != expected)
        return fail("\"index\" is not " + std::to_string(expected) + ", the word's place in the dump");
    const Value& word = *members.get(u"word");
    if (word.kind != Value::Kind::String) return fail("\"word\" is not a string");
    if (word.string.empty()) return fail("\"word\" is empty");
    if (std::string problem = UnlearnedWordProblem(word.string); !problem.empty())
        return fail("\"word\" " + problem);
    if (word.string.size() >= 0xFFFFFFFFu) return fail("\"word\" is too long");
    const Value& begins = *members.get(u"begins");
    const Value& ends = *members.get(u"ends");
    if (begins.kind != Value::Kind::Bool) return fail("\"begins\" is not true or false");
    if (ends.kind != Value::Kind::Bool) return fail("\"ends\" is not true or false");
    // The list's pairs are moved into the record, not copied.
    Value& successors = value.values[static_cast<std::size_t>(members.get(u"successors") - value.values.data())];
    if (successors.kind != Value::Kind::Pairs) return fail("\"successors\" is not a list");

    BrainEditor::NodeRecord record;
    // Copied, because the message about a word named twice still needs word.string at the end.
    record.name = word.string;
    record.beginsSentence = begins.boolean ? 1 : 0;
    record.endsSentence = ends.boolean ? 1 : 0;
    const std::vector<std::pair<DWORD, DWORD>>& pairs = successors.pairs;
    const auto which = [](std::size_t j) { return "successor " + std::to_string(j + 1) + ": "; };
    const auto past = [&](std::size_t j, DWORD to) {
        return fail(which(j) + "word " + std::to_string(to) + " past the header's " + std::to_string(header_.words) +
                    " words");
    };
    // The sound pairs come before the item that stopped the list, so checking them first reports
    // the earliest fault.
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        if (pairs[j].first >= header_.words) return past(j, pairs[j].first);
        if (pairs[j].second == 0) return fail(which(j) + "the link count is 0 (a link is learned at least once)");
    }
    if (!successors.pairsProblem.empty()) {
        const std::size_t j = pairs.size();  // the first item that is no sound pair
        // An item can be unsound and still have a readable word index; one out of range is
        // reported ahead of the item's other problem.
        if (successors.problemIndex && *successors.problemIndex >= header_.words) return past(j, *successors.problemIndex);
        return fail(which(j) + successors.pairsProblem);
    }
    // `pairs` refers to the list emptied here, so from now on only record.successors may be read.
    record.successors = std::move(successors.pairs);
    // A word follows another once in its list, however often it was learned.
    std::vector<std::pair<DWORD, DWORD>> order(record.successors.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = {record.successors[j].first, static_cast<DWORD>(j)};
    // Sorting by word, then position, puts repeats side by side. Words 5, 7, 5, 7 become (5,0)
    // (5,2) (7,1) (7,3); the later positions are 2 and 3, and the smaller makes the message
    // "successor 3: word 5 is listed twice".
    std::sort(order.begin(), order.end());
    std::size_t twice = order.size();
    for (std::size_t j = 1; j < order.size(); ++j)
        if (order[j].first == order[j - 1].first) twice = std::min<std::size_t>(twice, order[j].second);
    if (twice < order.size())
        return fail("successor " + std::to_string(twice + 1) + ": word " + std::to_string(record.successors[twice].first) +
                    " is listed twice");
    // The record goes in before its name is checked, because names_ holds only indexes and hashes
    // the name found in records_.
    records_.push_back(std::move(record));
    if (const auto [at, fresh] = names_.insert(records_.size() - 1); !fresh) {
        // A failed insert added no index, so removing the record leaves both containers in step.
        records_.pop_back();
        return fail("\"word\" " + JsonName(word.string) + " is word " + std::to_string(*at) + " already");
    }
    return true;
}

// No ReadLine may follow: names_ is emptied here, and later words would not be compared with the
// earlier ones.
bool Reader::Finish() {
    ++line_;
    // Only the reading needs to find names; the brain to be built does not.
    decltype(names_)(0, NameHash{&records_}, SameName{&records_}).swap(names_);
    if (!haveHeader_) return fail("no header line (the input is empty)");
    // Only too few words can be found here, since readNode refuses a surplus one.
    if (records_.size() != header_.words)
        return fail("the input ends after " + std::to_string(records_.size()) + " of the header's " +
                    std::to_string(header_.words) + " words");
    return true;
}

}  // namespace brain_dump
