/*
 * Wraps text held in visual right-to-left order, where the right end is read first, and keeps its
 * bracket markup valid on each output line. WrapTextR first has WrapLinesR fill lines from the
 * right, collecting views in a LinePieces, and then, with encoding on, has WrapTextRHelper pair,
 * close and swap the tags line by line. That order matters, because the helper works on the line
 * breaks the wrapper wrote. Tags are found backwards by ParseSymbolR, which leaves their meaning
 * to the forward parser. The functions share no state between calls.
 */
#include "ui/UITextLayout.h"

#include <algorithm>
#include <cmath>

namespace qov {

namespace {

// The cast wraps anything below U+2009 to the top of the range, so one compare checks both ends:
// U+2008 gives 0xFFFF and fails, U+200B gives 2 and passes.
bool IsWrapSpace(char16_t c) {
    // U+0020, U+2009, U+200A, U+200B
    return c == 0x0020 || static_cast<char16_t>(c - 0x2009) <= 2;
}

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// The closing tag of an opening code's kind.
std::u16string_view ClosingTag(UITextLayout::BBCodeType t) {
    switch (t) {
        case UITextLayout::BBCodeType::Bold:
            return u"[/b]";
        case UITextLayout::BBCodeType::Italic:
            return u"[/i]";
        case UITextLayout::BBCodeType::Underline:
            return u"[/u]";
        case UITextLayout::BBCodeType::Strikethrough:
            return u"[/s]";
        case UITextLayout::BBCodeType::IgnoreColor:
            return u"[/c]";
        default:
            return u"[-]";
    }
}

// The kind of a tag and whether it opens; false for tags that take no part.
bool Classify(std::u16string_view tag, UITextLayout::BBCodeType& type, bool& opens) {
    using T = UITextLayout::BBCodeType;
    // With its brackets a six-digit colour is 8 characters long and an eight-digit one 10; the
    // parser has already checked the digits, so length is enough here.
    if (tag.size() == 8 || tag.size() == 10) {
        type = T::Color;
        opens = true;
        return true;
    }
    if (tag == u"[-]") {
        type = T::Color;
        opens = false;
        return true;
    }
    // The letter sits at position 2 in "[/b]" and at 1 in "[b]"; other lengths, such as the six of
    // "[/url]", are turned away.
    const bool closing = tag.size() == 4 && tag[1] == u'/';
    if (!closing && tag.size() != 3) {
        return false;
    }
    const char16_t k = Upper(tag[closing ? 2 : 1]);
    if (tag.back() != u']') {
        return false;
    }
    switch (k) {
        case u'B':
            type = T::Bold;
            break;
        case u'I':
            type = T::Italic;
            break;
        case u'U':
            type = T::Underline;
            break;
        case u'S':
            type = T::Strikethrough;
            break;
        case u'C':
            type = T::IgnoreColor;
            break;
        default:
            return false;
    }
    opens = !closing;
    return true;
}

// The output line being built from the right: pieces consumed later stand further left.
// Each piece is a view into the wrapped text (or a literal), copied once when the line is
// done.
class LinePieces {
public:
    // Both ends are inclusive, and from > to places nothing, so an empty run needs no test by the
    // caller.
    void Place(std::u16string_view text, long from, long to) {
        if (from <= to) {
            Prepend(text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from + 1)));
        }
    }
    void Prepend(std::u16string_view piece) {
        pieces_.push_back(piece);
        size_ += piece.size();
    }
    size_t size() const { return size_; }
    // The character `k` places from the left end.
    char16_t Left(size_t k) const {
        // The last piece pushed is the leftmost, so counting from the left walks the vector
        // backwards.
        for (size_t p = pieces_.size(); p-- > 0;) {
            if (k < pieces_[p].size()) {
                return pieces_[p][k];
            }
            k -= pieces_[p].size();
        }
        return 0;
    }
    // Shortens the views only, so the wrapped text itself is untouched; a piece used up is popped
    // and the rest of the count goes on to its right neighbour.
    void DropLeft(size_t count) {
        while (count > 0 && !pieces_.empty()) {
            std::u16string_view& left = pieces_.back();
            const size_t take = std::min(count, left.size());
            left.remove_prefix(take);
            size_ -= take;
            count -= take;
            if (left.empty()) {
                pieces_.pop_back();
            }
        }
    }
    void TrimLeftSpaces() {
        while (!pieces_.empty()) {
            std::u16string_view& left = pieces_.back();
            while (!left.empty() && IsWrapSpace(left.front())) {
                left.remove_prefix(1);
                --size_;
            }
            if (!left.empty()) {
                return;
            }
            pieces_.pop_back();
        }
    }
    // Copying from last pushed to first restores left-to-right storage order, and the reset leaves
    // the object ready for the next line.
    void FlushInto(std::u16string& out) {
        for (size_t p = pieces_.size(); p-- > 0;) {
            out.append(pieces_[p]);
        }
        pieces_.clear();
        size_ = 0;
    }

private:
    std::vector<std::u16string_view> pieces_;
    size_t size_ = 0;
};

}  // namespace

