/*
 * Lays out a line that mixes Arabic with other text in the order a left-to-right printer needs.
 * The line is cut into segments of Arabic, other letters, numbers, brackets and neutral
 * characters; the merge then walks them, gathers neighbours of one direction into runs and sets
 * later runs to the left of earlier ones. Arabic segments are shaped and reversed on the way, and
 * bracket contents are merged in frames of their own. Markup tags update a state from which each
 * run is closed and reopened. Buffers are kept per thread and reused between lines.
 */
#include "ui/ArabicFixerTool.h"

#include <algorithm>
#include <cstdint>

#include "engine/text/Unicode.h"
#include "engine/ui/TextMarkup.h"
#include "ui/ArabicTable.h"

namespace qov {

using engine::Unicode;

namespace {

// Marks the slot of an alef that a lam-alef ligature has swallowed. The slot stays until the final
// reversal, because the marks' anchors count letters and would shift if it were erased.
constexpr char16_t kDropped = 0xFFFF;
constexpr char16_t kShadda = 0x0651;

bool IsLink(char32_t c) {
    return c == u',' || c == u'.' || c == u'/' || c == u':';
}

char16_t MirrorBracket(char16_t c) {
    switch (c) {
        case u'(':
            return u')';
        case u')':
            return u'(';
        case u'[':
            return u']';
        case u']':
            return u'[';
        case u'{':
            return u'}';
        case u'}':
            return u'{';
        default:
            return c;
    }
}

int OpenerKind(char16_t c) {
    return c == u'(' ? 0 : c == u'[' ? 1 : c == u'{' ? 2 : -1;
}

int CloserKind(char16_t c) {
    return c == u')' ? 0 : c == u']' ? 1 : c == u'}' ? 2 : -1;
}

// ---- letter tests on the converted run ----

// Letters that never join the following letter. Teh marbuta is one: it has no initial or
// medial form, so the offsets would turn it into teh.
bool IsNonJoining(int c) {
    switch (c) {
        case 0xFE80:
        case 0xFE81:
        case 0xFE83:
        case 0xFE85:
        case 0xFE87:
        case 0xFE8D:
        case 0xFE93:
        case 0xFEA9:
        case 0xFEAB:
        case 0xFEAD:
        case 0xFEAF:
        case 0xFEED:
        case 0xFB8A:
            return true;
        default:
            return false;
    }
}

constexpr int kHamza = 0xFE80;

// True for characters that get no contextual form. After the punctuation, number, case and symbol
// tests, forms from 0xFE70 to 0xFEFF pass, and so do the few isolated forms listed at the end,
// which lie outside that block.
bool IsIgnoredCharacter(int c) {
    const auto u = static_cast<char32_t>(c);
    if (Unicode::IsPunctuation(u) || Unicode::IsNumber(u) || Unicode::IsUpper(u) ||
        Unicode::IsLower(u) || Unicode::IsSymbol(u)) {
        return true;
    }
    if (c == 'a' || c == '<' || c == '>' || c == 0x061B) {
        return true;
    }
    if (c >= 0xFE70 && c <= 0xFEFF) {
        return false;
    }
    return !(c == 0xFB56 || c == 0xFB7A || c == 0xFB8A || c == 0xFB92 || c == 0xFB8E ||
             c == 0xFBFC);
}

// Reads the converted run by reference, so a lam that AppendFixLine2 has just replaced with its
// ligature base is seen as such. A letter's forms follow its isolated one: + 1 final, + 2 initial,
// + 3 medial.
struct LetterTests {
    const std::vector<int>& l;

    bool Punct(int c) const { return Unicode::IsPunctuation(static_cast<char32_t>(c)); }
    bool Number(int c) const { return Unicode::IsNumber(static_cast<char32_t>(c)); }
    bool Symbol(int c) const { return Unicode::IsSymbol(static_cast<char32_t>(c)); }
    bool Cased(int c) const {
        const auto u = static_cast<char32_t>(c);
        return Unicode::IsUpper(u) || Unicode::IsLower(u);
    }

    bool Medial(size_t i) const {
        if (i == 0 || IsNonJoining(l[i]) || i + 1 >= l.size()) {
            return false;
        }
        const int p = l[i - 1];
        if (IsNonJoining(p) || Punct(p) || p == ' ' || p == '<' || p == '>' || p == '*') {
            return false;
        }
        const int n = l[i + 1];
        // The next letter may itself be non-joining, such as an alef: that list concerns the side
        // after it, while a join from before is still possible. A standing hamza takes no join
        // from either side, hence its own test.
        return !(n == ' ' || n == '\r' || n == kHamza || Number(n) || Symbol(n) || Punct(n));
    }

    // Looks only at the letter before, so it also holds for a medial letter; the caller has to ask
    // Medial first.
    bool Final(size_t i) const {
        if (i == 0) {
            return false;
        }
        const int p = l[i - 1];
        if (p == ' ' || IsNonJoining(p) || Punct(p) || p == '<' || p == '>') {
            return false;
        }
        return l[i] != kHamza && l[i] != ' ';
    }

