/*
 * Feeds Arabic and mixed text to the fixer and compares the result unit by unit with the line as
 * it is printed from left to right. Inputs are in reading order; expected outputs have letters
 * replaced by their joined forms and right-to-left runs reversed. Most tables go through one
 * checking helper with markup off, while the digit, markup and input-field tests call the entry
 * points directly. The last test follows each printed unit back to its place in the source text.
 */
#include "ui/ArabicFixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/text/Unicode.h"
#include "ui/ArabicFixerTool.h"

namespace qov {
namespace {

using engine::Unicode;

// Letters used below.
constexpr char16_t BEH = 0x0628, TEH = 0x062A, THEH = 0x062B, LAM = 0x0644, ALEF = 0x0627;
constexpr char16_t TEH_MARBUTA = 0x0629, FATHA = 0x064E, SHADDA = 0x0651;

// Each entry is one UTF-16 unit, so a character above U+FFFF takes two, such as 0xD83D, 0xDE00.
std::u16string S(std::initializer_list<char16_t> units) {
    return std::u16string(units);
}

std::string Hex(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        // Four digits, a space and the terminator take 6 of the 8 bytes, and a 16-bit unit never
        // needs more digits.
        snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

struct Case {
    const char* what;
    std::u16string in;
    std::u16string out;
};

// The last argument of Fix is the markup switch. It is off here, so square brackets in the tables
// are handled as ordinary brackets.
void Check(const Case& c, bool showTashkeel = true) {
    const std::u16string got = ArabicFixer::Fix(c.in, showTashkeel, false, false);
    EXPECT_EQ(got, c.out) << c.what << "\n got: " << Hex(got) << "\nwant: " << Hex(c.out);
}

TEST(ArabicFixerTest, Shaping) {
    // In the BEH, BEH case the first letter takes its initial form FE91 and the second its final
    // form FE90; reversal then prints FE90 first. Lam and alef merge into one unit, so that output
    // is shorter than its input. Alef does not join the letter after it, which is why the BEH
    // following it takes an initial form and not a medial one.
    const Case cases[] = {
        {"a letter alone keeps its code", S({BEH}), S({BEH})},
        {"between spaces too", S({u' ', BEH, u' '}), S({u' ', BEH, u' '})},
        {"initial then final, reversed", S({BEH, BEH}), S({0xFE90, 0xFE91})},
        {"final before a space after a joining letter", S({BEH, BEH, u' '}),
         S({u' ', 0xFE90, 0xFE91})},
        {"medial", S({BEH, BEH, BEH}), S({0xFE90, 0xFE92, 0xFE91})},
        {"lam-alef at a word start is the isolated ligature", S({LAM, ALEF}), S({0xFEFB})},
        {"lam-alef after a joining letter is the final ligature", S({BEH, LAM, ALEF}),
         S({0xFEFC, 0xFE91})},
        {"lam with hamza-above alef", S({LAM, 0x0623}), S({0xFEF7})},
        {"a letter after alef starts again", S({ALEF, BEH, BEH}), S({0xFE90, 0xFE91, ALEF})},
        {"shadda then fatha come back as one mark", S({BEH, SHADDA, FATHA}), S({0xFC60, BEH})},
        {"fatha then shadda as well", S({BEH, FATHA, SHADDA}), S({0xFC60, BEH})},
        {"Arabic-Indic digits keep their order", S({BEH, 0x0661, 0x0662}),
         S({0x0661, 0x0662, BEH})},
        {"alef maksura takes the Farsi yeh forms", S({BEH, 0x0649}), S({0xFBFD, 0xFE91})},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(ArabicFixerTest, MarksCanBeLeftOut) {
    // Removing the marks must not break the joining: five units become two, and the letters still
    // take their initial and final forms.
    Check({"marks off", S({BEH, FATHA, BEH, SHADDA, FATHA}), S({0xFE90, 0xFE91})}, false);
}

TEST(ArabicFixerTest, HinduDigitsInAnArabicRun) {
    // Latin digits never sit inside an Arabic run of a line, so the run step shows it.
    ArabicFixerTool::Options hindu;
    hindu.useHinduNumbers = true;
    // The digits move to the left of the letter as a block, so 1 2 becomes 0661 0662 and not 0662
    // 0661. With default options they move the same way but stay Latin.
    EXPECT_EQ(ArabicFixerTool::FixLine2(S({BEH, u'1', u'2'}), hindu), S({0x0661, 0x0662, BEH}));
    EXPECT_EQ(ArabicFixerTool::FixLine2(S({BEH, u'1', u'2'}), {}), S({u'1', u'2', BEH}));
}

TEST(ArabicFixerTest, Ordering) {
    // Reversing a bracket pair and mirroring each bracket cancel out: ( BEH ) reverses to ) BEH (
    // and mirrors back to ( BEH ). A lone closer has no partner, so BEH ) ends up as ( BEH. For
    // the dollar the preceding text decides: after Latin "$5" stays whole, after Arabic the sign
    // moves to the other side and gives "5$".
    const Case cases[] = {
        {"no Arabic: unchanged, brackets and markup too", u"Hello (world) [b]x[/b]",
         u"Hello (world) [b]x[/b]"},
        {"a number with a comma keeps its order",
         S({BEH, u' ', u'1', u'2', u',', u'5', u'0', u'0'}), u"12,500 " + S({BEH})},
        {"a time keeps its order", S({BEH, u' ', u'3', u':', u'4', u'5'}), u"3:45 " + S({BEH})},
        {"a dollar before a number after Latin is part of it", u"abc $5 " + S({BEH}),
         S({BEH}) + u" abc $5"},
        {"after Arabic the dollar is a neutral on its own", S({BEH, u' ', u'$', u'5'}),
         u"5$ " + S({BEH})},
        {"a space between Latin words stays between them", S({BEH}) + u" ab cd",
         u"ab cd " + S({BEH})},
        {"a space before Arabic goes to the right-to-left side", u"ab " + S({BEH}),
         S({BEH}) + u" ab"},
        {"brackets around Arabic read correctly", S({u'(', BEH, u')'}), S({u'(', BEH, u')'})},
        {"brackets around Arabic after Latin", u"ab (" + S({BEH}) + u")",
         u"(" + S({BEH}) + u") ab"},
        {"an unmatched closer is reversed and mirrored", S({BEH, u')'}), S({u'(', BEH})},
        {"empty lines stay", S({BEH, u'\n', u'\n', TEH}), S({BEH, u'\n', u'\n', TEH})},
        {"an empty text", u"", u""},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(ArabicFixerTest, Mends) {
    // The text is symmetric around its single letter, so after reversing and mirroring it must
    // equal its input. Code that recursed once for each bracket would go 3000 levels deep.
    std::u16string deep(3000, u'(');
    deep += S({BEH});
    deep += std::u16string(3000, u')');
    // In the crossing case the whole line is reversed and each bracket mirrored, so the input's
    // last "]" becomes the output's first "[". Surrogate pairs keep high before low, since a plain
    // reversal would leave two invalid halves. A mark is printed directly to the left of its own
    // letter: BEH SHADDA BEH FATHA gives FATHA, FE90, SHADDA, FE91, and the two marks do not merge
    // across the letter between them.
    const Case cases[] = {
        // Crossing brackets of two kinds: the "[" whose "]" lies past the ")" is neutral.
        {"crossing brackets", S({u'(', BEH, u'[', TEH, u')', THEH, u']'}),
         S({u'[', THEH, u'(', TEH, u']', BEH, u')'})},
        {"an emoji beside Arabic stays one pair", S({BEH, 0xD83D, 0xDE00}),
         S({0xD83D, 0xDE00, BEH})},
        {"an emoji between Arabic words", S({BEH, u' ', 0xD83D, 0xDE00, u' ', TEH}),
         S({TEH, u' ', 0xD83D, 0xDE00, u' ', BEH})},
        {"presentation forms in the text stay themselves", S({BEH, 0xFEFC, BEH}),
         S({0xFE90, 0xFEFC, 0xFE91})},
        {"an isolated form in the text is shaped like its letter", S({0xFE8F, BEH}),
         S({0xFE90, 0xFE91})},
        {"teh marbuta does not join the next letter", S({BEH, TEH_MARBUTA, BEH}),
         S({BEH, 0xFE94, 0xFE91})},
        {"thousands of nested brackets", deep, deep},
        // Marks belong to the letter they follow.
        {"a shadda on one letter and a fatha on the next stay apart", S({BEH, SHADDA, BEH, FATHA}),
         S({FATHA, 0xFE90, SHADDA, 0xFE91})},
        {"a mark after a combined pair is kept", S({BEH, FATHA, SHADDA, BEH, FATHA}),
         S({FATHA, 0xFE90, 0xFC60, 0xFE91})},
        {"a leading mark is kept", S({FATHA, BEH}), S({BEH, FATHA})},
        {"a combined mark in the text is kept", S({BEH, 0xFC60}), S({0xFC60, BEH})},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(ArabicFixerTest, EveryCharacterComesOutOnce) {
    // Crossing and unbalanced brackets of every kind around mixed runs: the visual line
    // holds the same characters (brackets mirrored), none twice.
    auto norm = [](std::u16string s) {
        // Mirroring can turn a closer into an opener, so both sides of a pair are folded into the
        // opener. Sorting then removes the order and leaves only which characters occur and how
        // often.
        for (char16_t& c : s) {
            c = c == u')' ? u'(' : c == u']' ? u'[' : c == u'}' ? u'{' : c;
        }
        std::sort(s.begin(), s.end());
        return s;
    };
    // No letter in these lines has an Arabic neighbour to join, so shaping cannot change a code
    // and upset the comparison.
    for (const std::u16string& in : {S({u'(', BEH, u'[', u'a', u')', u'{', u'1', u']', u'}', TEH}),
                                     S({u']', u'[', BEH, u'(', u'(', u')', u'b', u'}', u'{'}),
                                     S({u'x', u'(', u'y', u'[', BEH, u'}', u')', u'2', u']'})}) {
        const std::u16string out = ArabicFixer::Fix(in);
        EXPECT_EQ(norm(out), norm(in)) << Hex(in) << "->" << Hex(out);
    }
}

TEST(ArabicFixerTest, MarkupAcrossDirections) {
    // A colour starts inside an Arabic run: the run shows "[-]" where the colour starts
    // (its right side) and the Latin run that follows reopens the colour.
    const std::u16string in = S({BEH}) + u"[ff0000]" + S({TEH}) + u" abc";
    EXPECT_EQ(ArabicFixer::Fix(in, true, false, true),
              u"[FF0000]abc[-][FF0000] " + S({TEH}) + u"[-]" + S({BEH}));
    // Without the markup switch the tag is an ordinary bracket group.
    EXPECT_EQ(ArabicFixer::Fix(in, true, false, false),
              u"abc " + S({TEH}) + u"[ff0000]" + S({BEH}));
    // Bold around an Arabic word keeps its span.
    EXPECT_EQ(ArabicFixer::Fix(u"[b]" + S({BEH, TEH}) + u"[/b] x", true, false, true),
              u"x [b]" + S({0xFE96, 0xFE91}) + u"[/b]");
}

TEST(ArabicFixerTest, InputPathFixesOnlyWhenAsked) {
    const std::u16string text = S({BEH, BEH});
    // The second argument turns the fix on and the third marks hidden input, which wins: with both
    // set, the text comes back unchanged.
    EXPECT_EQ(ArabicFixer::FixInputText(text, true, false), S({0xFE90, 0xFE91}));
    EXPECT_EQ(ArabicFixer::FixInputText(text, false, false), text);
    EXPECT_EQ(ArabicFixer::FixInputText(text, true, true), text) << "hidden input";
    // The UTF-8 overload must give the same result as the UTF-16 one.
    EXPECT_EQ(ArabicFixer::Fix(Unicode::ToUtf8(text)), Unicode::ToUtf8(S({0xFE90, 0xFE91})));
}

// Which logical unit each printed unit shows, so an input's caret and taps find their
// places in the fixed text.
TEST(ArabicFixerTest, TheInputPathMapsEveryPrintedUnitToTheLetterItShows) {
    // map[i] is the index in `in` of the unit that printed unit i shows, so the map is as long as
    // the printed text and not as the source.
    struct MapCase {
        const char* what;
        std::u16string in;
        std::vector<int> map;
    };
    // In the first word the letters have indices 0 to 3 and print as 3, then the ligature, then 0.
    // The ligature maps to its lam at 1, and the alef at 2 appears nowhere in the map. A shadda
    // with its vowel likewise maps to the first of its two source units.
    const MapCase cases[] = {
        {"a word reverses; lam and alef print as one ligature",
         u"\u0633\u0644\u0627\u0645",
         {3, 1, 0}},
        {"a Latin run keeps its order and leads the line",
         u"\u0633\u0644\u0627\u0645 abc",
         {5, 6, 7, 4, 3, 1, 0}},
        {"repeated letters follow their neighbours",
         u"ab \u0628\u0628\u062A 12",
         {7, 8, 6, 5, 4, 3, 2, 0, 1}},
        {"lines stay, a Latin line as it is, brackets mirror",
         u"\u0628\u0628\nxx\n\u062A(\u0628)",
         {1, 0, 2, 3, 4, 5, 9, 8, 7, 6}},
        {"a shadda with its vowel prints as one mark", u"\u0628\u0651\u064E\u062A", {3, 1, 0}},
        {"no Arabic, nothing moves", u"plain", {0, 1, 2, 3, 4}},
    };
    for (const MapCase& c : cases) {
        std::vector<int> map;
        const std::u16string out = ArabicFixer::FixInputText(c.in, true, false, &map);
        // The map is useful only if it describes the text that is displayed, so the input path
        // must produce the same string as Fix with markup off.
        EXPECT_EQ(out, ArabicFixer::Fix(c.in, true, false, false)) << c.what;
        EXPECT_EQ(map, c.map) << c.what << ": " << Hex(out);
    }
    // Without the fix the text and its map are the identity.
    std::vector<int> map;
    EXPECT_EQ(ArabicFixer::FixInputText(u"\u0628\u062A", false, false, &map), u"\u0628\u062A");
    EXPECT_EQ(map, (std::vector<int>{0, 1}));
    // A printed unit nothing in the source stands for maps to none.
    ArabicFixer::MapFixedText(u"\u0628", u"\uFE8F?", map);
    EXPECT_EQ(map, (std::vector<int>{0, -1}));
}

}  // namespace
}  // namespace qov