std::u16string UITextLayout::ParseSymbol2(std::u16string_view text, size_t& index) {
    if (index >= text.size() || text[index] != u'[') {
        return {};
    }
    static constexpr std::u16string_view kFixed[] = {
        u"[-]",  u"[b]",  u"[i]",  u"[u]",  u"[s]",  u"[c]",
        u"[/b]", u"[/i]", u"[/u]", u"[/s]", u"[/c]", u"[/url]",
    };
    const std::u16string_view rest = text.substr(index);
    // Compared exactly, so "[B]" does not match here although Classify accepts either case.
    for (std::u16string_view tag : kFixed) {
        if (rest.substr(0, tag.size()) == tag) {
            index += tag.size();
            return std::u16string(tag);
        }
    }
    // The bracket must follow the digits at once, so the two lengths cannot both match: "[ff8000]"
    // returns "FF8000" and moves index by 8.
    for (size_t digits : {6u, 8u}) {
        if (rest.size() >= digits + 2 && rest[digits + 1] == u']' &&
            std::all_of(rest.begin() + 1, rest.begin() + 1 + static_cast<long>(digits), IsHex)) {
            std::u16string out;
            for (size_t k = 1; k <= digits; ++k) {
                out.push_back(Upper(rest[k]));
            }
            index += digits + 2;
            return out;
        }
    }
    return {};
}

bool UITextLayout::ParseSymbolR(std::u16string_view text, long& index,
                                std::vector<engine::Color>* colors, bool premultiply,
                                engine::TextMarkupState& state) {
    if (index < 0 || static_cast<size_t>(index) >= text.size() ||
        text[static_cast<size_t>(index)] != u']') {
        return false;
    }
    long open = -1;
    // Nine steps back cover the longest tag taken, ten characters with eight colour digits;
    // another "]" on the way means this one closes nothing.
    for (long k = index - 1; k >= 0 && k >= index - 9; --k) {
        const char16_t c = text[static_cast<size_t>(k)];
        if (c == u'[') {
            open = k;
            break;
        }
        if (c == u']') {
            return false;
        }
    }
    if (open < 0) {
        return false;
    }
    // The forward parser decides what a tag is, and it must stop right after the "]" or the
    // bracket found belongs to something else. In "ab[b]" with index 4, open is 2, the parser ends
    // at 5 and index becomes 1.
    size_t at = static_cast<size_t>(open);
    if (!engine::TextMarkup::ParseSymbol(text, at, colors, premultiply, state) ||
        at != static_cast<size_t>(index) + 1) {
        return false;
    }
    index = open - 1;
    return true;
}

bool UITextLayout::ParseSymbol(std::u16string_view text, long& index, int baseLevel) {
    engine::TextMarkupState state;
    if (baseLevel != 0) {
        return ParseSymbolR(text, index, nullptr, false, state);
    }
    // A backward walk can leave index at -1, which must be caught before the cast to size_t.
    if (index < 0) {
        return false;
    }
    size_t at = static_cast<size_t>(index);
    if (!engine::TextMarkup::ParseSymbol(text, at, nullptr, false, state)) {
        return false;
    }
    index = static_cast<long>(at);
    return true;
}

