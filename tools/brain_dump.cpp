#include "tools/brain_dump.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "engine/brain_report.h"

namespace brain_dump {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendEscape(std::string& out, unsigned unit) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
    out += escaped;
}

// The whole numbers a dump holds, from their text: 0 .. `largest`.
std::optional<std::uint64_t> WholeNumberText(std::string_view number, std::uint64_t largest) {
    if (number.empty() || number.size() > 12) return std::nullopt;
    if (number.size() > 1 && number[0] == '0') return std::nullopt;
    std::uint64_t n = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > largest) return std::nullopt;
    return n;
}

// A JSON value as the dump needs it: numbers are kept as their text.
struct Value {
    // Pairs: a list of [word index, link count] pairs, kept as the numbers
    // alone (a value per number would take some 70 bytes for each byte of
    // a long list).
    enum class Kind { Null, Bool, Number, String, Array, Object, Pairs } kind = Kind::Null;
    bool boolean = false;
    std::string number;
    std::u16string string;
    std::vector<Value> items;
    // An object's members: keys[i] names values[i] (a vector of pairs would
    // need Value complete here).
    std::vector<std::u16string> keys;
    std::vector<Value> values;
    // Pairs: the sound ones up to the first item that is no such pair, and
    // what is wrong with that one (its word index, when that is sound).
    std::vector<std::pair<DWORD, DWORD>> pairs;
    std::string pairsProblem;
    std::optional<DWORD> problemIndex;
};

class Parser {
public:
    // `pairsKey`: the top object's member whose value is read as Pairs when
    // it is a list.
    explicit Parser(std::string_view text, const char16_t* pairsKey = nullptr) : text_(text), pairsKey_(pairsKey) {}

    bool parseDocument(Value& value) {
        if (!parseValue(&value, 0)) return false;
        skipSpace();
        if (at_ != text_.size()) return error("text after the end of the object");
        return true;
    }
    const std::string& problem() const { return problem_; }

private:
    static constexpr int kMaxDepth = 8;

    static Value::Kind KindAt(char c) {
        switch (c) {
            case '{': return Value::Kind::Object;
            case '[': return Value::Kind::Array;
            case '"': return Value::Kind::String;
            case 't':
            case 'f': return Value::Kind::Bool;
            case 'n': return Value::Kind::Null;
            default: return Value::Kind::Number;
        }
    }

