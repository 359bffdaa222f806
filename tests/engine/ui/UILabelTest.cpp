#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/UIRasterizer.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UITextHooks.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::UILabel;

class UILabelTest : public UIScene {
protected:
    UILabel* NewLabel(const std::string& text, int w, int h,
                      UILabel::Overflow o = UILabel::Overflow::ClampContent) {
        UILabel* l = Add<UILabel>("label", 1);
        l->SetOverflowMethod(o);
        l->SetDimensions(w, h);
        l->SetText(text);
        return l;
    }
    // The hooks may hold lambdas that refer to a finished test's locals, so they go before the
    // base class takes the scene down.
    void TearDown() override {
        engine::UITextHooks::labelText = nullptr;
        engine::UITextHooks::wrapRightToLeft = nullptr;
        engine::UIHooks::rightToLeft = nullptr;
        UILabel::OverRideFont.Reset();
        UIScene::TearDown();
    }
    // Labels keep their processed text in UTF-16; as UTF-8 it can be compared with plain literals
    // and printed when a test fails.
    static std::string U8(const std::u16string& s) { return engine::Unicode::ToUtf8(s); }
};

TEST_F(UILabelTest, OverflowModesWrapShrinkClampOrResizeAndTheSizeIsKnownAtOnce) {
    UILabel* height = NewLabel("one two three four", 80, 20, UILabel::Overflow::ResizeHeight);
    height->ProcessText();
    // A width of 80 holds ten glyphs. "one two" has seven and " three" would make it thirteen, so
    // the line breaks there; "three four" is exactly ten. Two lines of 16 replace the height of 20
    // that was asked for.
    EXPECT_EQ(height->height(), 32) << "two lines, known before any frame";
    EXPECT_EQ(height->width(), 80);
    EXPECT_EQ(U8(height->processedText()), "one two\nthree four");

    UILabel* free = NewLabel("wide\nlines here", 10, 10, UILabel::Overflow::ResizeFreely);
    // The longest line, "lines here", has ten glyphs: 10 x 8 = 80 wide. The 10 x 10 asked for
    // gives way in both directions.
    EXPECT_EQ(free->printedSize(), engine::Vector2(80, 32));
    EXPECT_EQ(free->width(), 80);
    EXPECT_EQ(free->height(), 32);

    // Shrinking until every word fits whole: "abcdefghij" needs size 12 (6 a glyph) in 60.
    UILabel* shrink = NewLabel("abcdefghij", 60, 40, UILabel::Overflow::ShrinkContent);
    EXPECT_EQ(shrink->finalFontSize(), 12);
    EXPECT_EQ(U8(shrink->processedText()), "abcdefghij");

    UILabel* clamp = NewLabel("one two three four five", 80, 32);
    clamp->SetOverflowEllipsis(true);
    // A height of 32 leaves two lines, so "five" does not fit. The second line gives up glyphs
    // until the three dots fit as well: "three f..." is ten glyphs again.
    EXPECT_EQ(U8(clamp->processedText()), "one two\nthree f...");
    clamp->SetOverflowEllipsis(false);
    EXPECT_EQ(U8(clamp->processedText()), "one two\nthree four");
    clamp->SetMaxLineCount(1);
    EXPECT_EQ(U8(clamp->processedText()), "one two");
}

