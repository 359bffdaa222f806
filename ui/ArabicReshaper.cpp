/*
 * Turns Arabic text into presentation-form characters while keeping its logical order. A table
 * set, built once from the engine's Unicode data, gives each known letter its joining forms and
 * each enabled ligature its glyphs. Reshape walks the text once, dropping marks and choosing each
 * letter's form from the letter before it, whose own form it may revise. A second pass over the
 * shaped list replaces ligature sequences, and a last one writes out the glyphs. The tables are
 * read-only once built; the working list is kept per thread.
 */
#include "ui/ArabicReshaper.h"

#include <array>
#include <cstdint>
#include <vector>

#include "engine/text/Unicode.h"

namespace qov::Bidi {

namespace {

// The values from 0 up index a Forms array. kUnsupported marks characters without forms and
// finished ligature glyphs, both of which are written out unchanged.
enum Form : int8_t { kUnsupported = -1, kIsolated = 0, kInitial = 1, kMedial = 2, kFinal = 3 };

constexpr char16_t kTatweel = 0x0640;
constexpr char16_t kZWJ = 0x200D;
constexpr char16_t kFirstLetter = 0x0600;
constexpr char16_t kLastLetter = 0x08FF;

using Forms = std::array<char16_t, 4>;  // 0 where a form does not exist

struct Ligature {
    std::u16string letters;
    Forms forms{};
};

int Slot(engine::PositionalForm f) {
    switch (f) {
        case engine::PositionalForm::Isolated:
            return kIsolated;
        case engine::PositionalForm::Initial:
            return kInitial;
        case engine::PositionalForm::Medial:
            return kMedial;
        case engine::PositionalForm::Final:
            return kFinal;
        default:
            return -1;
    }
}

// The letter and ligature tables, from the presentation forms' decompositions.
struct Tables {
    // Both arrays are indexed by letter - U+0600. `known` tells a letter with an entry from one
    // whose slots were simply never filled.
    std::array<Forms, kLastLetter - kFirstLetter + 1> letters{};
    std::array<bool, kLastLetter - kFirstLetter + 1> known{};
    std::vector<Ligature> ligatures;

    Tables() {
        std::u16string base;
        // `base` is shared and overwritten for each character, so a callback has to use it before
        // returning. Characters whose form has no slot are skipped.
        auto scan = [&](char32_t from, char32_t to, auto&& take) {
            for (char32_t c = from; c <= to; ++c) {
                const int slot = Slot(engine::Unicode::FormOf(c, &base));
                if (slot >= 0) {
                    take(static_cast<char16_t>(c), slot, base);
                }
            }
        };
        // Takes decompositions into exactly one letter of the covered range; longer ones belong to
        // ligatures. The first glyph found for a slot stays.
        auto letter = [&](char16_t c, int slot, const std::u16string& b) {
            if (b.size() != 1 || b[0] < kFirstLetter || b[0] > kLastLetter) {
                return;
            }
            const size_t k = b[0] - kFirstLetter;
            known[k] = true;
            if (letters[k][static_cast<size_t>(slot)] == 0) {
                letters[k][static_cast<size_t>(slot)] = c;
            }
        };
        // Forms-B first: where both blocks hold a form, the basic one wins.
        scan(0xFE70, 0xFEFF, letter);
        scan(0xFB50, 0xFDFF, letter);
        const size_t t = kTatweel - kFirstLetter;
        known[t] = true;
        letters[t] = {kTatweel, kTatweel, kTatweel, kTatweel};

        // The enabled ligatures, in table order: Allah, then lam with each alef.
        for (char16_t isolated : {0xFDF2, 0xFEFB, 0xFEF7, 0xFEF9, 0xFEF5}) {
            Ligature lig;
            // The call is made for the letters it writes; the forms, the isolated one included,
            // are filled by the two scans below.
            engine::Unicode::FormOf(isolated, &lig.letters);
            ligatures.push_back(lig);
        }
        auto ligature = [&](char16_t c, int slot, const std::u16string& b) {
            for (Ligature& lig : ligatures) {
                if (lig.letters == b && lig.forms[static_cast<size_t>(slot)] == 0) {
                    lig.forms[static_cast<size_t>(slot)] = c;
                }
            }
        };
        // Here Forms-A comes first, so its glyph wins when a ligature form occurs in both blocks.
        scan(0xFB50, 0xFDFF, ligature);
        scan(0xFE70, 0xFEFF, ligature);
    }

    bool IsLigatureStart(char16_t c) const {
        for (const Ligature& lig : ligatures) {
            if (!lig.letters.empty() && lig.letters[0] == c) {
                return true;
            }
        }
        return false;
    }

