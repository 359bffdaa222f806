/*
 * Puts right-to-left text into display order by the Unicode Bidirectional Algorithm, with
 * markup-aware operations on top. The text operations expand escapes, split at newlines, shape
 * each line and hand it to GetSingleLineDisplay, which classifies the units and runs the resolver.
 * Run has a fixed order: match isolates, settle the paragraph level, assign explicit levels,
 * resolve run sequences, give removed characters a level and apply the line rule. GetReordering
 * reads the result afterwards. The steps share arrays with one entry per UTF-16 unit.
 */
#include "ui/BidiReference.h"

#include <algorithm>
#include <utility>

#include "ui/ArabicReshaper.h"
#include "ui/UITextLayout.h"

namespace qov::Bidi {

using engine::BidiClass;
using engine::Unicode;

namespace {

// The deepest explicit level. Resolving adds 2 to an even level or 1 to an odd one, so 124 and 125
// both end at 126 at most, which fits the 8-bit levels.
constexpr int kMaxDepth = 125;

// Each class is one bit of a 32-bit mask, which needs the class values to stay below 32.
bool IsRemovedByX9(BidiClass t) {
    constexpr uint32_t kMask = (1u << static_cast<uint32_t>(BidiClass::LRE)) |
                               (1u << static_cast<uint32_t>(BidiClass::RLE)) |
                               (1u << static_cast<uint32_t>(BidiClass::LRO)) |
                               (1u << static_cast<uint32_t>(BidiClass::RLO)) |
                               (1u << static_cast<uint32_t>(BidiClass::PDF)) |
                               (1u << static_cast<uint32_t>(BidiClass::BN));
    return ((1u << static_cast<uint32_t>(t)) & kMask) != 0;
}

bool IsIsolateInitiator(BidiClass t) {
    return t == BidiClass::LRI || t == BidiClass::RLI || t == BidiClass::FSI;
}

constexpr uint32_t Bit(BidiClass t) {
    return 1u << static_cast<uint32_t>(t);
}

bool IsNeutralOrIsolate(BidiClass t) {
    constexpr uint32_t kMask = Bit(BidiClass::B) | Bit(BidiClass::S) | Bit(BidiClass::WS) |
                               Bit(BidiClass::ON) | Bit(BidiClass::LRI) | Bit(BidiClass::RLI) |
                               Bit(BidiClass::FSI) | Bit(BidiClass::PDI);
    return (Bit(t) & kMask) != 0;
}

// Whitespace for the line rule, by the original classes.
bool IsLineWhitespace(BidiClass t) {
    switch (t) {
        case BidiClass::LRE:
        case BidiClass::RLE:
        case BidiClass::LRO:
        case BidiClass::RLO:
        case BidiClass::PDF:
        case BidiClass::LRI:
        case BidiClass::RLI:
        case BidiClass::FSI:
        case BidiClass::PDI:
        case BidiClass::BN:
        case BidiClass::WS:
            return true;
        default:
            return false;
    }
}

BidiClass DirectionOfLevel(int level) {
    return (level & 1) ? BidiClass::R : BidiClass::L;
}

// Numbers count as right-to-left for neutrals and brackets.
BidiClass StrongForNeutrals(BidiClass t) {
    return (t == BidiClass::EN || t == BidiClass::AN) ? BidiClass::R : t;
}

// The twelve escapes, in their order.
struct Escape {
    char16_t name[3];
    char16_t code;
};
constexpr Escape kEscapes[] = {
    {{u'L', u'R', u'I'}, 0x2066}, {{u'R', u'L', u'I'}, 0x2067}, {{u'F', u'S', u'I'}, 0x2068},
    {{u'P', u'D', u'I'}, 0x2069}, {{u'L', u'R', u'E'}, 0x202A}, {{u'R', u'L', u'E'}, 0x202B},
    {{u'L', u'R', u'O'}, 0x202D}, {{u'R', u'L', u'O'}, 0x202E}, {{u'P', u'D', u'F'}, 0x202C},
    {{u'L', u'R', u'M'}, 0x200E}, {{u'R', u'L', u'M'}, 0x200F}, {{u'A', u'L', u'M'}, 0x061C},
};

// First strong class's level, or -1 when none.
int StrongLevel(char16_t c) {
    // Uses the plain classes without the label's flags, so a Latin letter still counts as
    // left-to-right here even where the flags make it a number.
    const BidiClass t = UnicodeCharMap::GetType1(c);
    if (t == BidiClass::R || t == BidiClass::AL) {
        return 1;
    }
    if (t == BidiClass::L) {
        return 0;
    }
    return -1;
}

// The views point into `s`, which has to outlive them. There is always at least one line: empty
// text gives one empty view, and "a\n" gives "a" and an empty one.
void SplitLines(std::u16string_view s, std::vector<std::u16string_view>& lines) {
    lines.clear();
    size_t start = 0;
    while (true) {
        const size_t nl = s.find(u'\n', start);
        if (nl == std::u16string_view::npos) {
            lines.push_back(s.substr(start));
            return;
        }
        lines.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

// The character after the bracket decides: "[-]" and "[/b]" close, "[b]" opens.
bool IsClosingTag(std::u16string_view tag) {
    return tag.size() >= 2 && (tag[1] == u'-' || tag[1] == u'/');
}

}  // namespace

// ---- text operations ----

std::u16string BidiReference::ReplaceInputChar(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // An escape is five units long: "&", three capital letters and ";". "a&LRM;b" becomes
        // three units, while "&amp;" has the right shape but no entry and is copied as it stands.
        if (c == u'&' && i + 4 < s.size() && s[i + 4] == u';') {
            const Escape* hit = nullptr;
            for (const Escape& e : kEscapes) {
                if (s[i + 1] == e.name[0] && s[i + 2] == e.name[1] && s[i + 3] == e.name[2]) {
                    hit = &e;
                    break;
                }
            }
            if (hit) {
                out.push_back(hit->code);
                // Together with the loop's own step this moves past the semicolon.
                i += 4;
                continue;
            }
        }
        // Carriage returns are dropped, so positions in the result need not match those in the
        // input.
        if (c != u'\r') {
            out.push_back(c);
        }
    }
    return out;
}

int BidiReference::GetBaseLevel(std::u16string_view s) {
    const std::u16string t = ReplaceInputChar(s);
    // Digits, spaces and punctuation give no answer and are passed over. Unlike FirstStrongLevel,
    // this also looks inside isolates.
    for (char16_t c : t) {
        if (const int l = StrongLevel(c); l >= 0) {
            return l;
        }
    }
    return 0;
}

int BidiReference::GetBBCodeBaseLevel(std::u16string_view s) {
    const std::u16string t = ReplaceInputChar(s);
    size_t i = 0;
    while (i < t.size()) {
        // A recognised tag moves `i` past itself, so the loop goes on without a step of its own.
        // Any other bracket is judged as an ordinary character.
        if (t[i] == u'[' && !UITextLayout::ParseSymbol2(t, i).empty()) {
            continue;
        }
        if (const int l = StrongLevel(t[i]); l >= 0) {
            return l;
        }
        ++i;
    }
    return 0;
}

int BidiReference::GetHtmlBaseLevel(std::u16string_view s) {
    const std::u16string t = ReplaceInputChar(s);
    const std::u16string_view v(t);
    size_t i = 0;
    while (i < v.size()) {
        if (v[i] == u'<') {
            // A "<" without a later ">" is no tag and is treated as text.
            const size_t close = v.find(u'>', i + 1);
            if (close != std::u16string_view::npos) {
                i = close + 1;
                continue;
            }
        } else if (v[i] == u'&') {
            bool entity = false;
            // Entities are skipped whole, because their Latin letters would otherwise decide the
            // level: the "n" of "&nbsp;" would give 0 even before Hebrew text.
            for (std::u16string_view e : {u"&lt;", u"&gt;", u"&nbsp;"}) {
                if (v.substr(i, e.size()) == e) {
                    i += e.size();
                    entity = true;
                    break;
                }
            }
            if (entity) {
                continue;
            }
        }
        if (const int l = StrongLevel(v[i]); l >= 0) {
            return l;
        }
        ++i;
    }
    return 0;
}

// Puts an ALM and a PDI around each stretch that is neither right-to-left nor whitespace, and
// around what tags enclose. `runs` is 1 while such a stretch is open, and `tags` counts the ALMs
// opened by tags and newlines. "ab cd" becomes ALM ab PDI, a space, ALM cd PDI.
std::u16string BidiReference::AddALM(std::u16string_view s) {
    constexpr char16_t kALM = 0x061C;
    constexpr char16_t kPDI = 0x2069;
    std::u16string out;
    out.reserve(s.size() * 2);
    int tags = 0;
    int runs = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == u'[') {
            const std::u16string tag = UITextLayout::ParseSymbol2(s, i);
            if (!tag.empty()) {
                // A colour comes back as its digits.
                const std::u16string written = tag[0] == u'[' ? tag : u"[" + tag + u"]";
                if (IsClosingTag(written)) {
                    // The PDI goes before the closing tag and the ALM after the opening one, so
                    // the pair surrounds the content and leaves out the tags themselves.
                    out.push_back(kPDI);
                    out += written;
                    --tags;
                } else {
                    out += written;
                    out.push_back(kALM);
                    ++tags;
                }
                continue;
            }
        }
        const char16_t c = s[i];
        ++i;
        if (c == u'\n') {
            // A newline closes one open level and opens another for the next line, so `tags` is at
            // least 1 afterwards.
            if (tags >= 1) {
                out.push_back(kPDI);
                --tags;
            }
            out.push_back(u'\n');
            out.push_back(kALM);
            ++tags;
            continue;
        }
        const BidiClass t = UnicodeCharMap::GetType1(c);
        if (t == BidiClass::R || t == BidiClass::AL || t == BidiClass::WS) {
            if (runs >= 1) {
                out.push_back(kPDI);
                --runs;
            }
        } else if (runs <= 0) {
            out.push_back(kALM);
            ++runs;
        }
        out.push_back(c);
    }
    if (runs >= 1) {
        out.push_back(kPDI);
    }
    // Whatever tags and newlines left open is closed at the end of the text.
    for (; tags > 0; --tags) {
        out.push_back(kPDI);
    }
    return out;
}