    bool Initial(size_t i) const {
        if (i > 0) {
            const int p = l[i - 1];
            if (!(p == ' ' || p == '*' || p == 'A' || Punct(p) || p == '<' || p == '>' ||
                  IsNonJoining(p))) {
                return false;
            }
        }
        // Without a next letter to join there is no initial form; a last letter that follows a
        // non-joining one passes none of the tests and keeps the code it came with.
        if (l[i] == ' ' || IsNonJoining(l[i]) || i + 1 >= l.size()) {
            return false;
        }
        const int n = l[i + 1];
        return !(n == ' ' || Punct(n) || Number(n) || Symbol(n) || Cased(n) || n == kHamza);
    }
};

// The lam-alef base of each alef: + 2 gives the isolated, + 3 the final ligature.
int LamAlefBase(int alef) {
    // 0xFE8D gives 0xFEF9, so the isolated ligature is 0xFEFB and the final one 0xFEFC; 0 tells
    // the caller that the pair forms no ligature.
    switch (alef) {
        case 0xFE81:
            return 0xFEF3;
        case 0xFE83:
            return 0xFEF5;
        case 0xFE87:
            return 0xFEF7;
        case 0xFE8D:
            return 0xFEF9;
        default:
            return 0;
    }
}

// A mark that a shadda combines with, and the combined mark.
char16_t CombinedWithShadda(char16_t mark) {
    switch (mark) {
        case 0x064E:
            return 0xFC60;
        case 0x064F:
            return 0xFC61;
        case 0x0650:
            return 0xFC62;
        default:
            return 0;
    }
}

// Appends `s` in reverse order (appending reverse iterators would build a temporary).
void AppendReverse(std::u16string& out, std::u16string_view s) {
    const size_t at = out.size();
    out.resize(at + s.size());
    std::reverse_copy(s.begin(), s.end(), out.begin() + static_cast<long>(at));
}

bool IsTashkeel(char16_t c) {
    // The combined forms count too, so text that already holds them is treated like text with
    // separate marks.
    return (c >= 0x064B && c <= 0x0653) || (c >= 0xFC60 && c <= 0xFC62);
}

// ---- the merge: pieces are kept as a rope so prepending stays linear ----

class Rope {
public:
    // clear() leaves the capacity in place, so a rope that has grown once can be refilled without
    // allocating.
    void Clear() {
        pool_.clear();
        nodes_.clear();
        kids_.clear();
        stack_.clear();
    }
    int Text(std::u16string_view s) {
        const size_t mark = pool_.size();
        pool_.append(s);
        return TextFrom(mark);
    }
    // Text appended to pool() since `mark`, as one node.
    std::u16string& pool() { return pool_; }
    // Callers note pool().size(), append, and call this at once; other text added in between would
    // land in the node.
    int TextFrom(size_t mark) {
        nodes_.push_back(
            {false, static_cast<uint32_t>(mark), static_cast<uint32_t>(pool_.size() - mark)});
        return static_cast<int>(nodes_.size() - 1);
    }
    // Children are held as node numbers, so growing nodes_ does not disturb them; they must exist
    // before the list that names them.
    int List(const std::vector<int>& ids, bool reversed) {
        const auto at = static_cast<uint32_t>(kids_.size());
        if (reversed) {
            kids_.insert(kids_.end(), ids.rbegin(), ids.rend());
        } else {
            kids_.insert(kids_.end(), ids.begin(), ids.end());
        }
        nodes_.push_back({true, at, static_cast<uint32_t>(ids.size())});
        return static_cast<int>(nodes_.size() - 1);
    }
    int List3(int a, int b, int c) {
        const auto at = static_cast<uint32_t>(kids_.size());
        kids_.insert(kids_.end(), {a, b, c});
        nodes_.push_back({true, at, 3});
        return static_cast<int>(nodes_.size() - 1);
    }
    // Walks the tree with its own stack instead of recursion, so deep bracket nesting cannot
    // exhaust the call stack. A leaf is copied from the pool; a list visits its children in order
    // and is dropped when `next` reaches their number.
    void FlattenInto(int root, std::u16string& out) {
        out.reserve(out.size() + pool_.size());
        stack_.assign(1, {root, 0});
        while (!stack_.empty()) {
            auto& [id, next] = stack_.back();
            const Node& n = nodes_[static_cast<size_t>(id)];
            if (!n.list) {
                out.append(pool_, n.a, n.b);
                stack_.pop_back();
            } else if (next == n.b) {
                stack_.pop_back();
            } else {
                const int child = kids_[n.a + next];
                // Advanced before the push, since push_back may move the stack and leave `id` and
                // `next` dangling.
                ++next;
                stack_.push_back({child, 0});
            }
        }
    }

private:
    // For a leaf, a and b are offset and length in pool_; for a list, first index and count in
    // kids_.
    struct Node {
        bool list;
        uint32_t a, b;
    };
    std::u16string pool_;
    std::vector<Node> nodes_;
    std::vector<int> kids_;
    std::vector<std::pair<int, uint32_t>> stack_;
};

// The last letters met in the frame. Numbers and neutral characters leave it as it is, so it tells
// what a later neutral character or bracket follows.
enum Context { kStart, kAfterOther, kAfterArabic };
enum Direction { kNoRun, kLeftToRight, kRightToLeft };

// One level of bracket nesting: segments pos to end - 1, with the run being gathered and the runs
// already closed. Frames stay in the vector after use and are only reset, which keeps the capacity
// of their lists.
struct Frame {
    int pos = 0;
    int end = 0;
    int ctx = kStart;
    std::vector<int> result;  // flushed runs in flush order; later ones stand left
    std::vector<int> run;
    int dir = kNoRun;
    int laIndex = -1;  // where the cached look-ahead answer was found
    bool laYes = false;
    int open = -1;  // the bracket whose content is being merged above this frame
};

// Filled in by Prepare at the opener's index; nested brackets count towards the outer one as well.
struct GroupInfo {
    int kind = 0;        // 1 Arabic inside, else 2 other letters, else 3 numbers, else 0
    int lastLetter = 0;  // type of the last Arabic or other-letter segment inside
};

// Buffers of one run's shaping, kept between calls.
struct ShapeScratch {
    std::vector<TashkeelLocation> marks;
    std::u16string letters;
    std::vector<int> conv;
    std::u16string out;
    std::u16string with;
    std::u16string pending;
};

void AppendFixLine2(std::u16string_view s, const ArabicFixerTool::Options& options, ShapeScratch& w,
                    std::u16string& result);
void AppendReversed(std::u16string_view s, std::u16string& out);

// Buffers of one line's fix, kept between calls so a steady caller allocates nothing.
struct Workspace {
    std::vector<ArabicFixerTool::Segment> segs;
    std::vector<GroupInfo> groups;
    std::vector<int> nextStrong;
    std::vector<int> open;
    std::vector<Frame> frames;
    Rope rope;
    ShapeScratch shape;
    ArabicFixerTool::BBCode bb;

