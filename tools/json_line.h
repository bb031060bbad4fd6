// The JSON of one line of a brain dump: a small reader of the values a dump
// holds (numbers kept as their text, strings as UTF-16 units, so that a lone
// surrogate's \u escape comes back unit for unit), the checks of an object's
// members, and the UTF-8 and escapes the dump is written with. The dump's
// own format is brain_dump.h's. Internal to varn-brain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json_line {

// `c` as UTF-8, and a \uXXXX escape of one unit.
void AppendUtf8(std::string& out, char32_t c);
void AppendEscape(std::string& out, unsigned unit);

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
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::string pairsProblem;
    std::optional<std::uint32_t> problemIndex;
};

// Reads one line as one JSON document.
class Parser {
public:
    // `pairsKey`: the top object's member whose value is read as Pairs when
    // it is a list.
    explicit Parser(std::string_view text, const char16_t* pairsKey = nullptr) : text_(text), pairsKey_(pairsKey) {}
    // False with problem() saying what is wrong and at which column.
    bool parseDocument(Value& value);
    const std::string& problem() const { return problem_; }

private:
    std::string_view text_;
    const char16_t* pairsKey_ = nullptr;
    std::string problem_;
};

// Text for a message: the ASCII of `text`, every other unit as '?'.
std::string Utf8Of(std::u16string_view text);

// The whole numbers a dump holds: 0 .. `largest`, written without a sign,
// a fraction or a leading zero; from a value, or from a number's text.
std::optional<std::uint64_t> WholeNumber(const Value& value, std::uint64_t largest);
std::optional<std::uint64_t> WholeNumberText(std::string_view number, std::uint64_t largest);

// The members of an object line, each key once, only the ones expected.
class Members {
public:
    Members(const Value& object, std::vector<const char16_t*> keys) : object_(object), keys_(std::move(keys)) {}
    // "" when sound, else the reason.
    std::string check() const;
    const Value* get(const char16_t* key) const;

private:
    const Value& object_;
    std::vector<const char16_t*> keys_;
};

}  // namespace json_line