void BidiReference::GetCodes(std::u16string_view s, ArabicType type, std::vector<BidiClass>& out) {
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out[i] = UnicodeCharMap::GetType(s[i], type);
    }
}

void BidiReference::GetBracketTypes(std::u16string_view s, std::vector<uint8_t>& out) {
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        switch (s[i]) {
            case u'(':
            case u'[':
            case u'{':
            case u'<':
                out[i] = kOpen;
                break;
            case u')':
            case u']':
            case u'}':
            case u'>':
                out[i] = kClose;
                break;
            default:
                out[i] = kNone;
        }
    }
}

// Both brackets of a kind share one value, so pairing is a plain equality test. Other characters
// keep their own value, which the resolver does not read because their type is kNone.
void BidiReference::GetBracketValues(std::u16string_view s, std::vector<char16_t>& out) {
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // "<" and ">" match as square brackets.
        switch (s[i]) {
            case u'(':
            case u')':
                out[i] = u')';
                break;
            case u'[':
            case u']':
            case u'<':
            case u'>':
                out[i] = u']';
                break;
            case u'{':
            case u'}':
                out[i] = u'}';
                break;
            default:
                out[i] = s[i];
        }
    }
}

std::u16string BidiReference::GetSingleLineDisplay(std::u16string_view s, int level,
                                                   bool replaceChar, ArabicType type) {
    std::u16string replaced;
    if (replaceChar) {
        replaced = ReplaceInputChar(s);
        // The view now points at the local string, which therefore lives until the function
        // returns.
        s = replaced;
    }
    if (s.empty()) {
        return std::u16string(s);
    }
    struct Scratch {
        std::vector<BidiClass> codes;
        std::vector<uint8_t> pairTypes;
        std::vector<char16_t> pairValues;
        std::vector<int> order;
        BidiReference bidi;
    };
    // The buffers and the resolver persist per thread, so consecutive lines reuse their memory.
    thread_local Scratch w;
    GetCodes(s, type, w.codes);
    GetBracketTypes(s, w.pairTypes);
    GetBracketValues(s, w.pairValues);
    BidiReference& bidi = w.bidi;
    // Any level other than 0 or 1 becomes 2, which makes the resolver detect the paragraph level
    // from the first strong character.
    bidi.Compute(w.codes.data(), w.pairTypes.data(), w.pairValues.data(), s.size(),
                 level == 0 || level == 1 ? level : 2);
    const std::vector<BidiClass>& classes = w.codes;
    std::vector<int>& order = w.order;
    bidi.GetReordering(order);
    const std::vector<uint8_t>& levels = bidi.GetLevels();
    // A reversed run turns a surrogate pair around: put each pair back in order.
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        const auto j = static_cast<size_t>(order[k + 1]);
        // Neighbours in descending order belong to a reversed run. With a high surrogate at 3 and
        // its low one at 4, the order 4, 3 is turned back to 3, 4, and the extra step keeps the
        // pair from being examined again.
        if (order[k] == order[k + 1] + 1 && Unicode::IsHighSurrogate(s[j]) &&
            Unicode::IsLowSurrogate(s[j + 1])) {
            std::swap(order[k], order[k + 1]);
            ++k;
        }
    }
    std::u16string out;
    out.reserve(s.size());
    for (int idx : order) {
        const auto i = static_cast<size_t>(idx);
        const char16_t c = s[i];
        // Direction marks have done their work once the levels are resolved and are left out of
        // the visible text, as are the embedding and isolate controls below.
        if (c == 0x200E || c == 0x200F || c == 0x061C) {
            continue;
        }
        switch (classes[i]) {
            case BidiClass::LRE:
            case BidiClass::LRO:
            case BidiClass::RLE:
            case BidiClass::RLO:
            case BidiClass::PDF:
            case BidiClass::LRI:
            case BidiClass::RLI:
            case BidiClass::FSI:
            case BidiClass::PDI:
                continue;
            default:
                break;
        }
        out.push_back((levels[i] & 1) ? Mirror::Mirrored(c) : c);
    }
    // After a huge line the buffers go back to a size that ordinary lines need.
    if (s.size() > (1u << 14)) {
        // This has to wait until the output is built, since `classes`, `order` and `levels` all
        // refer to data inside `w`.
        w = Scratch();
    }
    return out;
}