    // After a huge line the buffers go back to a size that ordinary lines need.
    void Trim() {
        constexpr size_t kKeep = 1 << 14;
        // The frames vector only grows, so its size is the deepest nesting seen since the last
        // trim.
        if (segs.capacity() > kKeep || frames.size() > 256) {
            *this = Workspace();
        }
    }
};

// A Merger holds references into this object, so no second fix may start on the same thread before
// the first has ended.
Workspace& TheWorkspace() {
    thread_local Workspace w;
    return w;
}

// Needs the segments of this very line in the workspace before it is built, since the constructor
// classes them at once. Options and workspace are held by reference and must outlive it, as must
// the line's characters. For Arabic, a space and "hi", the first two form one reversed run and
// "hi" a second, and the result is "hi", space, Arabic.
class Merger {
public:
    Merger(std::u16string_view line, Workspace& w, const ArabicFixerTool::Options& options)
        : line_(line),
          segs_(w.segs),
          options_(options),
          groups_(w.groups),
          nextStrong_(w.nextStrong),
          open_(w.open),
          frames_(w.frames),
          bb_(w.bb),
          rope_(w.rope),
          shape_(w.shape) {
        Prepare();
    }

    void Run(std::u16string& out) {
        bb_.Clear();
        rope_.Clear();
        auto& frames = frames_;
        if (frames.empty()) {
            frames.emplace_back();
        }
        size_t depth = 0;
        Reset(frames[0], 0, static_cast<int>(segs_.size()), kStart);
        // A frame that reaches its end becomes one node and is handed to the frame below, which
        // puts it between its brackets; the bottom frame's node is the whole line.
        while (true) {
            Frame& f = frames[depth];
            if (f.pos >= f.end) {
                const int node = Finish(f);
                if (depth == 0) {
                    rope_.FlattenInto(node, out);
                    return;
                }
                --depth;
                GroupDone(frames[depth], node);
                continue;
            }
            const ArabicFixerTool::Segment& s = segs_[static_cast<size_t>(f.pos)];
            const std::u16string_view text = Text(s);
            switch (s.type) {
                case ArabicFixerTool::kArabic: {
                    const size_t mark = rope_.pool().size();
                    AppendFixLine2(text, options_, shape_, rope_.pool());
                    Put(f, kRightToLeft, rope_.TextFrom(mark));
                    f.ctx = kAfterArabic;
                    ++f.pos;
                    break;
                }
                case ArabicFixerTool::kOtherLetters:
                    Put(f, kLeftToRight, rope_.Text(text));
                    f.ctx = kAfterOther;
                    ++f.pos;
                    break;
                case ArabicFixerTool::kNumber:
                    // Numbers stand left to right but say nothing about the language around them,
                    // so ctx stays.
                    Put(f, kLeftToRight, rope_.Text(text));
                    ++f.pos;
                    break;
                case ArabicFixerTool::kBracket:
                    if (s.partner > f.pos) {
                        if (Tag(f, s)) {
                            break;
                        }
                        // Merge the content in a new frame; its result comes back in
                        // GroupDone.
                        f.open = f.pos;
                        // Copied out before frames may grow, which would leave f dangling. Content
                        // after Arabic starts with that context; after other letters it starts
                        // fresh.
                        const int childCtx = f.ctx == kAfterArabic ? kAfterArabic : kStart;
                        const int childPos = f.pos + 1;
                        const int childEnd = s.partner;
                        ++depth;
                        if (frames.size() <= depth) {
                            frames.emplace_back();
                        }
                        Reset(frames[depth], childPos, childEnd, childCtx);
                        break;
                    }
                    [[fallthrough]];
                default:
                    // After other letters a neutral piece stays with them only if other letters or
                    // a number come next before Arabic: in "go 5" the space joins both, while a
                    // space before Arabic or a mark at the end goes to the right-to-left side.
                    if (f.ctx == kAfterOther && LookAhead(f, f.pos)) {
                        Put(f, kLeftToRight, rope_.Text(text));
                    } else {
                        const size_t mark = rope_.pool().size();
                        AppendReversed(text, rope_.pool());
                        Put(f, kRightToLeft, rope_.TextFrom(mark));
                    }
                    ++f.pos;
                    break;
            }
        }
    }

private:
    std::u16string_view Text(const ArabicFixerTool::Segment& s) const {
        return line_.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.end - s.start + 1));
    }

