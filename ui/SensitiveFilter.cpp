/*
 * Finds and masks listed words by walking one trie per filter type over normalised text. Words and
 * input both go through NFKC, lower-casing, splitting into text elements and dropping of spaces,
 * controls and format characters, so they meet in the same form. AddWord must have filled a type
 * first; queries on an unknown type find nothing and Filter returns its input. Each kept element
 * remembers the input element it came from, which lets Filter mask the original text rather than
 * the normalised copy.
 */
#include "ui/SensitiveFilter.h"

#include <algorithm>

#include "engine/text/Unicode.h"

namespace qov {

using engine::GeneralCategory;
using engine::Unicode;

namespace {

constexpr uint32_t kNoNode = 0xFFFFFFFFu;
constexpr uint32_t kNoKey = 0xFFFFFFFFu;
// One past the last code point, 0x10FFFF, so an interned id can't equal a single code point's key.
constexpr uint32_t kFirstInterned = 0x110000;

// Spreads all bits into the low ones, which are all the table index uses. Unmixed, the low half of
// an edge key is just the element, so the same letter under different nodes would start at the
// same slot.
uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

// Edges of all nodes in one open-addressed table keyed by (node, element).
class SensitiveFilter::Trie {
public:
    // Node 0 is the root and exists from the start; every walk begins there.
    Trie() : nodes_(1) {}

    uint32_t Child(uint32_t node, uint32_t key) const {
        // The table has no slots until the first insert, so an empty trie must return before
        // indexing. A kNoKey element matches no edge, which ends any match that reaches it.
        if (count_ == 0 || key == kNoKey) {
            return kNoNode;
        }
        const uint64_t k = (static_cast<uint64_t>(node) << 32) | key;
        // Linear probing ends at the key or at an empty slot; AddChild keeps at least half the
        // slots empty, so the loop terminates.
        for (size_t i = Mix(k) & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.key == k) {
                return slot.child;
            }
            if (slot.key == kEmpty) {
                return kNoNode;
            }
        }
    }

    uint32_t AddChild(uint32_t node, uint32_t key) {
        const uint32_t found = Child(node, key);
        if (found != kNoNode) {
            return found;
        }
        // Keeps the load at one half: 64 slots hold 32 edges, and the 33rd (66 > 64) doubles the
        // table first.
        if ((count_ + 1) * 2 > slots_.size()) {
            Grow();
        }
        const auto child = static_cast<uint32_t>(nodes_.size());
        // May move all nodes, so a reference from Node must not be held across AddChild.
        nodes_.emplace_back();
        Insert((static_cast<uint64_t>(node) << 32) | key, child);
        return child;
    }

    TrieNode& Node(uint32_t id) { return nodes_[id]; }
    const TrieNode& Node(uint32_t id) const { return nodes_[id]; }

    // Gives an element of several code points a stable id: the first gets 0x110000, the next new
    // one 0x110001, and a repeat gets its old id back.
    uint32_t Intern(std::u16string_view element) {
        auto [it, added] = interned_.try_emplace(
            std::u16string(element), kFirstInterned + static_cast<uint32_t>(interned_.size()));
        return it->second;
    }
    // Unlike Intern it never adds, so scanning text doesn't grow the trie.
    uint32_t Lookup(std::u16string_view element) const {
        const auto it = interned_.find(std::u16string(element));
        return it == interned_.end() ? kNoKey : it->second;
    }

private:
    // No stored edge can equal this: its low half would be kNoKey, which AddWord replaces with an
    // interned id before adding.
    static constexpr uint64_t kEmpty = ~0ULL;

    // Key and child side by side: one cache line per probe.
    struct Slot {
        uint64_t key = kEmpty;
        uint32_t child = 0;
    };

    // Expects a key that is not in the table yet and a free slot; AddChild ensures both.
    void Insert(uint64_t k, uint32_t v) {
        size_t i = Mix(k) & mask_;
        while (slots_[i].key != kEmpty) {
            i = (i + 1) & mask_;
        }
        slots_[i] = {k, v};
        ++count_;
    }

    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        // The size starts at 64 and doubles, staying a power of two, which the `& mask_` wrap
        // relies on.
        const size_t cap = std::max<size_t>(64, old.size() * 2);
        slots_.assign(cap, Slot{});
        mask_ = cap - 1;
        // Insert counts each edge again while rehashing.
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.key != kEmpty) {
                Insert(slot.key, slot.child);
            }
        }
    }

    std::vector<TrieNode> nodes_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
    std::unordered_map<std::u16string, uint32_t> interned_;
};