std::u16string BidiReference::GetDisplay(std::u16string_view s, int level, bool replaceChar,
                                         ArabicType type) {
    std::u16string replaced;
    if (replaceChar) {
        // Escapes are expanded once for the whole text, which is why the per-line call below
        // passes false.
        replaced = ReplaceInputChar(s);
        s = replaced;
    }
    if (s.empty()) {
        return std::u16string(s);
    }
    std::vector<std::u16string_view> lines;
    SplitLines(s, lines);
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out.push_back(u'\n');
        }
        // Each line is shaped and ordered by itself; with level 2 each one also finds its own
        // paragraph level.
        out += GetSingleLineDisplay(ArabicReshaper::Reshape(lines[i]), level, false, type);
    }
    return out;
}

std::u16string BidiReference::GetBBCodeDisplay2(std::u16string_view in, int level,
                                                ArabicType type) {
    const std::u16string s = ReplaceInputChar(in);
    if (s.empty()) {
        return s;
    }
    // Where the tags are.
    std::vector<std::pair<size_t, size_t>> tags;
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        if (s[i] == u'[' && !UITextLayout::ParseSymbol2(s, i).empty()) {
            // Tags are kept as half-open ranges in the expanded text, in ascending order, which
            // lets the loops below walk them with a single index.
            tags.emplace_back(at, i);
            continue;
        }
        ++i;
    }
    // Text without tags, or with a left-to-right base, needs no isolation and takes the plain
    // path.
    if (tags.empty() || level == 0) {
        return GetDisplay(s, level, false, type);
    }
    if (level == 2) {
        // Resolves automatic direction from the first strong character outside the tags:
        // right-to-left continues here with level 1, left-to-right goes to the plain path. With no
        // strong character the level stays 2.
        size_t t = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (t < tags.size() && i == tags[t].first) {
                // One less than the end, because the loop's increment adds it back.
                i = tags[t].second - 1;
                ++t;
                continue;
            }
            const int l = StrongLevel(s[i]);
            if (l == 1) {
                level = 1;
                break;
            }
            if (l == 0) {
                return GetDisplay(s, 0, false, type);
            }
        }
    }
    // Each tag is isolated so it keeps its spelling; an opening tag stands right of what it
    // governs in the visual result, a closing tag left of it.
    std::u16string out;
    out.reserve(s.size() + tags.size() * 2);
    std::vector<std::u16string_view> lines;
    SplitLines(s, lines);
    size_t offset = 0;
    size_t t = 0;
    std::u16string line;
    for (size_t li = 0; li < lines.size(); ++li) {
        const std::u16string_view src = lines[li];
        line.clear();
        int depth = 0;
        for (size_t i = 0; i < src.size();) {
            const size_t abs = offset + i;
            // Passes over a tag that was not taken at its start, such as one that reaches across a
            // newline; its characters are copied one by one instead.
            while (t < tags.size() && tags[t].first < abs) {
                ++t;
            }
            if (t < tags.size() && tags[t].first == abs && tags[t].second <= offset + src.size()) {
                const std::u16string_view tag =
                    std::u16string_view(s).substr(tags[t].first, tags[t].second - tags[t].first);
                if (IsClosingTag(tag)) {
                    // 0x2066 is LRI and 0x2067 RLI; the 0x2069 after the tag is the PDI that ends
                    // either. GetSingleLineDisplay drops all three again, so they affect the order
                    // but not the text.
                    line.push_back(0x2066);
                    --depth;
                } else {
                    line.push_back(0x2067);
                    ++depth;
                }
                line += tag;
                line.push_back(0x2069);
                i += tag.size();
                ++t;
                continue;
            }
            line.push_back(src[i]);
            ++i;
        }
        if (depth < 0) {
            // Each closing tag beyond the opening ones on this line puts two RLIs in front that no
            // PDI matches. From a paragraph level of 1 they raise the text by 2 each, to 3 and
            // then 5, so it stays at an odd level.
            line.insert(0, static_cast<size_t>(-depth) * 2, 0x2067);
        }
        if (li > 0) {
            out.push_back(u'\n');
        }
        out += GetSingleLineDisplay(ArabicReshaper::Reshape(line), level, false, type);
        // The extra 1 stands for the newline, which is in no line view. It keeps `offset` in step
        // with the tag positions in `s`.
        offset += src.size() + 1;
    }
    return out;
}