    static void Reset(Frame& f, int pos, int end, int ctx) {
        f.pos = pos;
        f.end = end;
        f.ctx = ctx;
        f.result.clear();
        f.run.clear();
        f.dir = kNoRun;
        f.laIndex = -1;
        f.laYes = false;
        f.open = -1;
    }

    // Group classes and the next letter or number after each segment, in one pass each.
    void Prepare() {
        const size_t n = segs_.size();
        groups_.assign(n, GroupInfo{});
        std::vector<int>& open = open_;
        open.clear();
        auto note = [&](int type) {
            if (open.empty()) {
                return;
            }
            // Only the innermost open bracket is marked here; the outer ones learn of it when it
            // closes.
            GroupInfo& g = groups_[static_cast<size_t>(open.back())];
            // The classes share their numbers with the segment types, so renumbering that enum
            // would break these tests.
            if (type == 1 || type == 2) {
                g.lastLetter = type;
            }
            g.kind = KindOr(g.kind, type);
        };
        for (size_t i = 0; i < n; ++i) {
            const auto& s = segs_[i];
            if (s.type == ArabicFixerTool::kBracket && s.partner > static_cast<int>(i)) {
                open.push_back(static_cast<int>(i));
            } else if (s.type == ArabicFixerTool::kBracket && s.partner >= 0 &&
                       s.partner < static_cast<int>(i) && !open.empty()) {
                // Copied, then folded into the bracket around it, so "(1 (a))" is of kind 2
                // outside as well as inside.
                const GroupInfo child = groups_[static_cast<size_t>(open.back())];
                open.pop_back();
                if (!open.empty()) {
                    GroupInfo& g = groups_[static_cast<size_t>(open.back())];
                    g.kind = KindOr(g.kind, child.kind);
                    if (child.lastLetter != 0) {
                        g.lastLetter = child.lastLetter;
                    }
                }
            } else {
                note(s.type);
            }
        }
        // The extra entry at n means none, and lets GroupDone ask for o + 1 without a bounds test.
        // Types neutral, 1, neutral give 1, 1, 3, 3.
        nextStrong_.assign(n + 1, static_cast<int>(n));
        for (size_t i = n; i-- > 0;) {
            const int t = segs_[i].type;
            nextStrong_[i] =
                (t == 1 || t == 2 || t == 3) ? static_cast<int>(i) : nextStrong_[i + 1];
        }
    }

    static int KindOr(int kind, int type) {
        // Arabic outranks other letters, which outrank numbers; 0 gives way to each of them.
        auto rank = [](int k) { return k == 1 ? 3 : k == 2 ? 2 : k == 3 ? 1 : 0; };
        return rank(type) > rank(kind) ? type : kind;
    }

    // Whether other letters or a number follow before any Arabic, in this range.
    bool LookAhead(Frame& f, int current) {
        // The answer found at laIndex holds for each segment before it, as nothing in between
        // decided; a row of neutral segments is thus scanned once.
        if (f.laIndex > current) {
            return f.laYes;
        }
        int i = current + 1;
        while (i < f.end) {
            const auto& s = segs_[static_cast<size_t>(i)];
            int t = s.type;
            if (t == ArabicFixerTool::kBracket && s.partner > i) {
                // A later group counts as one item of its kind; one with no letters or numbers is
                // stepped over whole.
                t = groups_[static_cast<size_t>(i)].kind;
                if (t == 0) {
                    i = s.partner + 1;
                    continue;
                }
            }
            if (t == 2 || t == 3 || t == 1) {
                f.laIndex = i;
                f.laYes = t != 1;
                return f.laYes;
            }
            ++i;
        }
        f.laIndex = f.end;
        f.laYes = false;
        return false;
    }