    // A list of pairs into `value` (Pairs); anything else is only looked
    // over, its kind kept.
    bool parsePairs(Value& value, int depth) {
        skipSpace();
        if (at_ >= text_.size()) return error("the line ends where a value should be");
        if (text_[at_] != '[') {
            value.kind = KindAt(text_[at_]);
            return parseValue(nullptr, depth);
        }
        value.kind = Value::Kind::Pairs;
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            if (!parsePair(value, depth + 1)) return false;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return error("expected , or ] in a list");
        }
    }

    // One item of a list of pairs: its numbers, or what is wrong with it.
    bool parsePair(Value& list, int depth) {
        skipSpace();
        if (at_ >= text_.size()) return error("the line ends where a value should be");
        const bool keep = list.pairsProblem.empty();
        if (text_[at_] != '[') {
            if (keep) list.pairsProblem = "not a pair [word index, link count]";
            return parseValue(nullptr, depth);
        }
        if (depth > kMaxDepth) return error("values nested too deep");
        ++at_;
        std::string_view numbers[2];
        std::size_t items = 0;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
        } else {
            for (;;) {
                skipSpace();
                const std::size_t start = at_;
                const bool number = at_ < text_.size() && KindAt(text_[at_]) == Value::Kind::Number;
                if (!parseValue(nullptr, depth + 1)) return false;
                if (items < 2 && number) numbers[items] = text_.substr(start, at_ - start);
                ++items;
                skipSpace();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < text_.size() && text_[at_] == ']') {
                    ++at_;
                    break;
                }
                return error("expected , or ] in a list");
            }
        }
        if (!keep) return true;
        const auto to = WholeNumberText(numbers[0], 0xFFFFFFFFu);
        const auto count = WholeNumberText(numbers[1], 0xFFFFFFFFu);
        if (items != 2) {
            list.pairsProblem = "not a pair [word index, link count]";
        } else if (!to) {
            list.pairsProblem = "the word index is not a whole number";
        } else if (!count) {
            list.pairsProblem = "the link count is not a whole number from 0 to 4294967295";
            list.problemIndex = static_cast<DWORD>(*to);
        } else {
            list.pairs.emplace_back(static_cast<DWORD>(*to), static_cast<DWORD>(*count));
        }
        return true;
    }

    bool error(std::string what) {
        problem_ = std::move(what) + " at column " + std::to_string(at_ + 1);
        return false;
    }
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
    }
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // A value into `value`, or, with no value given, only looked over: its
    // text is checked and nothing is kept.
    bool parseValue(Value* value, int depth) {
        skipSpace();
        if (at_ >= text_.size()) return error("the line ends where a value should be");
        if (depth > kMaxDepth) return error("values nested too deep");
        const char c = text_[at_];
        if (c == '{') return parseObject(value, depth);
        if (c == '[') return parseArray(value, depth);
        if (c == '"') {
            if (!value) return parseString(nullptr);
            value->kind = Value::Kind::String;
            return parseString(&value->string);
        }
        if (literal("true") || literal("false")) {
            if (value) {
                value->kind = Value::Kind::Bool;
                value->boolean = text_[at_ - 1] == 'e' && text_[at_ - 4] == 't';
            }
            return true;
        }
        if (literal("null")) return true;
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at_;
            while (at_ < text_.size() && std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos)
                ++at_;
            if (value) {
                value->kind = Value::Kind::Number;
                value->number = std::string(text_.substr(start, at_ - start));
            }
            return true;
        }
        return error("not a JSON value");
    }

    bool parseArray(Value* value, int depth) {
        if (value) value->kind = Value::Kind::Array;
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            Value* item = nullptr;
            if (value) item = &value->items.emplace_back();
            if (!parseValue(item, depth + 1)) return false;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return error("expected , or ] in a list");
        }
    }

    bool parseObject(Value* value, int depth) {
        if (value) value->kind = Value::Kind::Object;
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != '"') return error("expected a key in quotes");
            std::u16string key;
            if (!parseString(&key)) return false;
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != ':') return error("expected : after a key");
            ++at_;
            if (value) {
                Value member;
                const bool pairs = depth == 0 && pairsKey_ && key == pairsKey_;
                if (!(pairs ? parsePairs(member, depth + 1) : parseValue(&member, depth + 1))) return false;
                value->keys.push_back(std::move(key));
                value->values.push_back(std::move(member));
            } else if (!parseValue(nullptr, depth + 1)) {
                return false;
            }
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            return error("expected , or } in an object");
        }
    }

    bool hex4(unsigned& unit) {
        if (text_.size() - at_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_ + static_cast<std::size_t>(i)];
            unit <<= 4;
            if (h >= '0' && h <= '9') unit |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') unit |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') unit |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
        }
        at_ += 4;
        return true;
    }

    // Decodes UTF-8 and escapes into UTF-16 units; \u escapes go in as given.
    // Without `into`, only checks the string.
    bool parseString(std::u16string* into) {
        std::u16string ignored;
        std::u16string& out = into ? *into : ignored;
        ++at_;
        for (;;) {
            if (!into) ignored.clear();
            if (at_ >= text_.size()) return error("the line ends inside a string");
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return error("a control character inside a string");
            if (c == '\\') {
                if (++at_ >= text_.size()) return error("the line ends inside a string");
                const char e = text_[at_++];
                switch (e) {
                    case '"': out += u'"'; break;
                    case '\\': out += u'\\'; break;
                    case '/': out += u'/'; break;
                    case 'b': out += u'\b'; break;
                    case 'f': out += u'\f'; break;
                    case 'n': out += u'\n'; break;
                    case 'r': out += u'\r'; break;
                    case 't': out += u'\t'; break;
                    case 'u': {
                        unsigned unit = 0;
                        if (!hex4(unit)) return error("\\u without four hex digits");
                        out += static_cast<char16_t>(unit);
                        break;
                    }
                    default: --at_; return error(std::string("unknown escape \\") + e);
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char16_t>(c);
                ++at_;
                continue;
            }
            const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
            char32_t code = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : (c & 0x1F);
            bool valid = extra > 0 && c < 0xF5 && text_.size() - at_ > static_cast<std::size_t>(extra);
            for (int i = 1; valid && i <= extra; ++i) {
                const auto next = static_cast<unsigned char>(text_[at_ + static_cast<std::size_t>(i)]);
                valid = (next & 0xC0) == 0x80;
                code = (code << 6) | (next & 0x3F);
            }
            static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
            valid = valid && code >= kSmallest[extra] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
            if (!valid) return error("text that is not UTF-8");
            at_ += static_cast<std::size_t>(extra) + 1;
            if (code >= 0x10000) {
                code -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (code >> 10));
                out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            } else {
                out += static_cast<char16_t>(code);
            }
        }
    }

    std::string_view text_;
    const char16_t* pairsKey_ = nullptr;
    std::size_t at_ = 0;
    std::string problem_;
};