namespace {

using Trie = SensitiveFilter::Trie;
using Element = SensitiveFilter::Element;
using Normalized = SensitiveFilter::Normalized;

// Both Drop values leave the element out of the matched text, but only DropSpace marks a word
// edge. A format character such as U+200B inside a word therefore vanishes without splitting it.
enum class Keep { Yes, DropSpace, DropFormat };

Keep Classify(char32_t first) {
    if (first < 0x80) {
        return first == u' '                     ? Keep::DropSpace
               : (first < 0x20 || first == 0x7F) ? Keep::DropSpace
                                                 : Keep::Yes;
    }
    switch (Unicode::Category(first)) {
        case GeneralCategory::Zs:
        case GeneralCategory::Cc:
            return Keep::DropSpace;
        case GeneralCategory::Cf:
            return Keep::DropFormat;
        default:
            return Keep::Yes;
    }
}

// Appends the kept text elements of already normalised, lower-cased `t`.
class Builder {
public:
    Builder(Normalized& out, const Trie* trie) : out_(out), trie_(trie), bounds_(Bounds()) {
        out_.text.clear();
        out_.elements.clear();
    }

    void AddNormalized(std::u16string_view t, uint32_t owner) {
        // A lone code point is its own element, so the boundary search is skipped.
        size_t units = 1;
        const char32_t first = t.empty() ? 0 : Unicode::CodePointAt(t, 0, &units);
        if (units == t.size()) {
            Add(t, first, owner);
            return;
        }
        Unicode::TextElementBounds(t, bounds_);
        for (size_t k = 0; k + 1 < bounds_.size(); ++k) {
            const std::u16string_view e = t.substr(bounds_[k], bounds_[k + 1] - bounds_[k]);
            Add(e, Unicode::CodePointAt(e, 0), owner);
        }
    }

    // One element of the input: normalised on its own.
    void AddInputElement(std::u16string_view e, uint32_t owner) {
        size_t units = 1;
        const char32_t c = Unicode::CodePointAt(e, 0, &units);
        // One code point already in form: its lower case is the whole result.
        if (units == e.size() && (c < 0x80 || Unicode::IsNormalizedKC(c))) {
            const char32_t lower = Unicode::ToLower(c);
            char16_t buf[2];
            const size_t n = lower < 0x10000 ? 1 : 2;
            if (n == 1) {
                buf[0] = static_cast<char16_t>(lower);
            } else {
                // Encodes a surrogate pair: U+10428 gives 0x428 above 0x10000, so 0xD800 + 1 and
                // 0xDC00 + 0x28, that is D801 DC28.
                buf[0] = static_cast<char16_t>(0xD800 + ((lower - 0x10000) >> 10));
                buf[1] = static_cast<char16_t>(0xDC00 + ((lower - 0x10000) & 0x3FF));
            }
            Add(std::u16string_view(buf, n), lower, owner);
            return;
        }
        // Normalising can turn one element into several, such as U+338F into "k" and "g"; all
        // carry the same owner, so a match on either masks the one input character.
        AddNormalized(Unicode::ToLower(Unicode::NormalizeKC(e)), owner);
    }

private:
    void Add(std::u16string_view e, char32_t first, uint32_t owner) {
        if (e.empty()) {
            return;
        }
        switch (Classify(first)) {
            case Keep::DropSpace:
                spaceBefore_ = true;
                return;
            case Keep::DropFormat:
                return;
            case Keep::Yes:
                break;
        }
        uint32_t key;
        // True when the element is exactly one code point, which then serves as its own key.
        if (e.size() == (first >= 0x10000 ? 2u : 1u)) {
            key = static_cast<uint32_t>(first);
        } else {
            // Longer elements match by the tree's interned ids; none means no match.
            key = trie_ ? trie_->Lookup(e) : kNoKey;
        }
        // Offsets count kept text only: "a b" becomes "ab" with ranges 0-1 and 1-2, and the second
        // element has spaceBefore set.
        const auto begin = static_cast<uint32_t>(out_.text.size());
        out_.text.append(e);
        out_.elements.push_back(
            {key, begin, static_cast<uint32_t>(out_.text.size()), owner, spaceBefore_});
        spaceBefore_ = false;
    }

    Normalized& out_;
    const Trie* trie_;
    bool spaceBefore_ = false;
    // Shared by all builders on a thread and overwritten by AddNormalized, so Filter keeps its
    // input bounds in a separate vector.
    std::vector<uint32_t>& bounds_;

