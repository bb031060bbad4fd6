#include "tools/json_line.h"

#include <cstdio>
#include <utility>

namespace json_line {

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

class Walk {
public:
    explicit Walk(std::string_view text) : text_(text) {}

    bool parseDocument(Value& value) {
        if (!parseValue(value, 0)) return false;
        skipSpace();
        if (at_ != text_.size()) return error("text after the end of the object");
        return true;
    }
    const std::string& problem() const { return problem_; }

private:
    static constexpr int kMaxDepth = 8;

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

    bool parseValue(Value& value, int depth) {
        skipSpace();
        if (at_ >= text_.size()) return error("the line ends where a value should be");
        if (depth > kMaxDepth) return error("values nested too deep");
        const char c = text_[at_];
        if (c == '{') return parseObject(value, depth);
        if (c == '[') return parseArray(value, depth);
        if (c == '"') {
            value.kind = Value::Kind::String;
            return parseString(value.string);
        }
        if (literal("true") || literal("false")) {
            value.kind = Value::Kind::Bool;
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 4] == 't';
            return true;
        }
        if (literal("null")) return true;
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at_;
            while (at_ < text_.size() && std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos)
                ++at_;
            value.kind = Value::Kind::Number;
            value.number = std::string(text_.substr(start, at_ - start));
            return true;
        }
        return error("not a JSON value");
    }

    bool parseArray(Value& value, int depth) {
        value.kind = Value::Kind::Array;
        ++at_;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            value.items.emplace_back();
            if (!parseValue(value.items.back(), depth + 1)) return false;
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

    bool parseObject(Value& value, int depth) {
        value.kind = Value::Kind::Object;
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
            if (!parseString(key)) return false;
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != ':') return error("expected : after a key");
            ++at_;
            Value member;
            if (!parseValue(member, depth + 1)) return false;
            value.keys.push_back(std::move(key));
            value.values.push_back(std::move(member));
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
    bool parseString(std::u16string& out) {
        ++at_;
        for (;;) {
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
    std::size_t at_ = 0;
    std::string problem_;
};

}  // namespace

bool Parser::parseDocument(Value& value) {
    Walk walk(text_);
    const bool read = walk.parseDocument(value);
    problem_ = walk.problem();
    return read;
}

std::string Utf8Of(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) AppendUtf8(out, c < 0x80 ? c : u'?');
    return out;
}

std::optional<std::uint64_t> WholeNumber(const Value& value, std::uint64_t largest) {
    if (value.kind != Value::Kind::Number || value.number.empty() || value.number.size() > 12) return std::nullopt;
    if (value.number.size() > 1 && value.number[0] == '0') return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value.number) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > largest) return std::nullopt;
    return n;
}

std::string Members::check() const {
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

const Value* Members::get(const char16_t* key) const {
    for (std::size_t i = 0; i < object_.keys.size(); ++i)
        if (object_.keys[i] == key) return &object_.values[i];
    return nullptr;
}

}  // namespace json_line
