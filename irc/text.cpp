/*
 * Turns raw message bytes into what the bot works with, and decides whom a line speaks to or comes
 * from. The functions keep no state and work byte by byte, so UTF-8 sequences pass through
 * unchanged. Everything that compares nicks or masks goes through FoldNickChar, so the case rule
 * lives in one place.
 */
#include "irc/text.h"

namespace irc {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits (at most `most`, at least one) that `accept` takes, from `at`.
std::size_t Run(std::string_view s, std::size_t at, std::size_t most, bool (*accept)(char)) {
    // Gives 0 when the first byte is refused or `at` lies past the end, so callers may pass an
    // index beyond the text without checking it.
    std::size_t n = 0;
    while (n < most && at + n < s.size() && accept(s[at + n])) ++n;
    return n;
}

// Decides where a nick ends as a word: FindAddress takes a mention only if no such character
// touches it on either side.
bool IsNickChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '[' || c == ']' ||
           c == '\\' || c == '`' || c == '_' || c == '^' || c == '{' || c == '|' || c == '}';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string StripFormatting(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (c) {
            case '\x02': case '\x0F': case '\x16': case '\x1D': case '\x1F': case '\x1E': case '\x11':
                break;
            case '\x03': {
                // n counts the bytes to skip after the code. In "\x03" "04,12both" it is 2 for
                // "04", then 1 + 2 more for ",12", so i moves by 5 to the "2" and the loop's ++i
                // goes on to "b". A comma without digits before and after it is text and stays.
                std::size_t n = Run(s, i + 1, 2, IsDigit);
                if (n > 0 && i + 1 + n < s.size() && s[i + 1 + n] == ',') {
                    const std::size_t m = Run(s, i + 2 + n, 2, IsDigit);
                    if (m > 0) n += 1 + m;
                }
                i += n;
                break;
            }
            case '\x04': {
                // Six hex digits or none: "12 short" gives a run of 2, so only the code byte is
                // dropped. A background adds the comma and six digits, 7 in all.
                std::size_t n = Run(s, i + 1, 6, IsHex) == 6 ? 6 : 0;
                if (n == 6 && i + 7 < s.size() && s[i + 7] == ',' && Run(s, i + 8, 6, IsHex) == 6) n += 7;
                i += n;
                break;
            }
            default:
                out += c;
        }
    }
    return out;
}

char FoldNickChar(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c == '[') return '{';
    if (c == ']') return '}';
    if (c == '\\') return '|';
    if (c == '~') return '^';
    return c;
}

bool SameNick(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so different lengths can't be the same nick.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldNickChar(a[i]) != FoldNickChar(b[i])) return false;
    return true;
}

Addressing FindAddress(std::string_view text, std::string_view nick) {
    Addressing result;
    // An empty nick would match at every word start without moving forward, so it ends here with
    // the text unchanged.
    if (nick.empty()) {
        result.text = std::string(text);
        return result;
    }
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A mention: the nick as a word of its own, an '@' before it allowed.
        const bool wordStart = i == 0 || !IsNickChar(text[i - 1]);
        std::size_t start = i;
        // The "@" is skipped only for the comparison; if no nick follows, it is copied like any
        // other character.
        if (wordStart && text[i] == '@' && i + 1 < text.size()) ++start;
        if (wordStart && text.size() - start >= nick.size() && SameNick(text.substr(start, nick.size()), nick) &&
            (start + nick.size() == text.size() || !IsNickChar(text[start + nick.size()]))) {
            result.addressed = true;
            // Takes one punctuation mark and then all blanks. If that reaches the end of the text,
            // the blanks before the nick go too: "tell me, varn" leaves "tell me,".
            std::size_t after = start + nick.size();
            if (after < text.size() && (text[after] == ':' || text[after] == ',' || text[after] == ';' || text[after] == '>'))
                ++after;
            while (after < text.size() && IsBlank(text[after])) ++after;
            while (!out.empty() && IsBlank(out.back()) && after == text.size()) out.pop_back();
            i = after;
            continue;
        }
        out += text[i];
        ++i;
    }
    result.text = out;
    return result;
}

bool MaskMatches(std::string_view mask, std::string_view full) {
    // Iterative glob with one backtrack point: linear enough for masks.
    std::size_t m = 0, f = 0, star = std::string_view::npos, mark = 0;
    while (f < full.size()) {
        if (m < mask.size() && (mask[m] == '?' || FoldNickChar(mask[m]) == FoldNickChar(full[f]))) {
            ++m;
            ++f;
        } else if (m < mask.size() && mask[m] == '*') {
            // The star first stands for nothing; `mark` is where the text it covers would end.
            star = m++;
            mark = f;
        } else if (star != std::string_view::npos) {
            // A mismatch after a star: let the latest star cover one more character and try the
            // rest of the mask again. Earlier stars need no retry, since they already took the
            // shortest run that worked.
            m = star + 1;
            f = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // Stars left at the end match nothing, so they are skipped; any other rest of the mask means
    // the text was too short.
    return m == mask.size();
}

bool AnyMatches(const std::vector<std::string>& entries, std::string_view nick, std::string_view full) {
    for (const auto& e : entries) {
        // A nick entry also goes through MaskMatches, so "*" and "?" work in it as well.
        const bool isMask = e.find_first_of("!@") != std::string::npos;
        if (isMask ? MaskMatches(e, full) : MaskMatches(e, nick)) return true;
    }
    return false;
}

Ctcp ParseCtcp(std::string_view text) {
    Ctcp c;
    if (text.size() < 2 || text[0] != '\x01') return c;
    text.remove_prefix(1);
    if (!text.empty() && text.back() == '\x01') text.remove_suffix(1);
    // Without a space this is npos, and the substr below then takes the whole text as the verb, as
    // in "VERSION".
    const std::size_t space = text.find(' ');
    c.is = true;
    c.verb = std::string(text.substr(0, space));
    for (char& ch : c.verb)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (space != std::string_view::npos) c.args = std::string(text.substr(space + 1));
    return c;
}

}  // namespace irc