// ---- the algorithm ----

BidiReference::BidiReference(std::vector<BidiClass> types, std::vector<uint8_t> pairTypes,
                             std::vector<char16_t> pairValues, int paragraphLevel)
    : initial_(std::move(types)),
      pairTypes_(std::move(pairTypes)),
      pairValues_(std::move(pairValues)),
      paragraphLevel_(paragraphLevel) {
    // The bracket arrays are brought to the length of the types, so shorter ones read as "no
    // bracket" for the rest.
    pairTypes_.resize(initial_.size(), kNone);
    pairValues_.resize(initial_.size(), 0);
    Run();
}

// Runs the resolver on new input while reusing its vectors. The arrays are copied and have to hold
// `n` entries each; a paragraph level other than 0 or 1 asks for detection.
void BidiReference::Compute(const BidiClass* types, const uint8_t* pairTypes,
                            const char16_t* pairValues, size_t n, int paragraphLevel) {
    initial_.assign(types, types + n);
    pairTypes_.assign(pairTypes, pairTypes + n);
    pairValues_.assign(pairValues, pairValues + n);
    paragraphLevel_ = paragraphLevel;
    Run();
}

void BidiReference::Run() {
    const size_t n = initial_.size();
    // `types_` is rewritten by the later steps, while `initial_` keeps the given classes for the
    // rules that need them, such as isolate matching and the line rule.
    types_ = initial_;
    levels_.assign(n, 0);
    // Comes before the level detection, because FirstStrongLevel jumps over isolates with these
    // matches.
    DetermineMatchingIsolates();
    if (paragraphLevel_ != 0 && paragraphLevel_ != 1) {
        // Detection gives -1 when there is no strong character, which counts as left-to-right.
        paragraphLevel_ = std::max(FirstStrongLevel(0, n), 0);
    }
    DetermineExplicitLevels();
    // Runs and their neighbours are judged by the embedding levels, before any is resolved.
    explicit_ = levels_;
    ResolveSequences();
    // Characters taken out before the run resolution take the level before them.
    for (size_t i = 0; i < n; ++i) {
        if (IsRemovedByX9(initial_[i])) {
            types_[i] = initial_[i];
            // Going upwards matters: in a row of removed characters each copies the level its
            // predecessor has just received.
            levels_[i] = i == 0 ? static_cast<uint8_t>(paragraphLevel_) : levels_[i - 1];
        }
    }
    ApplyLineRule();
}

