/*
 * Splits text at newlines, hands each line to the line fixer and joins the results with the same
 * newlines. For the text input it can also work out which source unit each printed unit shows, not
 * by tracking the fix but by comparing its result with the source afterwards. That matching turns
 * shaped forms back into letters and follows runs of neighbours in either direction, marking
 * source units as used so that repeated letters get different places.
 */
#include "ui/ArabicFixer.h"

#include <cstdlib>

#include "engine/text/Unicode.h"
#include "ui/ArabicFixerTool.h"
#include "ui/ArabicTable.h"

namespace qov {

std::u16string ArabicFixer::Fix(std::u16string_view str, bool showTashkeel, bool useHinduNumbers,
                                bool considerBBCode) {
    const ArabicFixerTool::Options options{showTashkeel, useHinduNumbers, considerBBCode};
    // Lines are fixed one by one; empty lines stay.
    std::u16string out;
    out.reserve(str.size());
    size_t start = 0;
    // A newline at the end leaves an empty last line, for which nothing is appended, so the number
    // of lines stays the same.
    while (true) {
        const size_t nl = str.find(u'\n', start);
        const std::u16string_view line = str.substr(
            start, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - start);
        ArabicFixerTool::AppendFixMixLangLine(line, true, options, out);
        if (nl == std::u16string_view::npos) {
            return out;
        }
        out += u'\n';
        start = nl + 1;
    }
}

std::string ArabicFixer::Fix(std::string_view utf8, bool showTashkeel, bool useHinduNumbers,
                             bool considerBBCode) {
    return engine::Unicode::ToUtf8(
        Fix(engine::Unicode::FromUtf8(utf8), showTashkeel, useHinduNumbers, considerBBCode));
}

std::u16string ArabicFixer::FixInputText(std::u16string_view text, bool isSupportArabic,
                                         bool hideInput, std::vector<int>* sourceOfUnit) {
    // The text comes back unchanged here, so unit i shows unit i.
    if (!isSupportArabic || hideInput) {
        if (sourceOfUnit) {
            sourceOfUnit->resize(text.size());
            for (size_t i = 0; i < text.size(); ++i) {
                (*sourceOfUnit)[i] = static_cast<int>(i);
            }
        }
        return std::u16string(text);
    }
    std::u16string fixed = Fix(text, true, false, false);
    if (sourceOfUnit) {
        MapFixedText(text, fixed, *sourceOfUnit);
    }
    return fixed;
}

namespace {

// The letters one printed unit stands for: a shaped form its letter, a ligature its two.
struct Letters {
    char16_t c[2];
    int n;
};

Letters LettersOf(char16_t u) {
    // Lam with each alef, isolated and final.
    static constexpr char16_t kAlefs[4] = {0x0622, 0x0623, 0x0625, 0x0627};
    if (u >= 0xFEF5 && u <= 0xFEFC) {
        // Each alef has an isolated and a final form side by side: 0xFEF9 is 4 past the start, and
        // 4 / 2 = 2 picks 0x0625.
        return {{0x0644, kAlefs[(u - 0xFEF5) / 2]}, 2};
    }
    if (u >= 0xFC60 && u <= 0xFC62) {
        return {{0x0651, static_cast<char16_t>(0x064E + (u - 0xFC60))}, 2};
    }
    if (u >= 0xFB00 && u <= 0xFEFF) {
        // A letter's forms follow its isolated one; a letter with two forms is followed at
        // once by the next letter, so the nearest isolated form at or below is the one.
        const ArabicMapping* best = nullptr;
        for (const ArabicMapping& m : ArabicTable::ArabicMapper().mapList()) {
            // With isolated forms at 0xFE8D and 0xFE8F, 0xFE90 is within 3 of both and goes to the
            // nearer, 0xFE8F.
            if (u >= m.to && u <= m.to + 3 && (!best || m.to > best->to)) {
                best = &m;
            }
        }
        if (best) {
            return {{static_cast<char16_t>(best->from), 0}, 1};
        }
    }
    return {{u, 0}, 1};
}

bool SameLetter(char16_t source, char16_t letter) {
    // Brackets are mirrored in reversed runs, so a printed ")" may come from a "(".
    return source == letter || engine::Unicode::MirrorOf(source) == letter;
}

// One line: the printed units in visual order matched to the logical units they show.
void MapLine(std::u16string_view src, size_t srcBase, std::u16string_view out, size_t outBase,
             std::vector<char>& used, std::vector<int>& map) {
    const auto fits = [&](int i, const Letters& l) {
        if (i < 0 || static_cast<size_t>(i) + static_cast<size_t>(l.n) > src.size()) {
            return false;
        }
        const auto at = [&](int k) { return src[static_cast<size_t>(i + k)]; };
        const auto free = [&](int k) { return !used[srcBase + static_cast<size_t>(i + k)]; };
        if (l.n == 1) {
            return free(0) && SameLetter(at(0), l.c[0]);
        }
        // Either order fits, because a shadda and its vowel mark combine whichever was typed
        // first.
        return free(0) && free(1) &&
               ((SameLetter(at(0), l.c[0]) && SameLetter(at(1), l.c[1])) ||
                (SameLetter(at(0), l.c[1]) && SameLetter(at(1), l.c[0])));
    };
    int prevStart = -1;
    int prevEnd = -1;
    const int len = static_cast<int>(src.size());
    for (size_t o = 0; o < out.size(); ++o) {
        const Letters l = LettersOf(out[o]);
        int pick = -1;
        // The text goes on in either direction from the previous unit...
        if (prevEnd >= 0 && fits(prevEnd, l)) {
            pick = prevEnd;
        } else if (prevStart >= 0 && fits(prevStart - l.n, l)) {
            pick = prevStart - l.n;
        } else {
            // ...or jumps: the match nearest to where a right-to-left line puts this unit.
            const int expected = len - 1 - static_cast<int>(o);
            int best = 1 << 30;
            for (int i = 0; i < len; ++i) {
                if (fits(i, l) && std::abs(i - expected) < best) {
                    best = std::abs(i - expected);
                    pick = i;
                }
            }
        }
        // An unmatched unit keeps -1, and the previous place stays, so the run can go on after it.
        if (pick < 0) {
            continue;
        }
        for (int k = 0; k < l.n; ++k) {
            used[srcBase + static_cast<size_t>(pick + k)] = 1;
        }
        // A ligature maps to the lower of its two source units.
        map[outBase + o] = static_cast<int>(srcBase) + pick;
        prevStart = pick;
        prevEnd = pick + l.n;
    }
}

}  // namespace

void ArabicFixer::MapFixedText(std::u16string_view source, std::u16string_view fixed,
                               std::vector<int>& sourceOfUnit) {
    sourceOfUnit.assign(fixed.size(), -1);
    // Shared by all lines and indexed by source position, hence srcBase in MapLine.
    std::vector<char> used(source.size(), 0);
    // Fix keeps the lines and their order.
    size_t s0 = 0;
    size_t o0 = 0;
    while (s0 <= source.size() && o0 <= fixed.size()) {
        size_t s1 = source.find(u'\n', s0);
        size_t o1 = fixed.find(u'\n', o0);
        if (s1 == std::u16string_view::npos) {
            s1 = source.size();
        }
        if (o1 == std::u16string_view::npos) {
            o1 = fixed.size();
        }
        const std::u16string_view sl = source.substr(s0, s1 - s0);
        const std::u16string_view ol = fixed.substr(o0, o1 - o0);
        // A line without Arabic comes out of Fix as it went in, so the identity is exact and no
        // search is needed.
        if (sl == ol) {
            for (size_t k = 0; k < ol.size(); ++k) {
                sourceOfUnit[o0 + k] = static_cast<int>(s0 + k);
            }
        } else {
            MapLine(sl, s0, ol, o0, used, sourceOfUnit);
        }
        if (s1 >= source.size() || o1 >= fixed.size()) {
            break;
        }
        // Newlines stand for each other, and the next pair of lines starts after them.
        sourceOfUnit[o1] = static_cast<int>(s1);
        s0 = s1 + 1;
        o0 = o1 + 1;
    }
}

}  // namespace qov
