// Unicode line breaking (UAX #14) by its pair table: the class of each
// character from the generated table, then one look-up per pair of
// neighbours, with the few rules that need more context than a pair written
// out in the loop.
#include <array>
#include <cstdint>

#include "device/gdi/line_breaker.h"

namespace device::gdi {
namespace {

// The classes left after resolving the data file's own (the generator turns
// AI, SG and XX into AL, SA into CM or AL, CJ into NS). The ones up to CB
// have a row and a column in the pair table; the rest are handled before it.
enum Class : std::uint8_t {
    OP, CL, CP, QU, GL, NS, EX, SY, IS, PR, PO, NU, AL, HL, ID, IN, HY, BA, BB, B2, ZW, CM, WJ,
    H2, H3, JL, JV, JT, RI, EB, EM, ZWJ, CB,
    table_size,
    BK = table_size, CR, LF, NL, SP,
};

struct ClassStart {
    char32_t first;
    Class cls;
};

#include "device/gdi/line_break_classes.inc"

Class class_of(char32_t c) {
    std::size_t low = 0, high = std::size(kClassStarts);  // the answer is in [low, high)
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        if (kClassStarts[mid].first <= c) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return kClassStarts[low].cls;
}

// What the table says about a break between a character of one class and the
// next: always there, only when spaces stand between them, never, or (for a
// combining mark) no break, the mark taking its base's class.
enum class Pair : std::uint8_t { direct, indirect, combining_indirect, combining_prohibited, prohibited };

constexpr bool in(Class c, std::initializer_list<Class> set) {
    for (const Class s : set) {
        if (c == s) return true;
    }
    return false;
}

// Whether the rules forbid a break between `a` and `b` standing side by side.
// The rules in the standard's order; the first that speaks decides.
constexpr bool adjacent_forbidden(Class a, Class b) {
    if (b == ZW) return true;                 // LB7
    if (a == ZW) return false;                // LB8
    if (a == ZWJ) return true;                // LB8a
    if (in(b, {CM, ZWJ})) return true;        // LB9
    if (a == CM) a = AL;                      // LB10: a mark with no base is a letter
    if (a == WJ || b == WJ) return true;      // LB11
    if (a == GL) return true;                 // LB12
    if (b == GL && !in(a, {BA, HY})) return true;  // LB12a
    if (in(b, {CL, CP, EX, IS, SY})) return true;  // LB13
    if (a == OP) return true;                      // LB14
    if (a == QU && b == OP) return true;           // LB15
    if (in(a, {CL, CP}) && b == NS) return true;   // LB16
    if (a == B2 && b == B2) return true;           // LB17
    if (a == QU || b == QU) return true;           // LB19
    if (a == CB || b == CB) return false;          // LB20
    if (in(b, {BA, HY, NS}) || a == BB) return true;  // LB21
    if (a == SY && b == HL) return true;              // LB21b
    if (b == IN) return true;                         // LB22
    if ((in(a, {AL, HL}) && b == NU) || (a == NU && in(b, {AL, HL}))) return true;  // LB23
    if ((a == PR && in(b, {ID, EB, EM})) || (in(a, {ID, EB, EM}) && b == PO)) return true;  // LB23a
    if ((in(a, {PR, PO}) && in(b, {AL, HL})) || (in(a, {AL, HL}) && in(b, {PR, PO}))) return true;  // LB24
    // LB25, in the pair table's form.
    if ((in(a, {CL, CP, NU}) && in(b, {PO, PR})) || (in(a, {PO, PR}) && in(b, {OP, NU})) ||
        (in(a, {HY, IS, NU, SY}) && b == NU)) {
        return true;
    }
    if ((a == JL && in(b, {JL, JV, H2, H3})) || (in(a, {JV, H2}) && in(b, {JV, JT})) ||
        (in(a, {JT, H3}) && b == JT)) {
        return true;  // LB26
    }
    if ((in(a, {JL, JV, JT, H2, H3}) && b == PO) || (a == PR && in(b, {JL, JV, JT, H2, H3}))) return true;  // LB27
    if (in(a, {AL, HL}) && in(b, {AL, HL})) return true;                                                 // LB28
    if (a == IS && in(b, {AL, HL})) return true;                                                         // LB29
    if ((in(a, {AL, HL, NU}) && b == OP) || (a == CP && in(b, {AL, HL, NU}))) return true;               // LB30
    if (a == RI && b == RI) return true;  // LB30a, for the first of a pair (the loop counts them)
    if (a == EB && b == EM) return true;  // LB30b
    return false;                         // LB31
}

// Whether the rules forbid a break before `b` when `a` and spaces precede it.
constexpr bool spaced_forbidden(Class a, Class b) {
    if (b == ZW) return true;                              // LB7
    if (a == ZW) return false;                             // LB8
    if (b == WJ) return true;                              // LB11
    if (in(b, {CL, CP, EX, IS, SY})) return true;          // LB13
    if (a == OP) return true;                              // LB14
    if (a == QU && b == OP) return true;                   // LB15
    if (in(a, {CL, CP}) && b == NS) return true;           // LB16
    if (a == B2 && b == B2) return true;                   // LB17
    return false;                                          // LB18
}

constexpr Pair pair_of(Class a, Class b) {
    // After spaces a mark stands alone and counts as a letter (LB10).
    if (in(b, {CM, ZWJ}) && a != ZW) {
        return spaced_forbidden(a, AL) ? Pair::combining_prohibited : Pair::combining_indirect;
    }
    if (!adjacent_forbidden(a, b)) return Pair::direct;
    return spaced_forbidden(a, b) ? Pair::prohibited : Pair::indirect;
}

using PairTable = std::array<std::array<Pair, table_size>, table_size>;

constexpr PairTable make_pair_table() {
    PairTable table{};
    for (int a = 0; a < table_size; ++a) {
        for (int b = 0; b < table_size; ++b) table[a][b] = pair_of(Class(a), Class(b));
    }
    return table;
}

constexpr PairTable pair_table = make_pair_table();

}  // namespace

std::vector<bool> break_opportunities(const char16_t* units, std::size_t count) {
    std::vector<bool> after(count, false);
    std::size_t i = 0;
    auto next = [&](std::size_t& at) {
        const char16_t c = units[at++];
        if (is_high_surrogate(c) && at < count && is_low_surrogate(units[at])) {
            return class_of(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (units[at++] - 0xDC00));
        }
        return class_of(c);
    };
    if (count == 0) return after;
    Class first = next(i);
    // The class the next look-up starts from: that of the last character
    // that is neither a space nor a mark on it.
    Class cls = first == SP ? WJ : in(first, {LF, NL}) ? BK : first == CR ? BK : first;
    Class before = cls;          // the class before `cls`, for LB21a
    bool spaces = first == SP;   // spaces since `cls`
    bool joiner = first == ZWJ;  // the last character was a zero width joiner (LB8a)
    int regional = first == RI ? 1 : 0;  // regional indicators in a row, for LB30a
    while (i < count) {
        const std::size_t end_of_last = i;  // `after` index i - 1 is the unit before this character
        const Class cur = next(i);
        bool allowed = false;
        if (cls == BK) {
            allowed = true;  // a mandatory break other than CR or LF: an opportunity here
            cls = cur == SP ? WJ : cur;
            spaces = cur == SP;
            joiner = cur == ZWJ;
            regional = cur == RI ? 1 : 0;
            after[end_of_last - 1] = allowed;
            continue;
        }
        if (cur == SP) {
            spaces = true;
            joiner = false;
            continue;
        }
        if (in(cur, {BK, CR, LF, NL})) {
            cls = BK;
            spaces = false;
            continue;
        }
        switch (pair_table[cls][cur]) {
        case Pair::direct: allowed = true; break;
        case Pair::indirect: allowed = spaces; break;
        case Pair::prohibited: allowed = false; break;
        case Pair::combining_indirect:
        case Pair::combining_prohibited:
            allowed = spaces && pair_table[cls][cur] == Pair::combining_indirect;
            if (!spaces) {
                // The mark belongs to the character before it (LB9).
                joiner = cur == ZWJ;
                continue;
            }
            break;
        }
        if (!spaces && joiner) allowed = false;                                       // LB8a
        if (!spaces && in(cls, {HY, BA}) && before == HL) allowed = false;            // LB21a
        if (!spaces && cls == RI && cur == RI) allowed = regional % 2 == 0;           // LB30a
        regional = cur == RI ? (!spaces && cls == RI ? regional + 1 : 1) : 0;
        after[end_of_last - 1] = allowed;
        before = spaces ? SP : cls;
        cls = cur;
        spaces = false;
        joiner = cur == ZWJ;
    }
    return after;
}

}  // namespace device::gdi
