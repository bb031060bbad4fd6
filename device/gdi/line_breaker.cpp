// Where DrawTextW's lines break: hard line ends, then Unicode line breaking
// opportunities filled piece by piece.
#include "device/gdi/line_breaker.h"

namespace device::gdi {
namespace {

constexpr char16_t space = u' ';

bool is_line_end(char16_t c) { return c == u'\r' || c == u'\n'; }

// Widths of runs of units, from running sums of their advances.
class Widths {
public:
    explicit Widths(const std::vector<int>& advances) : sums_(advances.size() + 1, 0) {
        for (std::size_t i = 0; i < advances.size(); ++i) sums_[i + 1] = sums_[i] + advances[i];
    }
    long operator()(std::size_t begin, std::size_t end) const { return sums_[end] - sums_[begin]; }

private:
    std::vector<long> sums_;
};

// The ends of the pieces of [begin, end): each position after which Unicode
// line breaking allows a break, then `end` itself.
std::vector<std::size_t> piece_ends(const std::u16string& units, std::size_t begin, std::size_t end) {
    const std::vector<bool> after = break_opportunities(units.data() + begin, end - begin);
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i + 1 < after.size(); ++i) {
        if (after[i]) ends.push_back(begin + i + 1);
    }
    ends.push_back(end);
    return ends;
}

// Splits text into lines as DrawTextW's format asks.
class LineBreaker {
public:
    LineBreaker(const std::u16string& units, const std::vector<int>& advances, UINT format, long max_width)
        : units_(units), widths_(advances), format_(format), max_width_(max_width) {}

    std::vector<TextLine> lines() const {
        std::vector<TextLine> lines;
        if (format_ & DT_SINGLELINE) {
            lines.push_back(whole(0, units_.size()));
            return lines;
        }
        const bool wrap = (format_ & DT_WORDBREAK) != 0;
        const std::size_t n = units_.size();
        std::size_t pos = 0;
        while (true) {
            std::size_t end = pos;
            while (end < n && !is_line_end(units_[end])) ++end;
            if (wrap && end > pos) {
                wrap_segment(pos, end, lines);
            } else {
                lines.push_back(whole(pos, end));
            }
            pos = end;
            if (pos >= n) break;
            // CR LF and LF CR are one break; CR CR and LF LF are two.
            const char16_t first = units_[pos++];
            if (pos < n && is_line_end(units_[pos]) && units_[pos] != first) ++pos;
            if (pos >= n) break;
        }
        return lines;
    }

private:
    TextLine whole(std::size_t begin, std::size_t end) const { return TextLine{begin, end, widths_(begin, end)}; }

    // A line ended by wrapping: a centred or right-aligned one drops one of
    // the spaces it ends with, unless one was already left out of it.
    TextLine wrapped(std::size_t begin, std::size_t end, bool spaces_left_out = false) const {
        if (!spaces_left_out && (format_ & (DT_CENTER | DT_RIGHT)) != 0 && end > begin && units_[end - 1] == space) {
            --end;
        }
        return whole(begin, end);
    }

    // A piece: the units up to a break opportunity, the spaces it ends with
    // from `word_end` on.
    struct Piece {
        std::size_t begin;
        std::size_t word_end;
        std::size_t end;
    };

    std::vector<Piece> pieces(std::size_t begin, std::size_t end) const {
        std::vector<Piece> list;
        for (const std::size_t piece_end : piece_ends(units_, begin, end)) {
            std::size_t word_end = piece_end;
            while (word_end > begin && units_[word_end - 1] == space) --word_end;
            list.push_back(Piece{begin, word_end, piece_end});
            begin = piece_end;
        }
        return list;
    }