    bool Tag(Frame& f, const ArabicFixerTool::Segment& s) {
        // The state before the tag has to be saved first: GetReverseString compares it with the
        // state after.
        bb_.MarkOld();
        if (!options_.considerBBCode || line_[static_cast<size_t>(s.start)] != u'[') {
            return false;
        }
        engine::TextMarkupState st{bb_.bold,          bb_.italic,      bb_.underline,
                                   bb_.strikethrough, bb_.ignoreColor, bb_.subType};
        size_t index = static_cast<size_t>(s.start);
        if (!engine::TextMarkup::ParseSymbol(line_, index, &bb_.colors, false, st)) {
            return false;
        }
        bb_.bold = st.bold;
        bb_.italic = st.italic;
        bb_.underline = st.underline;
        bb_.strikethrough = st.strike;
        bb_.ignoreColor = st.ignoreColor;
        bb_.subType = st.sub;
        const auto& closer = segs_[static_cast<size_t>(s.partner)];
        const std::u16string_view tag = line_.substr(static_cast<size_t>(s.start),
                                                     static_cast<size_t>(closer.end - s.start + 1));
        // A right-to-left run is laid out backwards, so its tags change roles. For A[b]B the
        // pieces are A, "[/b]", B, and Flush adds "[b]"; reversed that reads [b]B[/b]A. With no
        // run open nothing is written, as the next Put starts with the current tags.
        if (f.dir == kRightToLeft) {
            AddPiece(f, bb_.GetReverseString(tag));
        } else if (f.dir == kLeftToRight) {
            AddPiece(f, tag);
        }
        f.pos = s.partner + 1;
        return true;
    }

    void GroupDone(Frame& f, int content) {
        const int o = f.open;
        const auto& s = segs_[static_cast<size_t>(o)];
        const GroupInfo& g = groups_[static_cast<size_t>(o)];
        // The content is already in print order, so the brackets go around it as they stand in the
        // source, unmirrored, whichever way the group is placed.
        const int group =
            rope_.List3(rope_.Text(line_.substr(static_cast<size_t>(s.start), 1)), content,
                        rope_.Text(line_.substr(
                            static_cast<size_t>(segs_[static_cast<size_t>(s.partner)].start), 1)));
        switch (f.ctx) {
            // No letters came before in this frame: the group goes right to left, and the letters
            // inside it set the context for what follows.
            case kStart:
                Put(f, kRightToLeft, group);
                f.ctx = g.kind == 1   ? (g.lastLetter == 2 ? kAfterOther : kAfterArabic)
                        : g.kind == 2 ? kAfterOther
                                      : kStart;
                break;
            case kAfterOther:
                if (g.kind == 2 || g.kind == 3) {
                    Put(f, kLeftToRight, group);
                } else if (g.kind == 1) {
                    Put(f, kRightToLeft, group);
                    if (g.lastLetter == 1) {
                        f.ctx = kAfterArabic;
                    }
                } else if (LookAhead(f, o)) {
                    Put(f, kLeftToRight, group);
                } else {
                    // The first strong segment after the opener decides; none means
                    // right-to-left.
                    const int next = nextStrong_[static_cast<size_t>(o + 1)];
                    const bool ltr = next < f.end && segs_[static_cast<size_t>(next)].type != 1;
                    Put(f, ltr ? kLeftToRight : kRightToLeft, group);
                }
                break;
            default:
                Put(f, kRightToLeft, group);
                if (g.lastLetter == 2) {
                    f.ctx = kAfterOther;
                }
                break;
        }
        f.pos = s.partner + 1;
        f.open = -1;
    }

    void AddPiece(Frame& f, std::u16string_view text) {
        if (!text.empty()) {
            f.run.push_back(rope_.Text(text));
        }
    }

    void Flush(Frame& f) {
        if (f.dir == kNoRun) {
            return;
        }
        // A left-to-right run closes with the end tags; a right-to-left one opens, at its
        // left end, with the start tags current now.
        AddPiece(f, f.dir == kLeftToRight ? bb_.GetBBCodeEndString() : bb_.GetBBCodeStartString());
        f.result.push_back(rope_.List(f.run, f.dir == kRightToLeft));
        f.run.clear();
        f.dir = kNoRun;
    }

    void Put(Frame& f, int dir, int node) {
        // A change of direction closes the run. The new one opens with start tags on its left or,
        // when it will be reversed, with end tags that land at its right end.
        if (f.dir != dir) {
            Flush(f);
            f.dir = dir;
            AddPiece(f,
                     dir == kLeftToRight ? bb_.GetBBCodeStartString() : bb_.GetBBCodeEndString());
        }
        f.run.push_back(node);
    }

    int Finish(Frame& f) {
        Flush(f);
        // Runs are in reading order, so reversing the list puts the first one at the right.
        return rope_.List(f.result, true);
    }

    std::u16string_view line_;
    const std::vector<ArabicFixerTool::Segment>& segs_;
    const ArabicFixerTool::Options& options_;
    std::vector<GroupInfo>& groups_;
    std::vector<int>& nextStrong_;
    std::vector<int>& open_;
    std::vector<Frame>& frames_;
    ArabicFixerTool::BBCode& bb_;
    Rope& rope_;
    ShapeScratch& shape_;
};

}  // namespace

