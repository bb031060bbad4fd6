#include "tools/brain_dump.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "tools/json_line.h"

namespace brain_dump {

using namespace json_line;

std::string JsonName(std::u16string_view name) {
    std::string out = "\"";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (name[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendEscape(out, c);  // a lone surrogate: no UTF-8 for it
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out + "\"";
}

std::string HeaderLine(const Cbrain& brain) {
    std::u16string tag;
    for (char c : brain.header.tag) tag += static_cast<char16_t>(static_cast<unsigned char>(c));
    return "{\"tag\":" + JsonName(tag) + ",\"reserved\":" + std::to_string(brain.header.reserved) +
           ",\"version\":" + std::to_string(brain.header.version) + ",\"words\":" + std::to_string(brain.nodeCount()) +
           "}\n";
}

std::string NodeLine(const Cbrain& brain, DWORD k) {
    const BrainNode& node = brain.nodes[k];
    std::string out = "{\"index\":" + std::to_string(k) + ",\"word\":" +
                      JsonName(std::u16string_view(node.name, node.nameLength - 1)) +
                      ",\"begins\":" + (node.beginsSentence ? "true" : "false") +
                      ",\"ends\":" + (node.endsSentence ? "true" : "false") + ",\"successors\":[";
    for (DWORD j = 0; j < node.successorCount; ++j) {
        out += j ? ",[" : "[";
        out += std::to_string(node.successors[j]) + "," + std::to_string(node.linkCounts[j]) + "]";
    }
    return out + "]}\n";
}

bool Reader::fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
}

bool Reader::ReadLine(std::string_view text) {
    ++line_;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) return haveHeader_ || fail("empty line where the header should be");
    return haveHeader_ ? readNode(text) : readHeader(text);
}

bool Reader::readHeader(std::string_view text) {
    Value value;
    Parser parser(text);
    if (!parser.parseDocument(value)) return fail(parser.problem());
    const Members members(value, {u"tag", u"reserved", u"version", u"words"});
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
    Parser parser(text);
    if (!parser.parseDocument(value)) return fail(parser.problem());
    const Members members(value, {u"index", u"word", u"begins", u"ends", u"successors"});
    if (std::string problem = members.check(); !problem.empty()) return fail(problem);

    const std::uint64_t expected = records_.size();
    const auto index = WholeNumber(*members.get(u"index"), 0xFFFFFFFFu);
    if (!index || *index != expected)
        return fail("\"index\" is not " + std::to_string(expected) + ", the word's place in the dump");
    const Value& word = *members.get(u"word");
    if (word.kind != Value::Kind::String) return fail("\"word\" is not a string");
    if (word.string.empty()) return fail("\"word\" is empty");
    if (word.string.find(u'\0') != std::u16string::npos) return fail("\"word\" holds the character U+0000");
    if (word.string.size() >= 0xFFFFFFFFu) return fail("\"word\" is too long");
    const Value& begins = *members.get(u"begins");
    const Value& ends = *members.get(u"ends");
    if (begins.kind != Value::Kind::Bool) return fail("\"begins\" is not true or false");
    if (ends.kind != Value::Kind::Bool) return fail("\"ends\" is not true or false");
    const Value& successors = *members.get(u"successors");
    if (successors.kind != Value::Kind::Array) return fail("\"successors\" is not a list");

    BrainEditor::NodeRecord record;
    record.name = word.string;
    record.beginsSentence = begins.boolean ? 1 : 0;
    record.endsSentence = ends.boolean ? 1 : 0;
    record.successors.reserve(successors.items.size());
    for (std::size_t j = 0; j < successors.items.size(); ++j) {
        const Value& pair = successors.items[j];
        const std::string which = "successor " + std::to_string(j + 1) + ": ";
        if (pair.kind != Value::Kind::Array || pair.items.size() != 2)
            return fail(which + "not a pair [word index, link count]");
        const auto to = WholeNumber(pair.items[0], 0xFFFFFFFFu);
        if (!to) return fail(which + "the word index is not a whole number");
        if (*to >= header_.words)
            return fail(which + "word " + std::to_string(*to) + " past the header's " + std::to_string(header_.words) +
                        " words");
        const auto count = WholeNumber(pair.items[1], 0xFFFFFFFFu);
        if (!count) return fail(which + "the link count is not a whole number from 0 to 4294967295");
        record.successors.emplace_back(static_cast<DWORD>(*to), static_cast<DWORD>(*count));
    }
    records_.push_back(std::move(record));
    return true;
}

bool Reader::Finish() {
    ++line_;
    if (!haveHeader_) return fail("no header line (the input is empty)");
    if (records_.size() != header_.words)
        return fail("the input ends after " + std::to_string(records_.size()) + " of the header's " +
                    std::to_string(header_.words) + " words");
    return true;
}

}  // namespace brain_dump