bool UITextLayout::WrapTextR(const Settings& st, std::u16string_view text,
                             std::u16string& finalText, bool useEllipsis) {
    const bool fits = WrapLinesR(st, text, finalText, useEllipsis);
    // Runs even when the text did not fit, since a shortened result can have lost one half of a
    // tag pair.
    if (st.encoding && !finalText.empty()) {
        WrapTextRHelper(finalText);
    }
    return fits;
}

bool UITextLayout::WrapLinesR(const Settings& st, std::u16string_view text,
                              std::u16string& finalText, bool useEllipsis) {
    // Cleared before text is read, so text must not be a view into finalText.
    finalText.clear();
    if (st.regionWidth < 1 || st.regionHeight < 1 || st.finalLineHeight < 1.0f ||
        !std::isfinite(st.finalLineHeight) || !st.glyphWidth) {
        return false;
    }
    float height = static_cast<float>(st.regionHeight);
    if (st.maxLines > 0) {
        height = std::min(height, st.finalLineHeight * static_cast<float>(st.maxLines));
    }
    const float cap = st.maxLines > 0 ? static_cast<float>(st.maxLines) : 1000000.0f;
    const float lines = std::min(height / st.finalLineHeight, cap);
    // The 0.01 lets a line that misses by a hair still count: height 59 with line height 19.7
    // gives 2.995, which becomes 3 lines instead of 2.
    const long budget = static_cast<long>(std::floor(lines + 0.01f));
    if (budget <= 0) {
        return false;
    }
    // A single space stands in for empty text, so the loop below still has a character to lay out.
    if (text.empty()) {
        text = u" ";
    }
    const auto width = static_cast<float>(st.regionWidth);
    const float spacing = st.finalSpacingX;
    // Local copies: the loop writes through pointers the compiler cannot tell apart.
    const std::function<float(char16_t, char16_t)> glyphWidth = st.glyphWidth;
    const bool encoding = st.encoding;
    const float dots = 3.0f * glyphWidth(u'.', 0);

    std::u16string& out = finalText;
    LinePieces line;
    long L = 1;
    bool fits = true;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find(u'\n', start);
        const std::u16string_view para = text.substr(
            start, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - start);
        const auto n = static_cast<long>(para.size());
        // R is the width still free, i the character being measured, prev the one measured before
        // it on its right, and e the right end of the pending run. para[i+1..e] is not yet in the
        // line, and lineEmpty holds until a run ended by a space has been placed.
        float R = width;
        long e = n - 1;
        bool lineEmpty = true;
        char16_t prev = 0;
        // R is left to the callers, because after a cut the overflowing character already uses
        // part of the new line.
        auto newLine = [&] {
            line.FlushInto(out);
            out.push_back(u'\n');
            ++L;
            prev = 0;
            lineEmpty = true;
        };
        for (long i = n - 1; i >= 0;) {
            // Most characters are neither spaces nor tags and fit: take them in one go.
            while (i >= 0) {
                const char16_t c = para[static_cast<size_t>(i)];
                if (IsWrapSpace(c) || (encoding && c == u']')) {
                    break;
                }
                const float w = glyphWidth(c, prev);
                if (w == 0.0f) {
                    --i;
                    continue;
                }
                // Stops before charging the character to R, because the general path below
                // measures it again and decides how to break.
                if (R - (w + spacing) < -0.5f) {
                    break;
                }
                R -= w + spacing;
                prev = c;
                --i;
            }
            if (i < 0) {
                break;
            }
            const char16_t c = para[static_cast<size_t>(i)];
            if (encoding && c == u']') {
                long k = i;
                // A tag takes no width and leaves prev alone; since e does not move either, it
                // travels with the word around it.
                if (ParseSymbol(para, k, 1)) {
                    i = k;
                    continue;
                }
            }
            const float w = glyphWidth(c, prev);
            // A zero-width space must get past this test, as it still marks a place to break.
            if (w == 0.0f && !IsWrapSpace(c)) {
                --i;
                continue;
            }
            R -= w + spacing;
            // A space ends the pending word. It is placed with the word if it fits and dropped if
            // it overflows or exactly fills the last line. With e == i there is no word yet, so
            // the space stays in the next run.
            if (IsWrapSpace(c) && e > i) {
                const bool drop = R < 0.0f || (L == budget && R == 0.0f);
                line.Place(para, drop ? i + 1 : i, e);
                lineEmpty = false;
                e = i - 1;
            }
            // R rounded half to even is 0 or more: R >= -0.5 (NaN fails both ways).
            if (R >= -0.5f) {
                prev = c;
                --i;
                continue;
            }
            // With unit widths, region width 5 and two lines, "ab cde" places " cde", then "a"
            // overflows, so "ab" is measured again on line two: " cde\nab". lineEmpty is now true,
            // so a word too long for a whole line is cut next time and not moved forever.
            if (!lineEmpty && L < budget) {
                // The word moves whole to a new line.
                newLine();
                R = width;
                i = e;
                continue;
            }
            // Takes back the overflowing character, then gives up characters from the left, first
            // from the pending run and then from the placed pieces, until the dots fit. With unit
            // widths, width 5 and one line, "abcdefg" overflows at "b", gives up "c", "d" and "e",
            // and ends as "...fg".
            if (useEllipsis && L == budget && i < n - 2 && dots < width) {
                R += w + spacing;
                long j = i + 1;
                long keepFrom = i + 1;
                size_t given = 0;
                while (R < dots && j <= n - 2) {
                    if (j <= e) {
                        R += glyphWidth(para[static_cast<size_t>(j)], 0);
                        keepFrom = j + 1;
                    } else if (given < line.size()) {
                        R += glyphWidth(line.Left(given), 0);
                        ++given;
                    } else {
                        break;
                    }
                    ++j;
                }
                if (R >= dots) {
                    // Placed pieces are touched only once the whole pending run is given up, so
                    // keepFrom <= e implies given is 0.
                    line.DropLeft(given);
                    if (keepFrom <= e) {
                        line.Place(para, keepFrom, e);
                    }
                    line.TrimLeftSpaces();
                    line.Prepend(u"...");
                    line.FlushInto(out);
                    return false;
                }
            }
            // Cut the word where it overflows.
            if (i + 1 <= e) {
                line.Place(para, i + 1, e);
            }
            // Breaking at a space loses nothing visible, so only a cut inside a word counts as not
            // fitting.
            if (!IsWrapSpace(c)) {
                fits = false;
            }
            if (L == budget) {
                line.FlushInto(out);
                return false;
            }
            newLine();
            // The space at the break is swallowed, while another character opens the new line and
            // is charged to R at once. i steps left in both cases, so a glyph wider than the
            // region cannot stall the loop.
            if (IsWrapSpace(c)) {
                e = i - 1;
                R = width;
            } else {
                e = i;
                R = width - (w + spacing);
            }
            --i;
        }
        if (e >= 0) {
            line.Place(para, 0, e);
        }
        line.FlushInto(out);
        if (nl == std::u16string_view::npos) {
            return fits;
        }
        // A line break with no line left fails even if nothing follows it: "a\n" with a budget of
        // one returns false.
        if (L == budget) {
            return false;
        }
        out.push_back(u'\n');
        ++L;
        start = nl + 1;
    }
}