TEST_F(UILabelTest, ThePivotPlacesTheTextBlockAndEffectsDrawUnderIt) {
    UILabel* l = NewLabel("ab", 100, 40);
    l->SetRawPivot(engine::UIPivot::TopLeft);
    l->SetColor({1, 0, 0, 1});
    Step();
    ASSERT_EQ(l->geometry().verts.size(), 8u);
    // Each glyph has four vertices, starting at its lower left. It begins 1 in from the left and
    // stands on the baseline, 0.8 x 16 = 12.8 below the top.
    EXPECT_FLOAT_EQ(l->geometry().verts[0].x, 1.0f);
    EXPECT_FLOAT_EQ(l->geometry().verts[0].y, -0.8f * 16);
    // A centred pivot centres the block vertically (12 units down from the top at 20) and,
    // with the automatic alignment, across (42 in from the left edge at -50).
    l->SetRawPivot(engine::UIPivot::Center);
    Step();
    // The two glyphs form a block of 16 x 16, so 42 is (100 - 16) / 2 and 12 is (40 - 16) / 2.
    // Vertex 1 is the glyph's upper corner, 12 above the baseline.
    EXPECT_FLOAT_EQ(l->geometry().verts[0].x, -50 + 42 + 1.0f);
    EXPECT_FLOAT_EQ(l->geometry().verts[1].y, 20 - 12 - 0.8f * 16 + 12);

    l->SetEffectStyle(UILabel::Effect::Shadow);
    l->SetEffectColor({0, 0, 0, 0.5f});
    l->SetEffectDistance({2, 3});
    Step();
    const engine::UIGeometry& g = l->geometry();
    // Vertices 0 to 7 are the shadow and 8 to 15 the text, so the text is drawn over it. A
    // distance of (2, 3) moves the copy 2 right and 3 down, hence the minus for y.
    ASSERT_EQ(g.verts.size(), 16u);
    EXPECT_EQ(g.cols[0], engine::Color32(0, 0, 0, 128)) << "the shadow comes first";
    EXPECT_EQ(g.cols[8], engine::Color32(255, 0, 0, 255));
    EXPECT_FLOAT_EQ(g.verts[0].x, g.verts[8].x + 2);
    EXPECT_FLOAT_EQ(g.verts[0].y, g.verts[8].y - 3);
    l->SetEffectStyle(UILabel::Effect::Outline8);
    Step();
    // Eight copies around the text and the text itself, each of eight vertices.
    EXPECT_EQ(l->geometry().verts.size(), 8u * 9);
}

TEST_F(UILabelTest, ALabelDrawsInItsColourWhereItsGlyphsAre) {
    engine::Screen::SetResolution(64, 32, false);
    // Lets the root accept a screen 32 high, so that one UI unit stays one pixel, as the sampled
    // positions below need.
    root_->minimumHeight = 1;
    UILabel* l = NewLabel("HI", 32, 16);
    l->SetRawPivot(engine::UIPivot::BottomLeft);
    l->SetColor({0, 1, 0, 1});
    Step();
    engine::RenderImage image(64, 32, {0, 0, 0, 255});
    engine::UIRasterizer::RenderFrame(image);
    // The label spans columns 32..63 and rows 0..15; the baseline lies 12.8 below its top,
    // so the first glyph's box covers columns 33..38 and rows 1..12.
    EXPECT_EQ(image.At(34, 6), engine::Color32(0, 255, 0, 255));
    EXPECT_EQ(image.At(42, 6), engine::Color32(0, 255, 0, 255)) << "the second glyph";
    // The second glyph starts 8 further on and covers columns 41 to 46, which leaves 39 and 40
    // empty between the two.
    EXPECT_EQ(image.At(40, 6), engine::Color32(0, 0, 0, 255)) << "between the glyphs";
    EXPECT_EQ(image.At(34, 0), engine::Color32(0, 0, 0, 255)) << "above the glyph box";
    EXPECT_EQ(image.At(34, 13), engine::Color32(0, 0, 0, 255)) << "below the baseline";
}

TEST_F(UILabelTest, TheTextPathHooksDecideLevelTextAndWrap) {
    int rtlWraps = 0;
    // The hook edits the text in place, and what it returns becomes mBaseLevel. Level 0 leaves
    // wrapping to the label; level 1 sends the text on to wrapRightToLeft, so "abc" is reversed to
    // "cba" and then comes out as "<cba>".
    engine::UITextHooks::labelText = [](const UILabel& label, std::u16string& text) {
        if (!label.AutoFixArabic) {
            return 0;
        }
        std::reverse(text.begin(), text.end());
        return 1;
    };
    engine::UITextHooks::wrapRightToLeft = [&](const UILabel&, const engine::UITextSettings& s,
                                               std::u16string_view text, std::u16string& out,
                                               bool) {
        ++rtlWraps;
        EXPECT_EQ(s.regionWidth, 80);
        out = u"<" + std::u16string(text) + u">";
        return true;
    };
    UILabel* plain = NewLabel("abc", 80, 20);
    EXPECT_EQ(U8(plain->processedText()), "abc");
    EXPECT_EQ(plain->mBaseLevel, 0);
    EXPECT_EQ(rtlWraps, 0);
    UILabel* rtl = NewLabel("abc", 80, 20);
    rtl->AutoFixArabic = true;
    rtl->ProcessText();
    EXPECT_EQ(U8(rtl->processedText()), "<cba>");
    EXPECT_EQ(rtl->mBaseLevel, 1);
    // One wrap, though ProcessText and processedText() were both called: the result is kept until
    // the label changes.
    EXPECT_EQ(rtlWraps, 1);

    // The font override wins over every label's own font and prints them again.
    Step();
    const engine::UIDrawCall* before = plain->drawCall();
    ASSERT_NE(before, nullptr);
    engine::Font* other = engine::NewObject<engine::Font>();
    UILabel::OverRideFont = engine::Handle<engine::Font>(other);
    EXPECT_EQ(plain->font(), other);
}