bool ArabicFixerTool::IsArabicCharacter(char32_t c) {
    // Whole blocks, not letters alone: digits and punctuation in them match too, so
    // ParseMixLangeLine tests numbers first.
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
           (c >= 0xFB50 && c <= 0xFDFD) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool ArabicFixerTool::IsCurrency(char32_t c) {
    switch (c) {
        case 0x060B:
        case 0x20B3:
        case 0x0E3F:
        case 0x20B5:
        case 0x00A2:
        case 0x20A1:
        case 0x20A2:
        case 0x0024:
        case 0x20AF:
        case 0x20A0:
        case 0x20AC:
        case 0x0192:
        case 0x20A3:
        case 0x20B2:
        case 0x20B4:
        case 0x20AD:
        case 0x2133:
        case 0x20A6:
        case 0x20A7:
        case 0x00A3:
        case 0x20B9:
        case 0x20A8:
        case 0x20AA:
        case 0x09F3:
        case 0x20A9:
        case 0x00A5:
            return true;
        default:
            return false;
    }
}

std::u16string ArabicFixerTool::ReversString(std::u16string_view s) {
    std::u16string out;
    AppendReversed(s, out);
    return out;
}

namespace {

// A bracket whose content is being cut into segments.
struct PendingBracket {
    int closer;
    int max;
    int openSeg;
};

// For "a(b" this gives "b)a": the bracket is turned so that it still opens towards the same text.
void AppendReversed(std::u16string_view s, std::u16string& out) {
    size_t i = s.size();
    while (i > 0) {
        // A surrogate pair moves as one character.
        if (i >= 2 && Unicode::IsLowSurrogate(s[i - 1]) && Unicode::IsHighSurrogate(s[i - 2])) {
            out.push_back(s[i - 2]);
            out.push_back(s[i - 1]);
            i -= 2;
            continue;
        }
        out.push_back(MirrorBracket(s[i - 1]));
        --i;
    }
}

}  // namespace

// Cuts the line into segments without gaps; start and end are both inclusive. A matched opener
// narrows the range to its content, with the outer range kept on a stack, so a bracket's segments
// come out as opener, content, closer, and the two name each other as partner. Brackets that cross
// are not both matched: in "([)]" the round pair wins and "[" is cut off from its "]".
void ArabicFixerTool::ParseMixLangeLine(std::u16string_view s, std::vector<Segment>& segs) {
    segs.clear();
    const int n = static_cast<int>(s.size());
    if (n == 0) {
        return;
    }
    // Character bracket pairs, one kind at a time: each closer takes the nearest opener of
    // its kind that no nearer closer took.
    thread_local std::vector<int> closerOf;
    thread_local std::vector<int> openers[3];
    closerOf.assign(static_cast<size_t>(n), -1);
    for (auto& o : openers) {
        o.clear();
    }
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[static_cast<size_t>(i)];
        if (const int k = OpenerKind(c); k >= 0) {
            openers[k].push_back(i);
        } else if (const int k2 = CloserKind(c); k2 >= 0 && !openers[k2].empty()) {
            closerOf[static_cast<size_t>(openers[k2].back())] = i;
            openers[k2].pop_back();
        }
    }

    thread_local std::vector<PendingBracket> stack;
    stack.clear();
    bool prevArabic = false;
    int p = 0;
    int max = n - 1;
    auto at = [&](int q, int& len) {
        size_t units = 1;
        // The view ends at max, so a character is not read past the bracket content being cut.
        const char32_t c = Unicode::CodePointAt(s.substr(0, static_cast<size_t>(max) + 1),
                                                static_cast<size_t>(q), &units);
        len = static_cast<int>(units);
        return c;
    };
    auto unit = [&](int q) { return static_cast<char32_t>(s[static_cast<size_t>(q)]); };
    auto number = [&](int q) {
        int len;
        return q <= max && Unicode::IsNumber(at(q, len));
    };
    // Numbers with links between them, then currency characters and what follows them.
    auto numberRun = [&](int q) {
        // "1,250$" is taken whole; in "10." the dot stays out, since no number follows it.
        while (q <= max) {
            int len;
            const char32_t c = at(q, len);
            if (Unicode::IsNumber(c) || IsCurrency(c)) {
                q += len;
            } else if (IsLink(c) && q > 0 && Unicode::IsNumber(unit(q - 1)) && number(q + 1)) {
                ++q;
            } else {
                break;
            }
        }
        return q;
    };
    auto push = [&](int from, int to, int type) { segs.push_back({from, to, type, -1}); };

    while (true) {
        if (p > max) {
            if (stack.empty()) {
                break;
            }
            const PendingBracket pd = stack.back();
            stack.pop_back();
            // The closer's segment gets the number that segs has now, and the outer range is taken
            // up again behind it.
            segs[static_cast<size_t>(pd.openSeg)].partner = static_cast<int>(segs.size());
            segs.push_back({pd.closer, pd.closer, kBracket, pd.openSeg});
            p = pd.closer + 1;
            max = pd.max;
            continue;
        }
        int len;
        const char32_t c = at(p, len);
        int q = p + len;
        if (Unicode::IsNumber(c)) {
            // After Arabic a currency sign is left out: "5$" gives the number 5 and a neutral "$",
            // while elsewhere it is one segment.
            if (prevArabic) {
                while (q <= max) {
                    int l2;
                    const char32_t d = at(q, l2);
                    if (Unicode::IsNumber(d)) {
                        q += l2;
                    } else if (IsLink(d) && number(q + 1)) {
                        ++q;
                    } else {
                        break;
                    }
                }
            } else {
                q = numberRun(q);
            }
            push(p, q - 1, kNumber);
        } else if (len == 1 && closerOf[static_cast<size_t>(p)] > p &&
                   closerOf[static_cast<size_t>(p)] <= max) {
            // Content first, closer when the content is done; a closer beyond this range
            // leaves the opener a neutral character.
            stack.push_back({closerOf[static_cast<size_t>(p)], max, static_cast<int>(segs.size())});
            push(p, p, kBracket);
            max = closerOf[static_cast<size_t>(p)] - 1;
        } else if (IsCurrency(c) && !prevArabic) {
            while (q <= max && IsCurrency(unit(q))) {
                ++q;
            }
            // "$5.20" becomes one number; a sign without a number behind it is neutral.
            if (number(q)) {
                q = numberRun(q);
                push(p, q - 1, kNumber);
            } else {
                push(p, q - 1, kNeutral);
            }
        } else if (IsArabicCharacter(c)) {
            // Stays set across numbers, brackets and neutral characters until other letters come.
            prevArabic = true;
            while (q <= max && IsArabicCharacter(unit(q))) {
                ++q;
            }
            push(p, q - 1, kArabic);
        } else if (Unicode::IsLetter(c)) {
            prevArabic = false;
            while (q <= max) {
                int l2;
                const char32_t d = at(q, l2);
                if (!Unicode::IsLetter(d) || IsArabicCharacter(d)) {
                    break;
                }
                q += l2;
            }
            push(p, q - 1, kOtherLetters);
        } else {
            push(p, q - 1, kNeutral);
        }
        p = q;
    }
}