// Links each isolate initiator with its PDI in both directions, using a stack of open initiators;
// -1 means unmatched. In RLI, L, PDI, PDI the first and third entries are linked and the last
// stays unmatched.
void BidiReference::DetermineMatchingIsolates() {
    const size_t n = initial_.size();
    matchingPDI_.assign(n, -1);
    matchingInitiator_.assign(n, -1);
    std::vector<int>& open = open_;
    open.clear();
    for (size_t i = 0; i < n; ++i) {
        const BidiClass t = initial_[i];
        if (IsIsolateInitiator(t)) {
            open.push_back(static_cast<int>(i));
        } else if (t == BidiClass::PDI && !open.empty()) {
            matchingPDI_[static_cast<size_t>(open.back())] = static_cast<int>(i);
            matchingInitiator_[i] = open.back();
            open.pop_back();
        } else if (t == BidiClass::B) {
            // Isolates do not reach across a paragraph separator, so initiators still open here
            // stay unmatched.
            open.clear();
        }
    }
}

// Finds the direction of the first strong class in [from, to), ignoring what isolates contain, or
// -1 when there is none. It serves both the paragraph level and FSI.
int BidiReference::FirstStrongLevel(size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i) {
        const BidiClass t = initial_[i];
        if (t == BidiClass::L) {
            return 0;
        }
        if (t == BidiClass::R || t == BidiClass::AL) {
            return 1;
        }
        if (t == BidiClass::B) {
            break;
        }
        if (IsIsolateInitiator(t)) {
            if (matchingPDI_[i] < 0) {
                // An unmatched isolate reaches to the end of the paragraph, so nothing outside it
                // is left to look at.
                break;
            }
            // Lands on the PDI, and the loop's increment then goes on behind it.
            i = static_cast<size_t>(matchingPDI_[i]);
        }
    }
    return -1;
}

void BidiReference::DetermineExplicitLevels() {
    std::vector<Entry>& stack = stack_;
    stack.clear();
    // The bottom entry is the paragraph itself. The pops below check the stack size so that it
    // stays and `back()` is always valid.
    stack.push_back({static_cast<uint8_t>(paragraphLevel_), BidiClass::ON, false});
    // The overflow counters record controls refused for depth, so that their terminators do not
    // pop entries that were pushed. `validIsolates` tells whether a PDI has a pushed isolate to
    // close.
    int overflowIsolates = 0;
    int overflowEmbeddings = 0;
    int validIsolates = 0;
    const size_t n = initial_.size();
    for (size_t i = 0; i < n; ++i) {
        const BidiClass t = types_[i];
        switch (t) {
            case BidiClass::RLE:
            case BidiClass::LRE:
            case BidiClass::RLO:
            case BidiClass::LRO:
            case BidiClass::RLI:
            case BidiClass::LRI:
            case BidiClass::FSI: {
                const bool isolate = IsIsolateInitiator(t);
                bool rtl = t == BidiClass::RLE || t == BidiClass::RLO || t == BidiClass::RLI;
                if (t == BidiClass::FSI) {
                    const size_t end =
                        matchingPDI_[i] < 0 ? n : static_cast<size_t>(matchingPDI_[i]);
                    // FSI takes the direction of its own content up to its PDI, or up to the end
                    // when it has none. Content without a strong character counts as
                    // left-to-right.
                    rtl = FirstStrongLevel(i + 1, end) == 1;
                }
                if (isolate) {
                    // The initiator itself belongs to the surrounding text, so it takes the level
                    // and override from before the push. Embedding controls get no level here,
                    // since they are left out of the runs and filled in by Run.
                    levels_[i] = stack.back().level;
                    if (stack.back().override != BidiClass::ON) {
                        types_[i] = stack.back().override;
                    }
                }
                const int top = stack.back().level;
                // The next higher odd level for right-to-left, the next higher even one for
                // left-to-right: from 0 these are 1 and 2, from 1 they are 3 and 2.
                const int level = rtl ? ((top + 1) | 1) : ((top + 2) & ~1);
                if (level <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
                    if (isolate) {
                        ++validIsolates;
                    }
                    const BidiClass ov = t == BidiClass::LRO   ? BidiClass::L
                                         : t == BidiClass::RLO ? BidiClass::R
                                                               : BidiClass::ON;
                    stack.push_back({static_cast<uint8_t>(level), ov, isolate});
                } else if (isolate) {
                    ++overflowIsolates;
                } else if (overflowIsolates == 0) {
                    // Inside an overflowed isolate embeddings are not counted, and the PDF case
                    // ignores their terminators there in the same way.
                    ++overflowEmbeddings;
                }
                break;
            }
            case BidiClass::PDI: {
                // As the reference implementation does, only a PDI that closes an isolate
                // takes the override around it; a stray one stays neutral.
                bool closes = false;
                if (overflowIsolates > 0) {
                    --overflowIsolates;
                } else if (validIsolates > 0) {
                    // Closing an isolate also ends the embeddings opened inside it and never
                    // closed, both the refused ones and those still on the stack.
                    overflowEmbeddings = 0;
                    while (!stack.back().isolate && stack.size() > 1) {
                        stack.pop_back();
                    }
                    if (stack.size() > 1) {
                        stack.pop_back();
                    }
                    --validIsolates;
                    closes = true;
                }
                // Read after the pops, so a closing PDI gets the level of the text around the
                // isolate, the same as its initiator.
                levels_[i] = stack.back().level;
                if (closes && stack.back().override != BidiClass::ON) {
                    types_[i] = stack.back().override;
                }
                break;
            }
            case BidiClass::PDF:
                levels_[i] = stack.back().level;
                // A PDF inside an overflowed isolate has nothing to close, so this branch is left
                // empty on purpose of order: it keeps the later ones from running.
                if (overflowIsolates > 0) {
                } else if (overflowEmbeddings > 0) {
                    --overflowEmbeddings;
                } else if (!stack.back().isolate && stack.size() >= 2) {
                    // An isolate entry is not popped by a PDF; only its PDI or a paragraph
                    // separator takes it off.
                    stack.pop_back();
                }
                break;
            case BidiClass::B:
                // A paragraph separator ends every embedding.
                stack.resize(1);
                overflowIsolates = 0;
                overflowEmbeddings = 0;
                validIsolates = 0;
                levels_[i] = static_cast<uint8_t>(paragraphLevel_);
                break;
            default:
                levels_[i] = stack.back().level;
                if (stack.back().override != BidiClass::ON) {
                    // Under an override every ordinary character takes the forced class, so Latin
                    // letters after RLO are resolved as R.
                    types_[i] = stack.back().override;
                }
                break;
        }
    }
}