    static std::vector<uint32_t>& Bounds() {
        thread_local std::vector<uint32_t> bounds;
        return bounds;
    }
};

// Owner is 0 throughout because only Filter maps matches back to input elements.
void NormalizeWhole(std::u16string_view text, const Trie* trie, Normalized& out) {
    Builder b(out, trie);
    b.AddNormalized(Unicode::ToLower(Unicode::NormalizeKC(text)), 0);
}

// Whole-word edges: the text's ends, a dropped space or control element, or an ASCII
// character that is no letter or digit.
bool BoundaryBefore(const Normalized& n, size_t i) {
    // The cast comes before the subtraction so that begin 0 yields -1, which counts as an edge,
    // instead of wrapping.
    const Element& e = n.elements[i];
    return e.spaceBefore || SensitiveFilter::IsNormalSymbol(n.text, static_cast<long>(e.begin) - 1);
}

// A dropped space is recorded on the following element, so that is where to look. After the last
// element, the end offset equals the text size and counts as an edge.
bool BoundaryAfter(const Normalized& n, size_t j) {
    if (j + 1 < n.elements.size() && n.elements[j + 1].spaceBefore) {
        return true;
    }
    return SensitiveFilter::IsNormalSymbol(n.text, static_cast<long>(n.elements[j].end));
}

// Looks up without inserting, so querying a type doesn't create a trie for it.
Trie* Find(std::unordered_map<int, Trie>& tries, int type) {
    const auto it = tries.find(type);
    return it == tries.end() ? nullptr : &it->second;
}

}  // namespace

std::unordered_map<int, SensitiveFilter::Trie>& SensitiveFilter::Tries() {
    static std::unordered_map<int, Trie> tries;
    return tries;
}

bool SensitiveFilter::IsNormalSymbol(std::u16string_view text, long index) {
    if (index < 0 || static_cast<size_t>(index) >= text.size()) {
        return true;
    }
    const char16_t c = text[static_cast<size_t>(index)];
    // Non-ASCII characters are never edges, so a whole word directly beside a Chinese character
    // does not match.
    if (c >= 127) {
        return false;
    }
    return !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
}

void SensitiveFilter::AddWord(int filterType, std::u16string_view word, int exactMatch) {
    thread_local Normalized n;
    NormalizeWhole(word, nullptr, n);
    // A word made only of dropped characters has no path to store.
    if (n.elements.empty()) {
        return;
    }
    Trie& trie = Tries()[filterType];
    uint32_t node = 0;
    for (const Element& e : n.elements) {
        // Built without a trie, longer elements arrive as kNoKey and get their ids here; later
        // scans find them through Lookup.
        const uint32_t key =
            e.key != kNoKey
                ? e.key
                : trie.Intern(std::u16string_view(n.text).substr(e.begin, e.end - e.begin));
        node = trie.AddChild(node, key);
    }
    // 1 stores a whole-word entry, any other value one that matches anywhere. The flags are
    // separate, so a word added both ways keeps both.
    if (exactMatch == 1) {
        trie.Node(node).isWord = true;
    } else {
        trie.Node(node).isEnd = true;
    }
}

// Tries every start and stops at the first flagged node. Edges are ignored even for whole-word
// entries, and since spaces are dropped, "crab ad" contains "bad".
bool SensitiveFilter::ContainsSensitiveWord(int filterType, std::u16string_view text) {
    Trie* trie = Find(Tries(), filterType);
    if (!trie || text.empty()) {
        return false;
    }
    thread_local Normalized n;
    NormalizeWhole(text, trie, n);
    const size_t count = n.elements.size();
    for (size_t i = 0; i < count; ++i) {
        uint32_t node = 0;
        for (size_t j = i; j < count; ++j) {
            node = trie->Child(node, n.elements[j].key);
            if (node == kNoNode) {
                break;
            }
            const TrieNode& t = trie->Node(node);
            if (t.isEnd || t.isWord) {
                return true;
            }
        }
    }
    return false;
}

// Considers only entries added with exactMatch 1, and needs an edge on both sides. "crab ad" fails
// for "bad" because the "b" follows a letter, while "b a d" passes.
bool SensitiveFilter::ContainsSensitiveWordExactly(int filterType, std::u16string_view text) {
    Trie* trie = Find(Tries(), filterType);
    if (!trie || text.empty()) {
        return false;
    }
    thread_local Normalized n;
    NormalizeWhole(text, trie, n);
    const size_t count = n.elements.size();
    for (size_t i = 0; i < count; ++i) {
        if (!BoundaryBefore(n, i)) {
            continue;
        }
        uint32_t node = 0;
        for (size_t j = i; j < count; ++j) {
            node = trie->Child(node, n.elements[j].key);
            if (node == kNoNode) {
                break;
            }
            if (trie->Node(node).isWord && BoundaryAfter(n, j)) {
                return true;
            }
        }
    }
    return false;
}

