/*
 * Checks the path from raw label text to display order: escapes become control characters, a base
 * level is chosen, letters are shaped, and runs are reordered for printing. Tables of inputs and
 * expected strings exercise the steps one by one, then the label entry point that combines them
 * under different settings. Expected strings read from left to right as printed, except for the
 * mark-insertion and reshaper tests, which keep logical order.
 */
#include "ui/Bidi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Logger.h"
#include "ui/ArabicReshaper.h"
#include "ui/BidiReference.h"

namespace qov::Bidi {
namespace {

// Keeps printable ASCII readable and writes other units as <XXXX>, which with its terminator takes
// 7 of the 8 bytes.
std::string Hex(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            snprintf(buf, sizeof buf, "<%04X>", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

TEST(BidiTest, LevelsAndEscapes) {
    // The same text is given to three level functions that differ in what they skip before looking
    // for the first strong letter.
    struct Case {
        const char* what;
        std::u16string text;
        int plain, markup, html;
    };
    // In "[b]" followed by BEH, the plain and HTML readings meet the Latin b first and give 0,
    // while the markup reading skips the tag, reaches the Arabic letter and gives 1. Text without
    // a strong letter falls back to 0. Skipping needs a complete, known tag: "[x]" and an unclosed
    // "<b" count as text, so their Latin letter decides.
    const Case cases[] = {
        {"Latin only", u"Hello", 0, 0, 0},
        {"no strong letter", u"123 !?", 0, 0, 0},
        {"the first strong letter decides, not the majority", u"12 \u0628 abc def", 1, 1, 1},
        {"Hebrew is right-to-left too", u"\u05D0bc", 1, 1, 1},
        {"markup skipped only as markup", u"[b]\u0628", 0, 1, 0},
        {"colour tag skipped", u"[ff00AA]\u0628", 0, 1, 0},
        {"an unknown tag is text", u"[x]\u0628", 0, 0, 0},
        {"html tags and entities skipped", u"<b>&lt;&nbsp;\u0628", 0, 0, 1},
        {"an unterminated < is text", u"<b\u0628", 0, 0, 0},
        {"an escape is read first", u"&RLM;abc", 1, 1, 1},
        {"a lower-case escape is text", u"&rlm;abc", 0, 0, 0},
        {"empty", u"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BidiInterface::GetBaseLevel(c.text), c.plain) << c.what;
        EXPECT_EQ(BidiInterface::GetBBCodeBaseLevel(c.text), c.markup) << c.what;
        EXPECT_EQ(BidiInterface::GetHtmlBaseLevel(c.text), c.html) << c.what;
    }

    struct Escape {
        std::u16string in, out;
    };
    // An escape needs its exact upper-case name and the closing semicolon; anything else stays as
    // typed. Carriage returns are dropped, so "\r\n" becomes "\n".
    const Escape escapes[] = {
        {u"&LRI;&RLI;&FSI;&PDI;", u"\u2066\u2067\u2068\u2069"},
        {u"&LRE;&RLE;&LRO;&RLO;&PDF;", u"\u202A\u202B\u202D\u202E\u202C"},
        {u"&LRM;&RLM;&ALM;", u"\u200E\u200F\u061C"},
        {u"a&LRM;", u"a\u200E"},
        {u"a&LRM", u"a&LRM"},  // the ";" must lie inside the text
        {u"&lrm;&XYZ;&;", u"&lrm;&XYZ;&;"},
        {u"a\rb\r\n", u"ab\n"},
    };
    for (const Escape& e : escapes) {
        EXPECT_EQ(BidiReference::ReplaceInputChar(e.in), e.out) << Hex(e.in);
    }
}

TEST(BidiTest, Display) {
    struct Case {
        const char* what;
        std::u16string in;
        int level;
        ArabicType type;
        std::u16string out;
    };
    const ArabicType none = ArabicType::None;
    // Brackets are mirrored one by one, so "<abc]" in an Arabic line prints as "[abc>". The
    // override with a lone surrogate first reverses to DC00 DC00 D800 a; the last two halves are
    // then swapped back into a valid pair, giving DC00 D800 DC00 a. That expected string is
    // written as two literals because a hex escape would take the following "a" as one more digit.
    const Case cases[] = {
        {"Latin at level 0 unchanged", u"Hello (x) world", 0, none, u"Hello (x) world"},
        {"an Arabic word shaped and reversed", u"\u0628\u062A", 1, none, u"\uFE96\uFE91"},
        {"harakat removed", u"\u0628\u064E\u0651\u062A\u0650", 1, none, u"\uFE96\uFE91"},
        {"lam-alef one glyph", u"\u0644\u0627", 1, none, u"\uFEFB"},
        {"lam-alef after a joining letter", u"\u0628\u0644\u0627", 1, none, u"\uFEFC\uFE91"},
        {"the word Allah", u"\u0627\u0644\u0644\u0647", 1, none, u"\uFDF2"},
        {"other ligatures stay letters", u"\u0635\u0644\u0649", 1, none, u"\uFEF0\uFEE0\uFEBB"},
        {"a joiner keeps the joining form", u"\u0628\u200D", 1, none, u"\uFE91"},
        {"parentheses around Latin mirrored", u"\u0628 (abc) \u062A", 1, none,
         u"\uFE95 (abc) \uFE8F"},
        {"< closes with ]", u"\u0628 <abc] \u062A", 1, none, u"\uFE95 [abc> \uFE8F"},
        {"< closes with >", u"\u0628 <abc> \u062A", 1, none, u"\uFE95 <abc> \uFE8F"},
        {"Cs_to keeps a slashed pair in order", u"\u0628 ab/cd \u062A", 1, ArabicType::Cs_to,
         u"\uFE95 ab/cd \uFE8F"},
        {"Et_to keeps # with its number", u"\u0628 #12 \u062A", 1, ArabicType::Et_to,
         u"\uFE95 #12 \uFE8F"},
        {"without Et_to # leaves the number", u"\u0628 #12 \u062A", 1, none, u"\uFE95 12# \uFE8F"},
        {"level 2 takes the paragraph from the text", u"\u0628 x", 2, none, u"x \uFE8F"},
        {"lines reorder on their own", u"a \u0628\n\u062A b", 1, none, u"\uFE8F a\nb \uFE95"},
        {"carriage returns dropped", u"a\rb", 0, none, u"ab"},
        {"marks and controls not shown", u"a&LRM;b&RLE;c&PDF;&ALM;", 0, none, u"abc"},
        // Reordering turns surrogate pairs around; they are put back.
        {"an emoji inside an override", u"&RLO;a\U0001F600b&PDF;", 0, none, u"b\U0001F600a"},
        {"an emoji inside Arabic", u"\u0628 \U0001F600 \u062A", 1, none,
         u"\uFE95 \U0001F600 \uFE8F"},
        {"a lone surrogate in an override", u"&RLO;a\xD800\xDC00\xDC00&PDF;", 0, none,
         u"\xDC00\xD800\xDC00"
         u"a"},
        {"empty", u"", 1, none, u""},
    };
    for (const Case& c : cases) {
        const std::u16string got = BidiInterface::GetDisplay(c.in, c.level, true, c.type);
        EXPECT_EQ(got, c.out) << c.what << "\n got " << Hex(got) << "\nwant " << Hex(c.out);
    }
}

TEST(BidiTest, ExplicitLevelsOverflowAndStrayMarks) {
    // 200 embeddings overflow the stack; stray closers and isolates are harmless.
    std::u16string deep;
    // The Unicode algorithm allows a depth of 125, so the later embeddings overflow and must be
    // ignored without losing the text. Latin letters keep their order inside a right-to-left
    // embedding, hence "ab".
    for (int i = 0; i < 200; ++i) {
        deep += u"&RLE;";
    }
    deep += u"ab";
    EXPECT_EQ(BidiInterface::GetDisplay(deep, 0, true, ArabicType::None), u"ab");
    // The first two codes close something never opened, and the last two open isolates that are
    // never closed.
    EXPECT_EQ(BidiInterface::GetDisplay(u"&PDF;&PDI;ab&RLI;&LRI;", 0, true, ArabicType::None),
              u"ab");
    // An isolate keeps its content away from the surrounding Arabic.
    EXPECT_EQ(BidiInterface::GetDisplay(u"\u0628 &LRI;1 2&PDI; \u062A", 1, true, ArabicType::None),
              u"\uFE95 1 2 \uFE8F");
}

TEST(BidiTest, LetterMarks) {
    struct Case {
        std::u16string in, out;
    };
    // Each inserted U+061C is balanced by a U+2069, but the closer does not have to follow its run
    // directly: in "a\nb" both closers stand at the very end. Tags are stepped over and not
    // wrapped, and a colour tag comes back in upper case.
    const Case cases[] = {
        {u"\u0628 abc \u062A", u"\u0628 \u061Cabc\u2069 \u062A"},
        {u"abc", u"\u061Cabc\u2069"},
        {u"[b]ab[/b]", u"[b]\u061C\u061Cab\u2069[/b]\u2069"},
        {u"[ff0000]\u0628[-]", u"[FF0000]\u061C\u0628\u2069[-]"},
        {u"a\nb", u"\u061Ca\n\u061Cb\u2069\u2069"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BidiInterface::AddALM(c.in), c.out) << Hex(c.in);
    }
}

TEST(BidiTest, MarkupDisplay) {
    struct Case {
        const char* what;
        std::u16string in;
        int level;
        std::u16string out;
    };
    // Tags travel with the reversed text but keep their own spelling, so at level 1 the opener
    // prints to the right of its span and the closer to the left. At level 2 the first strong
    // letter outside the tags decides: "[b]ab" starts with Latin, which gives level 0 and leaves
    // the tags in place.
    const Case cases[] = {
        {"opening tag right of its span, closing left", u"[b]\u0628\u062A[/b] x", 1,
         u"x [/b]\uFE96\uFE91[b]"},
        {"colour tag kept whole", u"\u0628[ff0000]\u062A[-]", 1, u"[-]\uFE95[ff0000]\uFE8F"},
        {"level 0 is the plain display", u"[b]ab[/b]", 0, u"[b]ab[/b]"},
        {"level 2 with a Latin start is level 0", u"[b]ab \u0628[/b]", 2, u"[b]ab \uFE8F[/b]"},
        {"no tags is the plain display", u"\u0628 x", 1, u"x \uFE8F"},
        {"a closing tag without opener", u"\u0628[/b]", 1, u"[/b]\uFE8F"},
    };
    for (const Case& c : cases) {
        const std::u16string got = BidiInterface::GetBBCodeDisplay(c.in, c.level, ArabicType::None);
        EXPECT_EQ(got, c.out) << c.what << "\n got " << Hex(got) << "\nwant " << Hex(c.out);
    }
}

TEST(BidiTest, LabelTextPath) {
    struct Case {
        const char* what;
        LabelTextSettings settings;
        std::u16string in;
        int level;
        std::u16string out;
    };
    // The variants start as copies of this one. `custom` and `ltrGame` both clear rightToLeft and
    // differ only in isCustomLabel, so that flag alone accounts for the fix being applied to one
    // and not to the other.
    LabelTextSettings rtl;
    rtl.rightToLeft = true;
    rtl.autoFixArabic = true;
    LabelTextSettings custom = rtl;
    custom.rightToLeft = false;
    custom.isCustomLabel = true;
    LabelTextSettings off = rtl;
    off.autoFixArabic = false;
    LabelTextSettings ltrGame = rtl;
    ltrGame.rightToLeft = false;
    LabelTextSettings alm = rtl;
    alm.arabicType = ArabicType::Alm;
    LabelTextSettings markup = rtl;
    markup.encoding = true;
    // When the fix does not apply, the text comes back unshaped, in logical order and at level 0.
    // "ab" before BEH would give level 0 by its first strong letter, so the level 1 in that case
    // comes from Alm. In the last case the escaped mark sets level 1 and is then left out of the
    // printed text.
    const Case cases[] = {
        {"Latin in a right-to-left game stays level 0", rtl, u"Hello (x)", 0, u"Hello (x)"},
        {"Arabic first gives level 1", rtl, u"\u0628 hello world", 1, u"hello world \uFE8F"},
        {"a custom label in a left-to-right game", custom, u"\u0628 x", 1, u"x \uFE8F"},
        {"switch off", off, u"\u0628 x", 0, u"\u0628 x"},
        {"left-to-right game", ltrGame, u"\u0628 x", 0, u"\u0628 x"},
        {"Alm forces level 1 and brackets Latin runs", alm, u"ab \u0628", 1, u"\uFE8F ab"},
        {"markup kept readable", markup, u"[b]\u0628[/b]", 1, u"[/b]\uFE8F[b]"},
        {"escapes replaced on the way", rtl, u"&RLM;ab", 1, u"ab"},
    };
    for (const Case& c : cases) {
        const LabelText got = ProcessLabelText(c.in, c.settings);
        // The level is checked along with the text because "ab" prints the same at level 0 and
        // level 1.
        EXPECT_EQ(got.baseLevel, c.level) << c.what;
        EXPECT_EQ(got.text, c.out) << c.what << "\n got " << Hex(got.text);
    }
}

TEST(BidiTest, ReshaperAloneKeepsLogicalOrder) {
    // Shaping replaces letters in place: the initial form FE91 stays ahead of the final form FE96,
    // the reverse of what the display functions return.
    EXPECT_EQ(ArabicReshaper::Reshape(u"\u0628\u062A x"), u"\uFE91\uFE96 x");
    EXPECT_EQ(ArabicReshaper::Reshape(u"\u0628\u0640\u062A"), u"\uFE91\u0640\uFE96")
        << "tatweel joins";
    // The joiner gives BEH its initial form although no letter follows, and both joiners are then
    // removed from the output.
    EXPECT_EQ(ArabicReshaper::Reshape(u"\u0628\u200D\u200D"), u"\uFE91") << "joiners served";
    // The length is passed explicitly so that the NUL is part of the text; it must not end the
    // reshaping early.
    EXPECT_EQ(ArabicReshaper::Reshape(std::u16string(u"a\0b", 3)), std::u16string(u"a\0b", 3));
}

}  // namespace
}  // namespace qov::Bidi