std::string Utf8Of(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) AppendUtf8(out, c < 0x80 ? c : u'?');
    return out;
}

// The whole numbers a dump holds: 0 .. `largest`.
std::optional<std::uint64_t> WholeNumber(const Value& value, std::uint64_t largest) {
    if (value.kind != Value::Kind::Number) return std::nullopt;
    return WholeNumberText(value.number, largest);
}

// The members of an object line, each key once, only the ones expected.
class Members {
public:
    Members(const Value& object, std::vector<const char16_t*> keys) : object_(object), keys_(std::move(keys)) {}

    // "" when sound, else the reason.
    std::string check() const {
        if (object_.kind != Value::Kind::Object) return "not a JSON object";
        for (std::size_t i = 0; i < object_.keys.size(); ++i) {
            const std::u16string& key = object_.keys[i];
            bool known = false;
            for (const char16_t* k : keys_) known = known || key == k;
            if (!known) return "unknown key \"" + Utf8Of(key) + "\"";
            for (std::size_t j = 0; j < i; ++j)
                if (object_.keys[j] == key) return "\"" + Utf8Of(key) + "\" given twice";
        }
        for (const char16_t* k : keys_)
            if (!get(k)) return "no \"" + Utf8Of(k) + "\"";
        return "";
    }
    const Value* get(const char16_t* key) const {
        for (std::size_t i = 0; i < object_.keys.size(); ++i)
            if (object_.keys[i] == key) return &object_.values[i];
        return nullptr;
    }

private:
    const Value& object_;
    std::vector<const char16_t*> keys_;
};

}  // namespace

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
    return haveHeader_ ? kWordLineBytes + kSuccessorBytes * header_.words : kHeaderLineBytes;
}

bool Reader::RefuseLongLine() {
    ++line_;
    if (!haveHeader_) return fail("longer than a header can be (" + std::to_string(LongestLine()) + " bytes)");
    if (records_.size() >= header_.words) return fail("more words than the header's " + std::to_string(header_.words));
    return fail("longer than a word's line of a brain of " + std::to_string(header_.words) + " words can be (" +
                std::to_string(LongestLine()) + " bytes)");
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
    Parser parser(text, u"successors");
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
    record.name = word.string;
    record.beginsSentence = begins.boolean ? 1 : 0;
    record.endsSentence = ends.boolean ? 1 : 0;
    const std::vector<std::pair<DWORD, DWORD>>& pairs = successors.pairs;
    const auto which = [](std::size_t j) { return "successor " + std::to_string(j + 1) + ": "; };
    const auto past = [&](std::size_t j, DWORD to) {
        return fail(which(j) + "word " + std::to_string(to) + " past the header's " + std::to_string(header_.words) +
                    " words");
    };
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        if (pairs[j].first >= header_.words) return past(j, pairs[j].first);
        if (pairs[j].second == 0) return fail(which(j) + "the link count is 0 (a link is learned at least once)");
    }
    if (!successors.pairsProblem.empty()) {
        const std::size_t j = pairs.size();  // the first item that is no sound pair
        if (successors.problemIndex && *successors.problemIndex >= header_.words) return past(j, *successors.problemIndex);
        return fail(which(j) + successors.pairsProblem);
    }
    record.successors = std::move(successors.pairs);
    // A word follows another once in its list, however often it was learned.
    std::vector<std::pair<DWORD, DWORD>> order(record.successors.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = {record.successors[j].first, static_cast<DWORD>(j)};
    std::sort(order.begin(), order.end());
    std::size_t twice = order.size();
    for (std::size_t j = 1; j < order.size(); ++j)
        if (order[j].first == order[j - 1].first) twice = std::min<std::size_t>(twice, order[j].second);
    if (twice < order.size())
        return fail("successor " + std::to_string(twice + 1) + ": word " + std::to_string(record.successors[twice].first) +
                    " is listed twice");
    records_.push_back(std::move(record));
    if (const auto [at, fresh] = names_.insert(records_.size() - 1); !fresh) {
        records_.pop_back();
        return fail("\"word\" " + JsonName(word.string) + " is word " + std::to_string(*at) + " already");
    }
    return true;
}

bool Reader::Finish() {
    ++line_;
    // Only the reading needs to find names; the brain to be built does not.
    decltype(names_)(0, NameHash{&records_}, SameName{&records_}).swap(names_);
    if (!haveHeader_) return fail("no header line (the input is empty)");
    if (records_.size() != header_.words)
        return fail("the input ends after " + std::to_string(records_.size()) + " of the header's " +
                    std::to_string(header_.words) + " words");
    return true;
}

}  // namespace brain_dump