// Masks the leftmost, longest matches, one mask per input text element. Entries that match
// anywhere always count; whole-word entries need edges on both sides.
std::u16string SensitiveFilter::Filter(int filterType, std::u16string_view text,
                                       std::u16string_view replacement) {
    Trie* trie = Find(Tries(), filterType);
    if (text.empty() || !trie) {
        return std::u16string(text);
    }
    // The mask is one whole code point.
    std::u16string mask(u"*");
    if (!replacement.empty()) {
        size_t units = 1;
        Unicode::CodePointAt(replacement, 0, &units);
        mask.assign(replacement.substr(0, units));
    }

    thread_local std::vector<uint32_t> input;
    thread_local Normalized n;
    thread_local std::vector<bool> masked;
    // After a huge text the buffers go back to a size that chat lines need.
    struct Trim {
        bool huge;
        ~Trim() {
            if (huge) {
                input = {};
                n = {};
                masked = {};
            }
        }
    } trim{text.size() > (1u << 14)};
    Unicode::TextElementBounds(text, input);
    {
        Builder b(n, trie);
        for (size_t k = 0; k + 1 < input.size(); ++k) {
            b.AddInputElement(text.substr(input[k], input[k + 1] - input[k]),
                              static_cast<uint32_t>(k));
        }
    }
    const size_t count = n.elements.size();
    // Only dropped characters, so there is nothing to match.
    if (count == 0) {
        return std::u16string(text);
    }
    masked.assign(input.size(), false);
    bool any = false;
    for (size_t i = 0; i < count;) {
        uint32_t node = 0;
        long last = -1;
        const bool before = BoundaryBefore(n, i);
        for (size_t j = i; j < count; ++j) {
            node = trie->Child(node, n.elements[j].key);
            if (node == kNoNode) {
                break;
            }
            const TrieNode& t = trie->Node(node);
            if (t.isEnd || (t.isWord && before && BoundaryAfter(n, j))) {
                // Keeps walking after a hit so the longest one wins. With "ab" and "abcd" stored,
                // "abcx" reaches "c", fails at "x" and falls back to "ab".
                last = static_cast<long>(j);
            }
        }
        if (last < 0) {
            ++i;
            continue;
        }
        for (size_t j = i; j <= static_cast<size_t>(last); ++j) {
            // Marks owners only, so spaces dropped inside a match survive: "b a d" becomes "* *
            // *".
            masked[n.elements[j].owner] = true;
        }
        any = true;
        // Resumes after the match, so matches never overlap.
        i = static_cast<size_t>(last) + 1;
    }
    if (!any) {
        return std::u16string(text);
    }
    std::u16string out;
    out.reserve(text.size());
    for (size_t k = 0; k + 1 < input.size(); ++k) {
        if (masked[k]) {
            out += mask;
        } else {
            // Copies from the original text, so unmasked parts keep their case, width and spacing.
            out.append(text.substr(input[k], input[k + 1] - input[k]));
        }
    }
    return out;
}

// Swaps in an empty trie but keeps the map entry; ClearAll removes the entries themselves.
void SensitiveFilter::Clear(int filterType) {
    auto& tries = Tries();
    if (auto it = tries.find(filterType); it != tries.end()) {
        it->second = Trie();
    }
}

void SensitiveFilter::ClearAll() {
    Tries().clear();
}

// The UTF-8 overloads convert and forward. The converted string is a temporary that lives until
// the call ends, which suffices because the trie copies what it keeps.
void SensitiveFilter::AddWord(int filterType, std::string_view word, int exactMatch) {
    AddWord(filterType, std::u16string_view(Unicode::FromUtf8(word)), exactMatch);
}

bool SensitiveFilter::ContainsSensitiveWord(int filterType, std::string_view text) {
    return ContainsSensitiveWord(filterType, std::u16string_view(Unicode::FromUtf8(text)));
}

bool SensitiveFilter::ContainsSensitiveWordExactly(int filterType, std::string_view text) {
    return ContainsSensitiveWordExactly(filterType, std::u16string_view(Unicode::FromUtf8(text)));
}

std::string SensitiveFilter::Filter(int filterType, std::string_view text,
                                    std::string_view replacement) {
    return Unicode::ToUtf8(Filter(filterType, std::u16string_view(Unicode::FromUtf8(text)),
                                  std::u16string_view(Unicode::FromUtf8(replacement))));
}

}  // namespace qov