// Codes are listed from right to left, so the opening tag of a visual right-to-left pair comes
// before its closing tag. Searching back from the closing tag finds the innermost open one of the
// same kind; with no partner, refCode stays -1 and the tag keeps its spelling.
void UITextLayout::SetupRefCode(std::vector<BBCode>& codes, size_t code) {
    BBCode& closing = codes[code];
    for (size_t k = code; k-- > 0;) {
        BBCode& c = codes[k];
        if (c.start && c.isEndless && c.ctype == closing.ctype) {
            c.isEndless = false;
            c.refCode = static_cast<int>(code);
            closing.isEndless = false;
            closing.refCode = static_cast<int>(k);
            return;
        }
    }
}

// Run this once per text: it turns "[/b]hi[b]" into "[b]hi[/b]", and a second pass would take the
// left "[b]" for a tag that is still open.
void UITextLayout::WrapTextRHelper(std::u16string& finalText) {
    std::vector<engine::Color> colors(1);
    std::vector<BBCode> carried;  // opening codes still open at the end of the last line
    std::u16string result;
    result.reserve(finalText.size());
    size_t start = 0;
    while (true) {
        const size_t nl = finalText.find(u'\n', start);
        std::u16string line =
            finalText.substr(start, nl == std::u16string::npos ? std::u16string::npos : nl - start);
        // Reopen, at the right end, what the line before left open (last found first).
        for (const BBCode& c : carried) {
            line += c.content;
        }
        std::vector<BBCode> codes;
        engine::TextMarkupState state;
        for (long i = static_cast<long>(line.size()) - 1; i >= 0;) {
            long k = i;
            if (line[static_cast<size_t>(i)] != u']' ||
                !ParseSymbolR(line, k, &colors, false, state)) {
                --i;
                continue;
            }
            BBCode code;
            // On success k is the position before the "[", so the tag covers k+1 to i and is i - k
            // characters long.
            code.index = static_cast<size_t>(k + 1);
            code.content = line.substr(code.index, static_cast<size_t>(i - k));
            i = k;
            bool opens = false;
            // A parsed tag of no paired kind stays in the line as written and never enters the
            // list.
            if (!Classify(code.content, code.ctype, opens)) {
                continue;
            }
            code.start = opens;
            codes.push_back(code);
            if (!opens) {
                SetupRefCode(codes, codes.size() - 1);
            }
        }
        carried.clear();
        // Close what stays open at the left end of the line.
        const size_t found = codes.size();
        // Goes from the innermost open tag outwards, so "x[i][b]" becomes "[/b][/i]x[i][b]",
        // properly nested. The bound is the count before the loop, because closing tags are
        // appended to codes meanwhile.
        for (size_t k = found; k-- > 0;) {
            if (!codes[k].start || !codes[k].isEndless) {
                continue;
            }
            carried.push_back(codes[k]);
            const std::u16string_view tag = ClosingTag(codes[k].ctype);
            line.insert(0, tag);
            // Inserting at the front shifts the tags already listed, including closings added in
            // earlier rounds.
            for (BBCode& c : codes) {
                c.index += tag.size();
            }
            BBCode closing;
            closing.content = std::u16string(tag);
            closing.index = 0;
            closing.ctype = codes[k].ctype;
            closing.isEndless = false;
            closing.refCode = static_cast<int>(k);
            codes[k].isEndless = false;
            // The size before the push is the index the new closing tag is about to get.
            codes[k].refCode = static_cast<int>(codes.size());
            codes.push_back(closing);
        }
        // Swap the spellings of each pair, rightmost first so positions to the left hold.
        std::vector<std::pair<size_t, std::u16string>> edits;
        for (const BBCode& c : codes) {
            if (c.refCode >= 0) {
                // The partner's spelling is copied before the line is edited; lengths is filled by
                // the same test in the same order, so both share one index.
                edits.emplace_back(c.index, codes[static_cast<size_t>(c.refCode)].content);
            }
        }
        std::vector<size_t> lengths;
        for (const BBCode& c : codes) {
            if (c.refCode >= 0) {
                lengths.push_back(c.content.size());
            }
        }
        std::vector<size_t> order(edits.size());
        for (size_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return edits[a].first > edits[b].first; });
        // For "[/b]hi[b]" the tag at 6 is replaced first, giving "[/b]hi[/b]", then the one at 0,
        // giving "[b]hi[/b]".
        for (size_t k : order) {
            line.replace(edits[k].first, lengths[k], edits[k].second);
        }
        result += line;
        if (nl == std::u16string::npos) {
            break;
        }
        result.push_back(u'\n');
        start = nl + 1;
    }
    finalText.swap(result);
}

bool UITextLayout::IsSuffixCJKSymbol(char16_t ch) {
    return std::find(std::begin(SuffixCJKSymbols), std::end(SuffixCJKSymbols), ch) !=
           std::end(SuffixCJKSymbols);
}

// The second test adds the marks outside the range, U+201D and the full-width forms; Hangul
// syllables, from U+AC00, do not count.
bool UITextLayout::IsCJK(char16_t ch) {
    return (ch >= 0x2E80 && ch <= 0x9FFF) || IsSuffixCJKSymbol(ch);
}

// A closing mark passes only after another one: U+3002 after U+FF09 gives true, after a letter
// false. Any other ch passes whatever prev is.
bool UITextLayout::CJKSymbolCheck(char16_t ch, char16_t prev) {
    return !(IsSuffixCJKSymbol(ch) && !IsSuffixCJKSymbol(prev));
}

}  // namespace qov