TEST_F(UILabelTest, MirroredLabelsSwapTheirAlignmentInARightToLeftGame) {
    engine::UIHooks::rightToLeft = [] { return true; };
    struct Case {
        engine::UIPivot pivot;
        UILabel::Alignment set, stored;
    };
    // Automatic is first resolved from the pivot and then mirrored: a left pivot means left and is
    // stored as Right, a bottom right one is stored as Left. Centred and justified text have no
    // opposite and stay as set.
    const Case cases[] = {
        {engine::UIPivot::Left, UILabel::Alignment::Left, UILabel::Alignment::Right},
        {engine::UIPivot::TopLeft, UILabel::Alignment::Automatic, UILabel::Alignment::Right},
        {engine::UIPivot::Center, UILabel::Alignment::Automatic, UILabel::Alignment::Automatic},
        {engine::UIPivot::BottomRight, UILabel::Alignment::Automatic, UILabel::Alignment::Left},
        {engine::UIPivot::Center, UILabel::Alignment::Justified, UILabel::Alignment::Justified},
    };
    for (const Case& c : cases) {
        UILabel* l = NewLabel("ab", 80, 20);
        l->SetRawPivot(c.pivot);
        l->isflipVert = true;
        l->SetAlignment(c.set);
        Step();  // start: the mirrored label re-applies its alignment once
        EXPECT_TRUE(l->isFlipVertDone);
        EXPECT_EQ(l->alignment(), c.stored) << static_cast<int>(c.pivot);
        // A second swap would turn Right back into Left; isFlipVertDone marks the swap as made.
        l->StartArabicInit();
        EXPECT_EQ(l->alignment(), c.stored) << "only once";
    }
}

TEST_F(UILabelTest, CaretAndSelectionLandInTheLabelsSpace) {
    UILabel* l = NewLabel("abc\nde", 100, 32);
    l->SetRawPivot(engine::UIPivot::TopLeft);
    engine::UIGeometry caret, highlight;
    // Index 5 lies between "d" and "e", one glyph into the second line, so the caret starts at x 8
    // and that line's bottom, -32. The range 1 to 2 covers "b" on the first line, whose bottom is
    // -16.
    l->PrintOverlay(5, 1, 2, &caret, &highlight, {1, 1, 1, 1}, {0, 0, 1, 0.5f});
    ASSERT_EQ(caret.verts.size(), 4u);
    EXPECT_EQ(caret.verts[0], engine::Vector3(8, -32, 0));
    ASSERT_EQ(highlight.verts.size(), 4u);
    EXPECT_EQ(highlight.verts[0], engine::Vector3(8, -16, 0));
    EXPECT_EQ(highlight.cols[0], engine::Color32(0, 0, 255, 128));

    // Character hit tests from world positions.
    Step();
    const engine::Vector3 world = l->transform()->TransformPoint({9, -20, 0});
    // On the second line, x 9 is closest to the gap after "d", at 8. In the next check x 30 is
    // past the end of "abc" at 24, so the answer is that line's end, 3, and not a place in the
    // next line.
    EXPECT_EQ(l->GetCharacterIndexAtPosition(world, true), 5);
    EXPECT_EQ(l->GetCharacterIndexAtPosition(l->transform()->TransformPoint({30, -4, 0}), false),
              3);
}

}  // namespace
}  // namespace qov::test
