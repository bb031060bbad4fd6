/*
 * Reads one line of JSON in a single forward pass, then checks the result against a set of
 * expected keys. Parser::parseDocument runs a Walk, whose parse methods share the position at_ and
 * call each other for nested values; each ends with at_ just past what it read, or returns false
 * once error() has set the message. A top-level member named by pairsKey takes its own path and
 * stores number pairs directly. Other numbers stay text until WholeNumber converts them.
 */
#include "tools/json_line.h"

#include <cstdio>
#include <utility>

namespace json_line {

// The lead byte carries the length and the top bits, the following bytes six bits each: U+20AC
// becomes E2 82 AC. The range is not checked, so callers must pass at most 0x10FFFF.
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

namespace {

// Good for one pass, since at_ is never reset. text_ is only a view, so the text must outlive the
// Walk.
class Walk {
public:
    explicit Walk(std::string_view text, const char16_t* pairsKey) : text_(text), pairsKey_(pairsKey) {}

    bool parseDocument(Value& value) {
        if (!parseValue(&value, 0)) return false;
        skipSpace();
        // Only blanks may follow the value: `{} x` fails at column 4. By then `value` has already
        // been filled.
        if (at_ != text_.size()) return error("text after the end of the object");
        return true;
    }
    const std::string& problem() const { return problem_; }

private:
    // Bounds the recursion and so the stack. The document is depth 0, so nine nested lists pass if
    // the innermost is empty, while a value inside the ninth would be depth 9 and fails.
    static constexpr int kMaxDepth = 8;

    // Judges by the first character alone and calls anything unrecognised a Number, so the answer
    // holds only once parseValue has accepted the text.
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
        // Only the first bad item is described, and it does not fail the parse; false is kept for
        // broken JSON. Later items are checked for syntax but add no pairs: [[3,2],[4,-1],[5,1]]
        // leaves the pair 3,2, the link count message and problemIndex 4.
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
                // Items past the second are only counted. A non-number leaves its view empty,
                // which WholeNumberText refuses, so ["a",1] ends in the word index message.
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
        // The item count is tested first; otherwise a lone [3] would be reported as a bad link
        // count. problemIndex is set only where the index itself could be read.
        if (items != 2) {
            list.pairsProblem = "not a pair [word index, link count]";
        } else if (!to) {
            list.pairsProblem = "the word index is not a whole number";
        } else if (!count) {
            list.pairsProblem = "the link count is not a whole number from 0 to 4294967295";
            list.problemIndex = static_cast<std::uint32_t>(*to);
        } else {
            list.pairs.emplace_back(static_cast<std::uint32_t>(*to), static_cast<std::uint32_t>(*count));
        }
        return true;
    }

    // Columns start at 1 and count bytes, so a two-byte character earlier in the line moves the
    // column by two. Returning false lets callers pass the failure straight up.
    bool error(std::string what) {
        problem_ = std::move(what) + " at column " + std::to_string(at_ + 1);
        return false;
    }
    // A line feed is not among the blanks, so one between values is refused like any stray
    // character.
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
                // at_ is already past the word: four back stands the t of true, but the a of
                // false.
                value->boolean = text_[at_ - 1] == 'e' && text_[at_ - 4] == 't';
            }
            return true;
        }
        // Nothing is stored for null, so a given Value keeps the kind it came with.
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
            // The item is filled in place. Nothing more is added to this list until it is
            // finished, so the pointer stays good through the recursion.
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
                // Only the outermost object is matched against the pairs key; the same name deeper
                // down is read as an ordinary value.
                const bool pairs = depth == 0 && pairsKey_ && key == pairsKey_;
                if (!(pairs ? parsePairs(member, depth + 1) : parseValue(&member, depth + 1))) return false;
                // Both lists grow together, so index i belongs to the same member in each. A
                // repeated key is stored again, for Members::check to report.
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

    // at_ moves only when all four digits are good, so after a failure the error column points at
    // the first of the four places.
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
            // Emptied each round, so checking a string of any length never holds more than two
            // units.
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
            // The length is tested before the loop reads ahead. A lead byte of 0xF5 or more would
            // give a code above 0x10FFFF, and a stray 0x80 to 0xBF has extra -1; both are refused.
            bool valid = extra > 0 && c < 0xF5 && text_.size() - at_ > static_cast<std::size_t>(extra);
            for (int i = 1; valid && i <= extra; ++i) {
                const auto next = static_cast<unsigned char>(text_[at_ + static_cast<std::size_t>(i)]);
                valid = (next & 0xC0) == 0x80;
                code = (code << 6) | (next & 0x3F);
            }
            static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
            // Refuses codes spelled with more bytes than needed, such as C0 80 for zero, and
            // surrogates written as UTF-8. valid must be tested first, or an extra of -1 would
            // index kSmallest.
            valid = valid && code >= kSmallest[extra] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
            if (!valid) return error("text that is not UTF-8");
            at_ += static_cast<std::size_t>(extra) + 1;
            if (code >= 0x10000) {
                // Splits the remaining 20 bits into two halves of ten: 0x1F600 leaves 0xF600,
                // whose halves 0x3D and 0x200 give D83D and DE00.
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

}  // namespace

// problem_ is replaced on each call and is empty after a success. After a failure `value` may hold
// the members read so far.
bool Parser::parseDocument(Value& value) {
    Walk walk(text_, pairsKey_);
    const bool read = walk.parseDocument(value);
    problem_ = walk.problem();
    return read;
}

// The result is plain ASCII: each unit from 0x80 up becomes one ?, so a character held as a
// surrogate pair shows as two.
std::string Utf8Of(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) AppendUtf8(out, c < 0x80 ? c : u'?');
    return out;
}

std::optional<std::uint64_t> WholeNumber(const Value& value, std::uint64_t largest) {
    if (value.kind != Value::Kind::Number) return std::nullopt;
    return WholeNumberText(value.number, largest);
}

// Takes plain digits only: 0 and 42 pass, while 07, -1, 1.0 and 1e3 do not. With at most 12 digits
// n stays below 10^12, so it cannot overflow before it is compared with `largest`.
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

// Returns the first problem found, or an empty string. Keys are taken in input order, each tested
// for being known and then for repeating an earlier one; absent keys are looked for last. A key
// whose value is null counts as present.
std::string Members::check() const {
    if (object_.kind != Value::Kind::Object) return "not a JSON object";
    for (std::size_t i = 0; i < object_.keys.size(); ++i) {
        const std::u16string& key = object_.keys[i];
        bool known = false;
        for (const char16_t* k : keys_) known = known || key == k;
        if (!known) return "unknown key \"" + Utf8Of(key) + "\"";
        // Without this test a repeated key would pass, and get would return its first value and
        // ignore the later one.
        for (std::size_t j = 0; j < i; ++j)
            if (object_.keys[j] == key) return "\"" + Utf8Of(key) + "\" given twice";
    }
    for (const char16_t* k : keys_)
        if (!get(k)) return "no \"" + Utf8Of(k) + "\"";
    return "";
}

// The pointer leads into object_.values, so it is good only while those values stay in place.
const Value* Members::get(const char16_t* key) const {
    for (std::size_t i = 0; i < object_.keys.size(); ++i)
        if (object_.keys[i] == key) return &object_.values[i];
    return nullptr;
}

}  // namespace json_line