std::u16string ArabicFixerTool::FixLine2(std::u16string_view s, const Options& options) {
    ShapeScratch scratch;
    std::u16string out;
    AppendFixLine2(s, options, scratch, out);
    return out;
}

namespace {

// Works in steps whose order matters: marks come out first so that letters see their true
// neighbours, then each letter gets its form from the ones beside it, then the marks return to
// their anchors, and last the whole is reversed. `result` is appended to, and the scratch buffers
// are overwritten.
void AppendFixLine2(std::u16string_view s, const ArabicFixerTool::Options& options, ShapeScratch& w,
                    std::u16string& result) {
    const ArabicTable& table = ArabicTable::ArabicMapper();
    // Take the marks out; a shadda and a fatha, damma or kasra right next to it become one.
    std::vector<TashkeelLocation>& marks = w.marks;
    std::u16string& letters = w.letters;
    marks.clear();
    letters.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (!IsTashkeel(c)) {
            letters.push_back(c);
            continue;
        }
        // Only marks side by side in the source combine. A shadda at 3 and a fatha at 4 become
        // 0xFC60 with position 4; the anchor stays that of the first.
        if (!marks.empty() && marks.back().position == static_cast<int>(i) - 1) {
            TashkeelLocation& last = marks.back();
            const char16_t withShadda = c == kShadda ? CombinedWithShadda(last.tashkeel)
                                        : last.tashkeel == kShadda ? CombinedWithShadda(c)
                                                                   : 0;
            if (withShadda != 0) {
                last.tashkeel = withShadda;
                last.position = static_cast<int>(i);
                continue;
            }
        }
        // The anchor is the number of letters before the mark, so 0 is a leading one.
        marks.push_back({c, static_cast<int>(i), static_cast<int>(letters.size())});
    }

    const size_t n = letters.size();
    std::vector<int>& conv = w.conv;
    conv.resize(n);
    std::u16string& out = w.out;
    // Starts as the letters themselves, so one that gets no form below is printed with its
    // original code.
    out.assign(letters);
    for (size_t i = 0; i < n; ++i) {
        conv[i] = table.Convert(letters[i]);
    }
    const LetterTests tests{conv};
    for (size_t i = 0; i < n; ++i) {
        bool ligature = false;
        if (conv[i] == 0xFEDD && i + 1 < n) {
            if (const int base = LamAlefBase(conv[i + 1]); base != 0) {
                // Only conv[i] changes; the alef stays in conv, where it counts as non-joining, so
                // the letter behind the ligature starts a new join. With the alef next to it the
                // base gets + 3 after a joining letter and + 2 otherwise.
                conv[i] = base;
                out[i + 1] = kDropped;
                ligature = true;
            }
        }
        // Only the table's forms and the ligatures have their other forms at these
        // offsets; presentation forms already in the text stay as they are.
        if ((ligature || table.IsTarget(conv[i])) && !IsIgnoredCharacter(conv[i])) {
            // For isolated codes 0xFE8F, 0xFEF1 and 0xFE95 in a row, all held by the table, the
            // first becomes 0xFE91 (initial), the second 0xFEF4 (medial) and the third 0xFE96
            // (final).
            if (tests.Medial(i)) {
                out[i] = static_cast<char16_t>(conv[i] + 3);
            } else if (tests.Final(i)) {
                out[i] = static_cast<char16_t>(conv[i] + 1);
            } else if (tests.Initial(i)) {
                out[i] = static_cast<char16_t>(conv[i] + 2);
            }
        }
        if (options.useHinduNumbers && out[i] >= u'0' && out[i] <= u'9') {
            out[i] = static_cast<char16_t>(0x0660 + (out[i] - u'0'));
        }
        if (ligature) {
            ++i;
        }
    }