void BidiReference::ResolveSequences() {
    const size_t n = initial_.size();
    // Level runs over the characters that stay after X9.
    std::vector<int>& runStart = runStart_;
    std::vector<int>& runOf = runOf_;
    std::vector<int>& kept = kept_;
    runStart.clear();
    runOf.assign(n, -1);
    kept.clear();
    for (size_t i = 0; i < n; ++i) {
        if (IsRemovedByX9(initial_[i])) {
            continue;
        }
        // A new run starts wherever the level differs from that of the last kept character;
        // removed characters in between do not split a run.
        if (kept.empty() || explicit_[static_cast<size_t>(kept.back())] != explicit_[i]) {
            runStart.push_back(static_cast<int>(kept.size()));
        }
        runOf[i] = static_cast<int>(runStart.size() - 1);
        kept.push_back(static_cast<int>(i));
    }
    const size_t runs = runStart.size();
    // The end marker lets run r be read as runStart[r] up to runStart[r + 1]. Kept levels 0, 0, 1,
    // 1, 0 give 0, 2, 4, 5.
    runStart.push_back(static_cast<int>(kept.size()));
    // Isolating run sequences: a run that ends in an isolate initiator continues with the
    // run of its matching PDI.
    std::vector<int>& seq = seq_;
    for (size_t r = 0; r < runs; ++r) {
        const int first = kept[static_cast<size_t>(runStart[r])];
        // A run that starts with a matched PDI continues an earlier run and is resolved as part of
        // that sequence.
        if (initial_[static_cast<size_t>(first)] == BidiClass::PDI &&
            matchingInitiator_[static_cast<size_t>(first)] >= 0) {
            continue;
        }
        seq.clear();
        size_t cur = r;
        while (true) {
            for (int k = runStart[cur]; k < runStart[cur + 1]; ++k) {
                seq.push_back(kept[static_cast<size_t>(k)]);
            }
            const auto last = static_cast<size_t>(seq.back());
            if (!IsIsolateInitiator(initial_[last]) || matchingPDI_[last] < 0) {
                break;
            }
            const int next = runOf[static_cast<size_t>(matchingPDI_[last])];
            // The chain may only move forward, which guarantees that the loop ends.
            if (next < 0 || static_cast<size_t>(next) <= cur) {
                break;
            }
            cur = static_cast<size_t>(next);
        }
        ResolveSequence(seq);
    }
}

