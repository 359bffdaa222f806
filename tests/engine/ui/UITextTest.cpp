/*
 * Checks text layout on its own, without widgets or panels: wrapping, measuring, printing glyph
 * quads, and mapping between positions and character indices. Most tests use the built-in font,
 * whose fixed advances let the expected numbers be worked out by hand. Text runs down from y = 0,
 * so line n of 16 units spans -16n to -16(n + 1). The last two tests read real TrueType files from
 * the system and skip themselves when those are absent.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/text/Unicode.h"
#include "engine/ui/UIText.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using engine::UIText;
using engine::UITextSettings;

// The built-in font at size 16: 8 units a character, 16 for East Asian ones.
class UITextTest : public RuntimeFixture {
protected:
    // The default height of 1000 has room for 62 lines of 16 units, so in these tests the width
    // alone decides the layout unless a height is passed.
    UITextSettings Settings(int width, int height = 1000) {
        UITextSettings s;
        s.regionWidth = width;
        s.regionHeight = height;
        return s;
    }
    static std::string U8(const std::u16string& s) { return engine::Unicode::ToUtf8(s); }
    static std::u16string U16(const std::string& s) { return engine::Unicode::FromUtf8(s); }
};

TEST_F(UITextTest, WrappingBreaksAtSpacesSplitsLongWordsAndHonoursTheLineBudget) {
    // maxLines 0 sets no limit of its own and leaves the budget to the height. fits is the
    // expected return value: it is false when text was left out, and also when a single word had
    // to be split.
    struct Case {
        const char* text;
        int width, height, maxLines;
        bool ellipsis;
        const char* wrapped;
        bool fits;
    };
    // A width of 80 holds 10 Latin characters or 5 East Asian ones. "hello world" would need 11 x
    // 8 = 88, so it breaks at the space, while "three four" takes exactly 80 and stays whole. With
    // an ellipsis the dots count towards the width, so "three f..." is again 10 characters. A
    // height of 15 is less than one line of 16, which gives empty output.
    const Case cases[] = {
        {"hello world again", 80, 1000, 0, false, "hello\nworld\nagain", true},
        {"abcdefghijklmn", 80, 1000, 0, false, "abcdefghij\nklmn", false},
        {"one  two", 40, 1000, 0, false, "one \ntwo", true},
        {"line\n\nnext", 80, 1000, 0, false, "line\n\nnext", true},
        {"一二三四五六", 80, 1000, 0, false, "一二三四五\n六", true},
        // Markup takes no room.
        {"[ff0000]red[-] text", 64, 1000, 0, false, "[ff0000]red[-] text", true},
        // Two lines fit 32 units; what is left out ends the last line in "...".
        {"one two three four five", 80, 32, 0, true, "one two\nthree f...", false},
        {"one two three four five", 80, 1000, 2, false, "one two\nthree four", false},
        {"one two three", 80, 15, 0, false, "", false},
        // A region too tall to count in lines is no overflow.
        {"hello world again", 80, 2147483647, 0, false, "hello\nworld\nagain", true},
    };
    for (const Case& c : cases) {
        UITextSettings s = Settings(c.width, c.height);
        s.maxLines = c.maxLines;
        std::u16string out;
        EXPECT_EQ(UIText::WrapText(s, U16(c.text), out, false, c.ellipsis), c.fits) << c.text;
        EXPECT_EQ(U8(out), c.wrapped) << c.text;
    }
}

TEST_F(UITextTest, TheLineStartRuleAndWordAwareBreakingMoveTheBreak) {
    std::u16string out;
    UITextSettings s = Settings(80);
    // A closing mark may not start a line: it stays at the end of the one it closes.
    UIText::lineStartCheck = [](char16_t ch, char16_t prev) {
        return !(ch == 0x3002 && prev != 0x3002);
    };
    // The five characters before the mark already fill 5 x 16 = 80 units, so the mark hangs over
    // the width at 96 and the call still reports a fit.
    EXPECT_TRUE(UIText::WrapText(s, U16("一二三四五。六"), out, false, false));
    EXPECT_EQ(U8(out), "一二三四五。\n六");
    // The hook belongs to no settings object and applies to every later call, so it is cleared
    // before the same text is wrapped by the plain rule.
    UIText::lineStartCheck = nullptr;
    EXPECT_TRUE(UIText::WrapText(s, U16("一二三四五。六"), out, false, false));
    EXPECT_EQ(U8(out), "一二三四五\n。六");

    // A Latin word inside East Asian text moves down whole with separateText.
    s = Settings(64);
    // 3 x 16 + 2 x 8 = 64 fills the line after "ab". The word is cut there, and a cut word makes
    // the result false.
    EXPECT_FALSE(UIText::WrapText(s, U16("一二三abc"), out, false, false));
    EXPECT_EQ(U8(out), "一二三ab\nc");
    s.separateText = true;
    EXPECT_TRUE(UIText::WrapText(s, U16("一二三abc"), out, false, false));
    // The whole word would end at 48 + 24 = 72, past 64, so the break goes in front of it and
    // nothing is split.
    EXPECT_EQ(U8(out), "一二三\nabc");

    // Keeping the character count keeps the spaces a wrapped line would drop.
    s = Settings(40);
    EXPECT_TRUE(UIText::WrapText(s, U16("abc  def"), out, true, false));
    // The input has 3 + 2 + 3 = 8 characters and the wrapped text has as many, although its 64
    // units do not fit in 40 and a line break is needed.
    EXPECT_EQ(out.size(), 8u);
}

TEST_F(UITextTest, PrintedSizesCountKerningSpacingAndLines) {
    UITextSettings s = Settings(1000);
    EXPECT_EQ(UIText::CalculatePrintedSize(s, u"AB"), engine::Vector2(16, 16));
    // Two advances of 8 make 16, and the kerning of this pair takes 2 away.
    EXPECT_EQ(UIText::CalculatePrintedSize(s, u"AV"), engine::Vector2(14, 16)) << "kerned";
    s.spacingX = 3;
    s.spacingY = 4;
    // Spacing goes between characters and between lines, not after the last: 3 x 8 + 2 x 3 = 30
    // across and 16 + 4 + 16 = 36 down.
    EXPECT_EQ(UIText::CalculatePrintedSize(s, u"abc\nd"), engine::Vector2(30, 36));
    // The tags add neither width nor spacing: 2 x 8 + 3 = 19.
    EXPECT_EQ(UIText::CalculatePrintedSize(s, u"[b]ab[/b]"), engine::Vector2(19, 16));
}

TEST_F(UITextTest, MarkupColoursNestAndIgnoreColourTakesTheTint) {
    UITextSettings s = Settings(1000);
    // The tint's alpha also applies to the colours set by markup: 0.5 x 255 rounds to 128, the
    // alpha of every colour expected below.
    s.tint = {1, 1, 1, 0.5f};
    engine::UIGeometry g;
    UIText::Print(s, u"a[ff0000]b[00ff00]c[-]d[-]e[-]f[0000ff]g[c]h[/c]i", g);
    // Nine letters are printed and the tags add no quads. The check is fatal because the lookups
    // below index up to the ninth glyph.
    ASSERT_EQ(g.verts.size(), 9u * 4);
    // Colours run parallel to vertices, four to a glyph, so the first vertex of glyph n is at 4n.
    const auto colourOf = [&](int glyph) { return g.cols[static_cast<size_t>(glyph) * 4]; };
    const engine::Color32 white(255, 255, 255, 128), red(255, 0, 0, 128), green(0, 255, 0, 128),
        blue(0, 0, 255, 128);
    EXPECT_EQ(colourOf(0), white);
    EXPECT_EQ(colourOf(1), red);
    EXPECT_EQ(colourOf(2), green);
    EXPECT_EQ(colourOf(3), red) << "[-] goes back one level";
    EXPECT_EQ(colourOf(4), white);
    EXPECT_EQ(colourOf(5), white) << "an extra [-] keeps the base colour";
    EXPECT_EQ(colourOf(6), blue);
    EXPECT_EQ(colourOf(7), white) << "[c] prints in the tint";
    // [/c] only ends the tint: the blue set before [c] is still in force and comes back.
    EXPECT_EQ(colourOf(8), blue);
    // Glyph boxes follow the pen: glyph 3 starts at 3 x 8 + 1.
    EXPECT_FLOAT_EQ(g.verts[12].x, 25.0f);
    // -12.8 + 12 = -0.8, so the second corner of the box lies just under the top of the line at 0.
    EXPECT_FLOAT_EQ(g.verts[13].y, -0.8f * 16 + 12);

    // Without markup the tags are text.
    s.encoding = false;
    engine::UIGeometry plain;
    UIText::Print(s, u"[-]", plain);
    // The three characters of "[-]" print as 3 x 4 = 12 vertices.
    EXPECT_EQ(plain.verts.size(), 12u);

    // Underline and strike add a bar per character.
    s.encoding = true;
    engine::UIGeometry lines;
    UIText::Print(s, u"[u]ab[/u][s]c[/s]", lines);
    // Three letters and three bars make six quads.
    EXPECT_EQ(lines.verts.size(), 6u * 4);
}

TEST_F(UITextTest, AlignmentPlacesEachLineWithinTheWidth) {
    // firstX and secondX are the left edges of the first glyph on each of the two lines.
    struct Case {
        engine::UITextAlignment align;
        float firstX, secondX;
    };
    // "abcdefg" is 56 wide and "ab" is 16, which leaves 24 and 64 of the 80 units free. Centring
    // shifts each line by half of that, 12 and 32, and right alignment by all of it. The 1 added
    // everywhere is the gap between the pen and the glyph's box.
    const Case cases[] = {
        {engine::UITextAlignment::Left, 1, 1},
        {engine::UITextAlignment::Center, 1 + 12, 1 + 32},
        {engine::UITextAlignment::Right, 1 + 24, 1 + 64},
        // Justified spreads a line of 65% of the width or more, but not the last line.
        {engine::UITextAlignment::Justified, 1, 1},
    };
    for (const Case& c : cases) {
        UITextSettings s = Settings(80);
        s.alignment = c.align;
        s.lineWidth = 80;
        engine::UIGeometry g;
        UIText::Print(s, u"abcdefg\nab", g);
        ASSERT_EQ(g.verts.size(), 9u * 4);
        EXPECT_FLOAT_EQ(g.verts[0].x, c.firstX) << static_cast<int>(c.align);
        // The line break prints no quad, so the second line's first letter is glyph 7, right after
        // the seven of the first line.
        EXPECT_FLOAT_EQ(g.verts[7 * 4].x, c.secondX) << static_cast<int>(c.align);
        if (c.align == engine::UITextAlignment::Justified) {
            // The first line fills 56 of 80, or 70%, so it is spread: 24 free units over 6 gaps
            // give 4 each, and the seventh glyph starts at 1 + 48 + 24 = 73.
            EXPECT_FLOAT_EQ(g.verts[6 * 4].x, 1 + 6 * 8 + 6 * 4) << "4 more in every gap";
        }
    }
}

TEST_F(UITextTest, CaretSelectionAndCharacterPositionsFollowTheLayout) {
    UITextSettings s = Settings(1000);
    const std::u16string text = u"abc\nde";
    engine::UIGeometry caret, highlight;
    // The caret index counts the line break: a, b, c, break, d, e are 0 to 5, so 5 lies between
    // 'd' and 'e'. The selection from 1 up to but not including 6 covers "bc", the break and "de".
    UIText::PrintCaretAndSelection(s, text, 5, 1, 6, &caret, &highlight, {}, {});
    ASSERT_EQ(caret.verts.size(), 4u);
    EXPECT_EQ(caret.verts[0], engine::Vector3(8, -32, 0)) << "after 'd' on the second line";
    // The opposite corner shows a caret 2 units wide and one line high.
    EXPECT_EQ(caret.verts[2], engine::Vector3(10, -16, 0));
    ASSERT_EQ(highlight.verts.size(), 8u) << "one quad per line";
    // The first quad spans "bc" from 8 to 24 and the second "de" from 0 to 16. The selected break
    // adds no width.
    EXPECT_EQ(highlight.verts[0], engine::Vector3(8, -16, 0));
    EXPECT_EQ(highlight.verts[2], engine::Vector3(24, 0, 0));
    EXPECT_EQ(highlight.verts[4], engine::Vector3(0, -32, 0));
    EXPECT_EQ(highlight.verts[6], engine::Vector3(16, -16, 0));

    // A caret at the end of text that ends in a line break sits at the next line's start.
    engine::UIGeometry end;
    // The highlight may be null when only the caret is wanted.
    UIText::PrintCaretAndSelection(s, u"ab\n", 3, 0, 0, &end, nullptr, {}, {});
    EXPECT_EQ(end.verts[0], engine::Vector3(0, -32, 0));

    std::vector<engine::Vector3> verts;
    std::vector<int> indices;
    UIText::PrintExactCharacterPositions(s, text, verts, indices);
    // Index 3 is absent because the line break has no box to hit.
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 4, 5}));
    // y = -20 falls in the second line, between -16 and -32, and x = 5 within its first character,
    // which is index 4.
    EXPECT_EQ(UIText::GetExactCharacterIndex(verts, indices, {5, -20}), 4);
    // The exact lookup gives -1 where no character is hit: the first line ends at x = 24.
    EXPECT_EQ(UIText::GetExactCharacterIndex(verts, indices, {40, -5}), -1);
    // The approximate lookup picks the nearest edge: 13 is closer to 16, in front of 'c', than to
    // 8, which gives index 2. Far to the right of the last line it gives the end of the text, 6.
    EXPECT_EQ(UIText::GetApproximateCharacterIndex(verts, indices, {13, -5}, 6), 2);
    EXPECT_EQ(UIText::GetApproximateCharacterIndex(verts, indices, {100, -20}, 6), 6);
}

TEST_F(UITextTest, TrueTypeFontsMeasureFromTheirBytesAndBorrowFromFallbacks) {
    // Reads the whole file as bytes and makes a font named after its path. A file that cannot be
    // opened gives null, which the test turns into a skip.
    const auto load = [](const char* path) -> engine::Font* {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return nullptr;
        }
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        return engine::Font::FromBytes(path, std::move(bytes));
    };
    engine::Font* mono = load("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    engine::Font* sans = load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!mono || !sans) {
        GTEST_SKIP() << "the DejaVu fonts (scripts/setup) are not installed";
    }
    UITextSettings s = Settings(1000);
    s.font = mono;
    s.fontSize = 20;
    const engine::Vector2 size = UIText::CalculatePrintedSize(s, u"iiii");
    // In a monospaced font four narrow letters must be as wide as four times a 'W'. GlyphWidth and
    // CalculatePrintedSize have to agree on this.
    EXPECT_NEAR(size.x, 4 * UIText::GlyphWidth(s, U'W', 0), 0.01) << "monospaced";
    EXPECT_GT(size.x, 20.0f);
    engine::GlyphInfo w;
    EXPECT_TRUE(mono->GetGlyph(U'W', 20, engine::FontStyle::Normal, w));
    EXPECT_TRUE(w.visible);
    EXPECT_GT(w.y1, 10.0f);
    EXPECT_LT(w.uv0.x, w.uv1.x);
    engine::GlyphInfo bold;
    mono->GetGlyph(U'W', 20, engine::FontStyle::Bold, bold);
    EXPECT_GT(bold.x1 - bold.x0, w.x1 - w.x0) << "bold is wider";
    EXPECT_EQ(mono->texture()->format(), engine::TextureFormat::Alpha8);

    // A character the first font lacks comes from its fallback, with the fallback's metrics.
    char32_t missing = 0;
    // Searches for the first character that the proportional font has and the monospaced one
    // lacks, so the test depends on no particular character. missing stays 0 when there is none,
    // and the check below then stops the test.
    for (char32_t c = 0x100; c < 0x3000 && !missing; ++c) {
        if (!mono->HasCharacter(c) && sans->HasCharacter(c)) {
            missing = c;
        }
    }
    ASSERT_NE(missing, 0u);
    engine::GlyphInfo none;
    // Without a fallback the lookup must fail, which shows that the later success comes from the
    // fallback.
    EXPECT_FALSE(mono->GetGlyph(missing, 20, engine::FontStyle::Normal, none));
    mono->fallbacks.push_back(engine::Handle<engine::Font>(sans));
    engine::GlyphInfo borrowed, own;
    // Asks at size 21, which has not been requested before, while the failed lookup above was at
    // 20.
    EXPECT_TRUE(mono->GetGlyph(missing, 21, engine::FontStyle::Normal, borrowed));
    sans->GetGlyph(missing, 21, engine::FontStyle::Normal, own);
    EXPECT_FLOAT_EQ(borrowed.advance, own.advance);

    // Bytes that are no font are refused with one line.
    ClearLogs();
    EXPECT_EQ(engine::Font::FromBytes("junk", {1, 2, 3}), nullptr);
    EXPECT_EQ(LogsContaining("junk").size(), 1u);
}

TEST_F(UITextTest, AFullFontTextureGrowsAndMovedGlyphsAreAnnounced) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) {
        GTEST_SKIP() << "the DejaVu fonts (scripts/setup) are not installed";
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    engine::Font* f = engine::Font::FromBytes("sans", std::move(bytes));
    ASSERT_NE(f, nullptr);
    const uint32_t v0 = f->textureVersion();
    std::u16string many;
    // 0x21 up to 0x17E is 350 characters, too many at size 40 for a texture 256 wide.
    for (char16_t c = 0x21; c < 0x17F; ++c) {
        many.push_back(c);
    }
    f->RequestCharactersInTexture(many, 40, engine::FontStyle::Normal);
    EXPECT_GT(f->texture()->width(), 256);
    // A higher version tells holders of old glyph coordinates that they must fetch them again.
    EXPECT_GT(f->textureVersion(), v0);
    // Every glyph still reads its own pixels: each covers some texels fully.
    engine::GlyphInfo g;
    // Looked up after the growth, so the coordinates belong to the texture as it is now.
    ASSERT_TRUE(f->GetGlyph(U'M', 40, engine::FontStyle::Normal, g));
    const int tw = f->texture()->width();
    const int x0 = static_cast<int>(g.uv0.x * tw);
    const int y0 = static_cast<int>(g.uv0.y * tw);
    const int x1 = static_cast<int>(g.uv1.x * tw);
    const int y1 = static_cast<int>(g.uv1.y * tw);
    int covered = 0;
    const std::vector<uint8_t>& px = f->texture()->GetRawTextureData();
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // The texture has one byte of coverage per texel, stored row by row, and 255 is full
            // coverage. An area that pointed at empty space would count none.
            covered += px[static_cast<size_t>(y) * tw + x] == 255 ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 20);
}

}  // namespace
}  // namespace qov::test