    if (options.showTashkeel && !marks.empty()) {
        // Each mark goes back after the character it followed; a leading one stays first.
        std::u16string& with = w.with;
        with.clear();
        size_t m = 0;
        // Runs one step past the last letter, because a mark on it has the anchor n.
        for (size_t i = 0; i <= out.size(); ++i) {
            while (m < marks.size() && marks[m].anchor == static_cast<int>(i)) {
                with.push_back(marks[m].tashkeel);
                ++m;
            }
            if (i < out.size()) {
                with.push_back(out[i]);
            }
        }
        out.swap(with);
    }

    // Reverse; numbers (with links between them) and surrogate pairs keep their order.
    std::u16string& pending = w.pending;
    pending.clear();
    const size_t len = out.size();
    auto num = [&](size_t k) { return Unicode::IsNumber(out[k]); };
    // Read from the end, "X12.5Y" gives Y, then collects "5.21" in pending, which goes out turned
    // back as "12.5" before X.
    for (size_t j = len; j-- > 0;) {
        const char16_t c = out[j];
        if (num(j) || (IsLink(c) && j > 0 && j + 1 < len && num(j - 1) && num(j + 1)) ||
            Unicode::IsSurrogate(c)) {
            pending.push_back(c);
            continue;
        }
        AppendReverse(result, pending);
        pending.clear();
        if (c != kDropped) {
            result.push_back(MirrorBracket(c));
        }
    }
    // A number at the very start of the text is still waiting here.
    AppendReverse(result, pending);
}

}  // namespace

void ArabicFixerTool::AppendFixMixLangLine(std::u16string_view str, bool checkArabic,
                                           const Options& options, std::u16string& out) {
    if (str.empty()) {
        return;
    }
    // Without this check a line of Latin text would go through the right-to-left layout as well,
    // and "hi!" would come out as "!hi".
    if (checkArabic &&
        std::none_of(str.begin(), str.end(), [](char16_t c) { return IsArabicCharacter(c); })) {
        out.append(str);
        return;
    }
    Workspace& w = TheWorkspace();
    ParseMixLangeLine(str, w.segs);
    {
        // Merger refers into the workspace, so it has to be gone before Trim may replace those
        // buffers.
        Merger merger(str, w, options);
        merger.Run(out);
    }
    w.Trim();
}

std::u16string ArabicFixerTool::FixMixLangLine(std::u16string_view str, bool checkArabic,
                                               const Options& options) {
    std::u16string out;
    AppendFixMixLangLine(str, checkArabic, options, out);
    return out;
}

// ---- markup state ----

void ArabicFixerTool::BBCode::Clear() {
    bold = italic = underline = strikethrough = ignoreColor = false;
    old_bold = old_italic = old_underline = old_strikethrough = old_ignoreColor = false;
    subType = old_subType = kNone;
    old_colors = 1;
    // The first entry is the colour outside any tag. It is not written as a tag, which is why the
    // loops over colors start at 1.
    colors.assign(1, engine::Color{});
    lastColor = engine::Color{};
}

// lastColor is the colour on top before a tag is parsed, the one a "[-]" takes off.
void ArabicFixerTool::BBCode::MarkOld() {
    old_bold = bold;
    old_italic = italic;
    old_underline = underline;
    old_strikethrough = strikethrough;
    old_ignoreColor = ignoreColor;
    old_subType = subType;
    old_colors = static_cast<int>(colors.size());
    lastColor = colors.empty() ? engine::Color{} : colors.back();
}

std::u16string ArabicFixerTool::BBCode::GetBBCodeStartString() const {
    std::u16string out;
    for (size_t i = 1; i < colors.size(); ++i) {
        out += u'[';
        out += engine::TextMarkup::EncodeColor(colors[i]);
        out += u']';
    }
    if (bold) {
        out += u"[b]";
    }
    if (italic) {
        out += u"[i]";
    }
    if (underline) {
        out += u"[u]";
    }
    if (strikethrough) {
        out += u"[s]";
    }
    if (ignoreColor) {
        out += u"[c]";
    }
    return out;
}

std::u16string ArabicFixerTool::BBCode::GetBBCodeEndString() const {
    std::u16string out;
    for (size_t i = 1; i < colors.size(); ++i) {
        out += u"[-]";
    }
    if (bold) {
        out += u"[/b]";
    }
    if (italic) {
        out += u"[/i]";
    }
    if (underline) {
        out += u"[/u]";
    }
    if (strikethrough) {
        out += u"[/s]";
    }
    if (ignoreColor) {
        out += u"[/c]";
    }
    return out;
}

std::u16string ArabicFixerTool::BBCode::GetReverseString(std::u16string_view tag) const {
    // A tag longer than 7 units is treated as a colour such as "[FF0000]", whose counterpart is
    // "[-]".
    if (tag.size() > 7) {
        return u"[-]";
    }
    // A "[-]" that took a colour off reads, in reverse, as the start of that colour.
    if (tag == u"[-]" && static_cast<int>(colors.size()) < old_colors) {
        return u"[" + engine::TextMarkup::EncodeColor(lastColor) + u"]";
    }
    if (tag.size() < 3) {
        return u"";
    }
    // "[/b]" gives "[b]" here, and the last line turns "[b]" into "[/b]".
    if (tag[1] == u'/') {
        return u"[" + std::u16string(tag.substr(2));
    }
    return u"[/" + std::u16string(tag.substr(1));
}

}  // namespace qov