// Applies the weak, bracket, neutral and implicit rules to one sequence. `seq` holds ascending
// text positions, has at least one entry, and all its characters share one explicit level.
void BidiReference::ResolveSequence(const std::vector<int>& seq) {
    const size_t len = seq.size();
    const size_t n = initial_.size();
    const int level = explicit_[static_cast<size_t>(seq[0])];
    // sos and eos from the neighbouring levels.
    int prev = seq[0] - 1;
    while (prev >= 0 && IsRemovedByX9(initial_[static_cast<size_t>(prev)])) {
        --prev;
    }
    // At the edge of the text the paragraph level stands in for the missing neighbour. The higher
    // of the two levels decides the direction: a level 1 run after level 0 text starts with R.
    const int prevLevel = prev >= 0 ? explicit_[static_cast<size_t>(prev)] : paragraphLevel_;
    const BidiClass sos = DirectionOfLevel(std::max(prevLevel, level));
    const auto last = static_cast<size_t>(seq.back());
    int succLevel;
    if (IsIsolateInitiator(initial_[last])) {
        // The text after an initiator that ends the sequence belongs to the isolate, so it is not
        // the neighbour to compare with.
        succLevel = paragraphLevel_;
    } else {
        size_t limit = last + 1;
        while (limit < n && IsRemovedByX9(initial_[limit])) {
            ++limit;
        }
        succLevel = limit < n ? explicit_[limit] : paragraphLevel_;
    }
    const BidiClass eos = DirectionOfLevel(std::max(succLevel, level));

    // A working copy indexed by sequence position, so neighbours in `t` are neighbours for the
    // rules even when an isolate lies between them in the text.
    std::vector<BidiClass>& t = t_;
    t.resize(len);
    for (size_t i = 0; i < len; ++i) {
        t[i] = types_[static_cast<size_t>(seq[i])];
    }
    // W1 to W3 in one pass: marks take the class before them (as W1 left it), European
    // numbers after an Arabic letter become Arabic numbers, Arabic letters become R.
    BidiClass prevW1 = sos;
    BidiClass lastStrong = sos;
    for (size_t i = 0; i < len; ++i) {
        BidiClass c = t[i];
        if (c == BidiClass::NSM) {
            // A mark at the start takes sos, and one right after an isolate control becomes
            // neutral.
            c = (i > 0 && (IsIsolateInitiator(prevW1) || prevW1 == BidiClass::PDI)) ? BidiClass::ON
                                                                                    : prevW1;
        }
        // Saved before the number rule, so a mark after a number first becomes EN and then turns
        // into AN together with it when the last strong class is AL.
        prevW1 = c;
        if (c == BidiClass::L || c == BidiClass::R || c == BidiClass::AL) {
            lastStrong = c;
        } else if (c == BidiClass::EN && lastStrong == BidiClass::AL) {
            c = BidiClass::AN;
        }
        // `lastStrong` keeps AL although the letter is stored as R, because later numbers depend
        // on the difference: AL, EN becomes R, AN.
        t[i] = c == BidiClass::AL ? BidiClass::R : c;
    }
    // W4
    for (size_t i = 1; i + 1 < len; ++i) {
        const BidiClass c = t[i];
        if (c != BidiClass::ES && c != BidiClass::CS) {
            continue;
        }
        const BidiClass a = t[i - 1];
        const BidiClass b = t[i + 1];
        // A separator joins numbers only when it stands alone between them: "1,2" becomes three
        // EN, while both commas of "1,,2" keep their class and turn neutral in the next pass. ES
        // joins European numbers, CS two numbers of the same kind.
        if (c == BidiClass::ES && a == BidiClass::EN && b == BidiClass::EN) {
            t[i] = BidiClass::EN;
        } else if (c == BidiClass::CS && a == b && (a == BidiClass::EN || a == BidiClass::AN)) {
            t[i] = a;
        }
    }
    // W5 to W7 in one pass: terminators next to a European number join it, remaining
    // separators and terminators are neutral, European numbers after L become L.
    lastStrong = sos;
    BidiClass before = sos;  // the class before `i` as W5 and W6 leave it, before W7
    for (size_t i = 0; i < len;) {
        const BidiClass c = t[i];
        if (c == BidiClass::ET) {
            size_t end = i;
            // The whole row of terminators is judged at once, so one number at either end is
            // enough to take them all in.
            while (end < len && t[end] == BidiClass::ET) {
                ++end;
            }
            const bool joins =
                before == BidiClass::EN || (end == len ? eos : t[end]) == BidiClass::EN;
            // Terminators joined to a number after an L go straight to L, as the number itself
            // does. In "a$5" both the sign and the digit end as L.
            const BidiClass set = !joins                       ? BidiClass::ON
                                  : lastStrong == BidiClass::L ? BidiClass::L
                                                               : BidiClass::EN;
            std::fill(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(end), set);
            before = joins ? BidiClass::EN : BidiClass::ON;
            i = end;
            continue;
        }
        // Holds EN even when the number is rewritten to L below, so that a terminator after it, as
        // in "a5%", is still recognised as joined.
        before = c;
        if (c == BidiClass::ES || c == BidiClass::CS) {
            t[i] = BidiClass::ON;
            before = BidiClass::ON;
        } else if (c == BidiClass::L || c == BidiClass::R) {
            lastStrong = c;
        } else if (c == BidiClass::EN && lastStrong == BidiClass::L) {
            t[i] = BidiClass::L;
        }
        ++i;
    }

    // N0: paired brackets, found with a bounded stack.
    const BidiClass embedding = DirectionOfLevel(level);
    std::vector<std::pair<size_t, size_t>>& pairs = pairs_;
    pairs.clear();
    {
        std::vector<OpenBracket>& open = brackets_;
        open.clear();
        for (size_t i = 0; i < len; ++i) {
            const auto idx = static_cast<size_t>(seq[i]);
            // A bracket takes part only while it is still neutral; one whose class an override has
            // changed is left alone.
            if (pairTypes_[idx] == kNone || t[i] != BidiClass::ON) {
                continue;
            }
            if (pairTypes_[idx] == kOpen) {
                // At the 64th bracket open at once the search stops, and the pairs found up to
                // then are kept.
                if (open.size() == 63) {
                    break;
                }
                open.push_back({pairValues_[idx], i});
            } else {
                for (size_t k = open.size(); k-- > 0;) {
                    // Looks from the innermost opening bracket outwards. A match also discards the
                    // unclosed ones above it: in "([)]" the round pair is found, "[" is dropped
                    // and the last bracket matches nothing.
                    if (open[k].value == pairValues_[idx]) {
                        pairs.emplace_back(open[k].pos, i);
                        open.resize(k);
                        break;
                    }
                }
            }
        }
        // Sorted by opening position, so an outer pair is settled before the pairs inside it and
        // can serve as their context.
        std::sort(pairs.begin(), pairs.end());
    }
    for (const auto& [o, c] : pairs) {
        bool sameInside = false;
        bool oppositeInside = false;
        for (size_t i = o + 1; i < c; ++i) {
            const BidiClass s = StrongForNeutrals(t[i]);
            // One strong class in the embedding direction settles the pair, so the search can
            // stop. The opposite direction is only noted, since a match may still follow.
            if (s == embedding) {
                sameInside = true;
                break;
            }
            if (s == BidiClass::L || s == BidiClass::R) {
                oppositeInside = true;
            }
        }
        BidiClass set = BidiClass::ON;
        if (sameInside) {
            set = embedding;
        } else if (oppositeInside) {
            // With only the opposite direction inside, the nearest strong class before the opening
            // bracket decides, and sos when there is none.
            BidiClass before = sos;
            for (size_t i = o; i-- > 0;) {
                const BidiClass s = StrongForNeutrals(t[i]);
                if (s == BidiClass::L || s == BidiClass::R) {
                    before = s;
                    break;
                }
            }
            set = before != embedding ? before : embedding;
        }
        // Nothing strong inside: the brackets stay neutral and are handled with the other neutrals
        // below.
        if (set == BidiClass::ON) {
            continue;
        }
        for (size_t b : {o, c}) {
            t[b] = set;
            // Marks right after a changed bracket follow it.
            for (size_t i = b + 1;
                 i < len && initial_[static_cast<size_t>(seq[i])] == BidiClass::NSM; ++i) {
                t[i] = set;
            }
        }
    }

    // N1, N2
    for (size_t i = 0; i < len;) {
        if (!IsNeutralOrIsolate(t[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < len && IsNeutralOrIsolate(t[end])) {
            ++end;
        }
        const BidiClass before = i == 0 ? sos : StrongForNeutrals(t[i - 1]);
        const BidiClass after = end == len ? eos : StrongForNeutrals(t[end]);
        // A row of neutrals between equal directions takes that direction, otherwise the embedding
        // one. Numbers count as R here, so a space between R and EN becomes R.
        const BidiClass set = before == after ? before : embedding;
        std::fill(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(end), set);
        i = end;
    }

    // I1, I2
    for (size_t i = 0; i < len; ++i) {
        const auto idx = static_cast<size_t>(seq[i]);
        // Starts from the explicit level. At level 0, R goes to 1 and numbers to 2; at level 1, L
        // and numbers go to 2 and R stays.
        int l = levels_[idx];
        if ((l & 1) == 0) {
            if (t[i] == BidiClass::R) {
                l += 1;
            } else if (t[i] == BidiClass::AN || t[i] == BidiClass::EN) {
                l += 2;
            }
        } else if (t[i] == BidiClass::L || t[i] == BidiClass::EN || t[i] == BidiClass::AN) {
            l += 1;
        }
        // Written to `levels_` and not to `explicit_`, because sequences resolved later still
        // compare their borders with the unresolved levels.
        levels_[idx] = static_cast<uint8_t>(l);
        types_[idx] = t[i];
    }
}

void BidiReference::ApplyLineRule() {
    const size_t n = initial_.size();
    // The line rule works on a copy, so `levels_` keeps the resolved values.
    lineLevels_ = levels_;
    const auto para = static_cast<uint8_t>(paragraphLevel_);
    for (size_t i = 0; i < n; ++i) {
        const BidiClass t = initial_[i];
        if (t == BidiClass::B || t == BidiClass::S) {
            lineLevels_[i] = para;
            // Whitespace before a separator returns to the paragraph level, walking back to the
            // first other character. The original classes are used because the resolved ones no
            // longer show what was whitespace.
            for (size_t j = i; j-- > 0 && IsLineWhitespace(initial_[j]);) {
                lineLevels_[j] = para;
            }
        }
    }
    // The same holds for whitespace at the end of the line, which keeps it at the paragraph's
    // trailing edge.
    for (size_t j = n; j-- > 0 && IsLineWhitespace(initial_[j]);) {
        lineLevels_[j] = para;
    }
}

std::vector<int> BidiReference::GetReordering() const {
    std::vector<int> order;
    GetReordering(order);
    return order;
}

// Fills `order` so that order[visual position] is the index in the logical text. It reads the
// levels left by the last Run.
void BidiReference::GetReordering(std::vector<int>& order) const {
    const size_t n = lineLevels_.size();
    order.resize(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = static_cast<int>(i);
    }
    if (n == 0) {
        return;
    }
    int highest = 0;
    // Starts above every level that can occur, so without an odd level the loop below does not run
    // and the order stays as written.
    int lowestOdd = kMaxDepth + 2;
    for (uint8_t l : lineLevels_) {
        highest = std::max<int>(highest, l);
        if (l & 1) {
            lowestOdd = std::min<int>(lowestOdd, l);
        }
    }
    // Reverses every stretch at or above each level, from the highest down to the lowest odd one.
    // Levels 0, 1, 2, 2, 1 first give 0, 1, 3, 2, 4 and then 0, 4, 2, 3, 1, so the level 2 pair
    // reads forwards again.
    for (int level = highest; level >= lowestOdd; --level) {
        for (size_t i = 0; i < n;) {
            if (lineLevels_[static_cast<size_t>(order[i])] < level) {
                // Levels travel with the characters, so look them up by index.
                ++i;
                continue;
            }
            size_t end = i;
            while (end < n && lineLevels_[static_cast<size_t>(order[end])] >= level) {
                ++end;
            }
            std::reverse(order.begin() + static_cast<long>(i),
                         order.begin() + static_cast<long>(end));
            i = end;
        }
    }
}

}  // namespace qov::Bidi