    const Forms* Of(char16_t c) const {
        // The joiner has all four slots filled, so it passes every joining test and makes its
        // neighbours connect.
        static const Forms kJoiner = {kZWJ, kZWJ, kZWJ, kZWJ};
        if (c == kZWJ) {
            return &kJoiner;
        }
        if (c < kFirstLetter || c > kLastLetter || !known[c - kFirstLetter]) {
            return nullptr;
        }
        return &letters[c - kFirstLetter];
    }
};

const Tables& TheTables() {
    static const Tables tables;
    return tables;
}

struct Shaped {
    char16_t letter;
    int8_t form;
    bool gone = false;   // a ligature took its place
    const Forms* forms;  // null for characters outside the table
};

// Joining ability is read from the forms a letter has: a final or medial form means it can connect
// to the letter before it. A null pointer joins nothing.
bool JoinsBefore(const Forms* f) {
    return f && ((*f)[kFinal] != 0 || (*f)[kMedial] != 0);
}
bool JoinsAfter(const Forms* f) {
    return f && ((*f)[kInitial] != 0 || (*f)[kMedial] != 0);
}
bool JoinsBoth(const Forms* f) {
    return f && (*f)[kMedial] != 0;
}

}  // namespace

bool ArabicReshaper::IsHaraka(char16_t c) {
    return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E8) ||
           (c >= 0x06EA && c <= 0x06ED) || (c >= 0x08D4 && c <= 0x08FF);
}

std::u16string ArabicReshaper::Reshape(std::u16string_view s) {
    const Tables& tables = TheTables();
    // Reused between calls on a thread to keep its capacity, hence the clear before each use.
    thread_local std::vector<Shaped> out;
    out.clear();
    for (char16_t c : s) {
        if (IsHaraka(c)) {
            continue;
        }
        const Forms* f = tables.Of(c);
        if (!f) {
            out.push_back({c, kUnsupported, false, nullptr});
        } else if (out.empty()) {
            out.push_back({c, kIsolated, false, f});
        } else {
            Shaped& prev = out.back();
            // The last test covers a letter already joined to the one before it: accepting another
            // join would need a medial form.
            if (prev.form == kUnsupported || !JoinsBefore(f) || !JoinsAfter(prev.forms) ||
                (prev.form == kFinal && !JoinsBoth(prev.forms))) {
                out.push_back({c, kIsolated, false, f});
            } else if (prev.form == kIsolated) {
                prev.form = kInitial;
                out.push_back({c, kFinal, false, f});
            } else {
                // Three dual-joining letters in a row go from isolated, to initial and final, to
                // initial, medial and final: each new letter enters as final and turns medial if
                // another one joins it.
                prev.form = kMedial;
                out.push_back({c, kFinal, false, f});
            }
        }
        // A joiner has served once the letter after it is shaped.
        if (out.size() > 1 && out[out.size() - 2].letter == kZWJ) {
            out.erase(out.end() - 2);
        }
    }
    // A joiner at the end has already given the letter before it an initial or medial form, so it
    // can go.
    if (!out.empty() && out.back().letter == kZWJ) {
        out.pop_back();
    }

    // Ligatures, leftmost first, each match taken whole.
    const size_t n = out.size();
    // The list keeps its length during this pass, since swallowed letters are only flagged; `n`
    // and the positions stay valid.
    for (size_t p = 0; p < n;) {
        size_t matched = 0;
        if (tables.IsLigatureStart(out[p].letter)) {
            for (const Ligature& lig : tables.ligatures) {
                const size_t len = lig.letters.size();
                if (len == 0 || p + len > n) {
                    continue;
                }
                bool same = true;
                for (size_t k = 0; k < len && same; ++k) {
                    same = out[p + k].letter == lig.letters[k];
                }
                if (!same) {
                    continue;
                }
                // Set even when the ligature lacks the needed form, so the whole sequence is
                // stepped over and its letters keep their own forms.
                matched = len;
                // The first letter's form shows whether the sequence joins what precedes it, the
                // last one's whether it joins what follows. After a beh, lam is medial and alef
                // final, which gives the final ligature.
                const int first = out[p].form;
                const int last = out[p + len - 1].form;
                const bool lastEnds = last == kIsolated || last == kFinal;
                int form = -1;
                if (first == kIsolated || first == kInitial) {
                    form = lastEnds ? kIsolated : kInitial;
                } else if (first == kMedial || first == kFinal) {
                    form = lastEnds ? kFinal : kMedial;
                }
                if (form >= 0 && lig.forms[static_cast<size_t>(form)] != 0) {
                    out[p] = {lig.forms[static_cast<size_t>(form)], kUnsupported, false, nullptr};
                    for (size_t k = 1; k < len; ++k) {
                        out[p + k].gone = true;
                    }
                }
                break;
            }
        }
        p += matched ? matched : 1;
    }

    std::u16string result;
    result.resize(n);
    size_t w = 0;
    for (const Shaped& sh : out) {
        if (sh.gone) {
            continue;
        }
        char16_t c = sh.letter;
        if (sh.form != kUnsupported) {
            // An empty slot falls back to the plain letter, so a zero character never reaches the
            // text from the table.
            const char16_t f = (*sh.forms)[static_cast<size_t>(sh.form)];
            c = f != 0 ? f : sh.letter;
        }
        result[w++] = c;
    }
    result.resize(w);
    return result;
}

}  // namespace qov::Bidi