    // Piece by piece. A piece joins the line when the line with it, trailing
    // spaces and all, still fits. A piece that starts a line and does not fit
    // there alone takes the rest of its space-delimited word with it (the
    // word is not cut at its first opportunity) unless the edit control
    // splits it. Spaces past the line's end are not counted in its width; a
    // run of them wider than the line is broken where the width ends, and the
    // next line starts at the next non-space.
    void wrap_segment(std::size_t begin, std::size_t end, std::vector<TextLine>& lines) const {
        // Advances are never negative, so a segment that fits whole is one
        // line whatever its pieces.
        if (widths_(begin, end) <= max_width_) {
            lines.push_back(whole(begin, end));
            return;
        }
        const std::vector<Piece> all = pieces(begin, end);
        std::size_t line_begin = begin;
        std::size_t line_end = begin;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (line_end > line_begin) {
                if (widths_(line_begin, all[i].end) <= max_width_) {
                    line_end = all[i].end;
                    continue;
                }
                lines.push_back(wrapped(line_begin, line_end));
            }
            // The piece starts a line.
            line_begin = all[i].begin;
            if (format_ & DT_EDITCONTROL) {
                line_begin = split_wide_piece(line_begin, all[i].word_end, lines);
            } else if (widths_(line_begin, all[i].word_end) > max_width_) {
                while (i + 1 < all.size() && all[i].word_end == all[i].end) ++i;
            }
            line_end = all[i].end;
            if (widths_(line_begin, line_end) > max_width_) {
                line_begin = overflow_spaces(line_begin, all[i].word_end, line_end, lines);
                line_end = line_begin;
            }
        }
        if (line_end > line_begin || lines.empty()) lines.push_back(whole(line_begin, line_end));
    }

    // A line [begin, word_end) whose spaces [word_end, end) run past the
    // line's end: it keeps those that fit; the rest make full lines of spaces
    // while they fill one, and what is left over belongs to no line. Returns
    // where the next line starts.
    std::size_t overflow_spaces(std::size_t begin, std::size_t word_end, std::size_t end,
                                std::vector<TextLine>& lines) const {
        std::size_t fit = word_end;
        while (fit < end && widths_(begin, fit + 1) <= max_width_) ++fit;
        lines.push_back(wrapped(begin, fit, fit < end));
        if (fit == end) return end;
        // Spaces are all as wide: so many fill a line of their own.
        const long space_width = widths_(fit, fit + 1);
        const std::size_t run =
            space_width > 0 && max_width_ > 0 ? static_cast<std::size_t>(max_width_ / space_width) : 0;
        while (run > 0 && end - fit >= run) {
            lines.push_back(wrapped(fit, fit + run, fit + run < end));
            fit += run;
        }
        return end;
    }

    // The edit control's rule for a piece alone on its line and wider than
    // the rectangle: full lines of it up to where it stops fitting (at least
    // one character each). Its trailing spaces never force a split. Returns
    // where the rest begins.
    std::size_t split_wide_piece(std::size_t begin, std::size_t end, std::vector<TextLine>& lines) const {
        std::size_t word_end = end;
        while (word_end > begin && units_[word_end - 1] == space) --word_end;
        while (widths_(begin, word_end) > max_width_) {
            std::size_t fit = begin;
            while (fit < word_end && widths_(begin, next_character(fit)) <= max_width_) fit = next_character(fit);
            if (fit == begin) fit = next_character(begin);
            if (fit >= word_end) break;
            lines.push_back(whole(begin, fit));
            begin = fit;
        }
        return begin;
    }

    std::size_t next_character(std::size_t i) const {
        ++i;
        while (i < units_.size() && is_second_unit(units_, i)) ++i;
        return i;
    }

    const std::u16string& units_;
    Widths widths_;
    UINT format_;
    long max_width_;
};

}  // namespace

ShownText shown_text(const char16_t* text, std::size_t count, bool prefixes) {
    ShownText shown;
    shown.units.reserve(count);
    shown.underlined.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        bool underline = false;
        // A mark with nothing after it has nothing to underline: it shows.
        if (prefixes && text[i] == u'&' && i + 1 < count) {
            ++i;
            underline = text[i] != u'&';
        }
        shown.units.push_back(text[i]);
        shown.underlined.push_back(underline);
    }
    return shown;
}

std::vector<TextLine> break_lines(const std::u16string& units, const std::vector<int>& advances, UINT format,
                                  long max_width) {
    return LineBreaker(units, advances, format, max_width).lines();
}

}  // namespace device::gdi
