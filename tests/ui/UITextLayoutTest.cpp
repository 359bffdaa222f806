#include "ui/UITextLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace qov {
namespace {

// Every glyph 10 wide, markup switch as given.
UITextLayout::Settings Monospace(int width, int lines, bool encoding = false) {
    UITextLayout::Settings s;
    s.regionWidth = width;
    // The height is a multiple of the line height, so the region holds exactly the given number of
    // lines.
    s.regionHeight = 10 * lines;
    s.finalLineHeight = 10.0f;
    s.encoding = encoding;
    s.glyphWidth = [](char16_t, char16_t) { return 10.0f; };
    return s;
}

TEST(UITextLayoutTest, RightToLeftWrap) {
    struct Case {
        const char* what;
        std::u16string text;
        int width, lines;
        bool ellipsis;
        std::u16string out;
        bool fits;
    };
    // With a width of 70, "bbb ccc" is seven glyphs and just fits, so "aaa" moves to the second
    // line. The ellipsis case has room for one line: the dots take 30 of the 70, " ccc" fills the
    // other 40, and dropping its leading space leaves "...ccc". A split word counts as not fitting
    // even when its pieces show the whole text.
    const Case cases[] = {
        {"fits", u"abc def", 100, 5, false, u"abc def", true},
        {"breaks at the last space to the left; rightmost words first", u"aaa bbb ccc", 70, 5,
         false, u"bbb ccc\naaa", true},
        {"an over-wide word is split where it overflows", u"abcdefghij", 50, 5, false,
         u"fghij\nabcde", false},
        {"the line budget ends the wrap", u"aaa bbb ccc", 30, 2, false, u"ccc\nbbb", false},
        {"ellipsis on the last line, leading spaces removed", u"aaa bbb ccc", 70, 1, true,
         u"...ccc", false},
        {"an empty line between paragraphs stays one empty line", u"ab\n\ncd", 100, 5, false,
         u"ab\n\ncd", true},
        {"an empty text wraps as a space", u"", 100, 5, false, u" ", true},
        {"no region", u"abc", 0, 5, false, u"", false},
        {"a region lower than a line", u"abc", 100, 0, false, u"", false},
    };
    for (const Case& c : cases) {
        // Starts with old content to prove that the output is replaced even when nothing can be
        // laid out.
        std::u16string out = u"stale";
        const bool fits =
            UITextLayout::WrapTextR(Monospace(c.width, c.lines), c.text, out, c.ellipsis);
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(fits, c.fits) << c.what;
    }
}

TEST(UITextLayoutTest, WrapUsesGlyphWidthsAndSkipsMarkup) {
    // Tags take no width when the markup switch is on; zero-width glyphs are skipped.
    UITextLayout::Settings s = Monospace(60, 5, true);
    std::u16string out;
    EXPECT_TRUE(UITextLayout::WrapTextR(s, u"[/b]abc[b] def", out, false));
    EXPECT_EQ(out, u" def\n[b]abc[/b]") << "visual markup, put in printing order";
    s.glyphWidth = [](char16_t c, char16_t) { return c == u'\u200D' ? 0.0f : 10.0f; };
    s.encoding = false;
    // Seven code units but four visible glyphs: 40 wide, so no break is needed.
    EXPECT_TRUE(UITextLayout::WrapTextR(s, u"ab\u200D\u200D\u200Dcd", out, false));
    EXPECT_EQ(out, u"ab\u200D\u200D\u200Dcd");
}

TEST(UITextLayoutTest, MarkupSpanningLines) {
    // Visual order: the bold span "bbb ccc" has its opening tag at its right.
    std::u16string out;
    ASSERT_TRUE(
        UITextLayout::WrapTextR(Monospace(70, 5, true), u"ddd [/b]ccc bbb[b] aaa", out, false));
    EXPECT_EQ(out, u"[b]bbb[/b] aaa\nddd [b]ccc[/b]")
        << "the first line closes the span at its left end, the next reopens it at its right";

    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"x[-]abc[FF0000]y", u"x[FF0000]abc[-]y"},
        {u"[/i][-]ab[ff0000][i]", u"[i][ff0000]ab[-][/i]"},
        {u"ab[B]", u"[B]ab[/b]"},
        {u"[x]ab[/url]", u"[x]ab[/url]"},
        {u"plain", u"plain"},
    };
    // The helper swaps tags that stand in visual order, opening tag at the right, and closes a
    // bold span that has no end. A closing tag without its partner stays where it is.
    for (const Case& c : cases) {
        std::u16string text = c.in;
        UITextLayout::WrapTextRHelper(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(UITextLayoutTest, MarkupReaders) {
    struct Case {
        std::u16string text;
        size_t at;
        std::u16string tag;
        size_t after;
    };
    // A colour comes back in upper case without brackets, other tags with them. When nothing is
    // recognised, the result is empty and the index stays put, even if it lies past the end.
    const Case cases[] = {
        {u"[b]x", 0, u"[b]", 3},
        {u"x[/url]", 1, u"[/url]", 7},
        {u"[ff00aA]", 0, u"FF00AA", 8},
        {u"[11223344]", 0, u"11223344", 10},
        {u"[B]", 0, u"", 0},
        {u"[ff00a]", 0, u"", 0},
        {u"[b", 0, u"", 0},
        {u"ab", 5, u"", 5},
    };
    for (const Case& c : cases) {
        size_t i = c.at;
        EXPECT_EQ(UITextLayout::ParseSymbol2(c.text, i), c.tag);
        EXPECT_EQ(i, c.after);
    }
    // Direction 1 reads backwards from the closing bracket and stops one before the opening one, 5
    // to 1; direction 0 reads forwards and stops just after the tag, 2 to 6.
    long i = 5;
    EXPECT_TRUE(UITextLayout::ParseSymbol(u"ab[/b]", i, 1));
    EXPECT_EQ(i, 1);
    i = 2;
    EXPECT_TRUE(UITextLayout::ParseSymbol(u"ab[/b]", i, 0));
    EXPECT_EQ(i, 6);
    i = 11;
    EXPECT_FALSE(UITextLayout::ParseSymbol(u"[url=abcdef]", i, 1)) << "looks back 9 at most";
    EXPECT_EQ(i, 11);
}

TEST(UITextLayoutTest, ClosingCJKMarksStayOnTheirLine) {
    // The order of the arguments matters: the same comma and ideograph swapped round give true
    // below.
    EXPECT_FALSE(UITextLayout::CJKSymbolCheck(0xFF0C, u'\u4E00'));
    EXPECT_TRUE(UITextLayout::CJKSymbolCheck(0xFF0C, 0x3002)) << "two marks may wrap together";
    EXPECT_TRUE(UITextLayout::CJKSymbolCheck(u'\u4E00', 0xFF0C));
    EXPECT_TRUE(UITextLayout::IsCJK(u'\u4E00'));
    EXPECT_TRUE(UITextLayout::IsCJK(0xFF01));
    EXPECT_FALSE(UITextLayout::IsCJK(u'a'));
}

}  // namespace
}  // namespace qov
