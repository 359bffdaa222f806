#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UIInputOverlay.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UITextHooks.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::UIInput;
using engine::UIInputOverlay;
using engine::UILabel;
using engine::Vector3;

// The quads of an overlay as (left, bottom, right, top) in the label's space.
struct Box {
    float x0, y0, x1, y1;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ")";
}
std::vector<Box> Boxes(const UIInputOverlay* o) {
    std::vector<Box> out;
    if (!o) {
        return out;
    }
    const auto& v = o->geometry().verts;
    for (size_t i = 0; i + 3 < v.size(); i += 4) {
        out.push_back({std::min(v[i].x, v[i + 2].x), std::min(v[i].y, v[i + 2].y),
                       std::max(v[i].x, v[i + 2].x), std::max(v[i].y, v[i + 2].y)});
    }
    return out;
}

// The built-in font prints 8 x 16 cells. The label of every input here starts at the left
// edge of its 300-wide input, 140 units left of the input's centre, one line high (its
// cells span y -8 to 8 in the label's space) unless a test reshapes it.
class UIInputLabelTest : public UIInputScene {
protected:
    void SetUp() override {
        UIInputScene::SetUp();
        engine::Application::SetPlatform(engine::Platform::WindowsPlayer);
    }
    void TearDown() override {
        engine::UITextHooks::inputText = nullptr;
        engine::UIHooks::rightToLeft = nullptr;
        UIInputScene::TearDown();
    }

    UIInput* MakeInput(const std::string& value) {
        QuadWidget* w = Button("in", {0, 0}, 1, 300, 40);
        engine::SceneObject* so = engine::SceneObject::Create("Label", w->sceneObject());
        label_ = so->AddComponent<UILabel>();
        label_->SetDepth(5);
        label_->SetRawPivot(engine::UIPivot::Left);
        label_->SetOverflowMethod(UILabel::Overflow::ClampContent);
        label_->SetMaxLineCount(1);
        label_->SetDimensions(280, 16);
        label_->transform()->SetLocalPosition({-140, 0, 0});
        input_ = w->sceneObject()->AddComponent<UIInput>();
        input_->label = engine::Handle<UILabel>(label_);
        input_->selectAllTextOnFocus = false;
        input_->Set(value, false);
        Step();
        return input_;
    }
    // A multi-line label: `w` wide, three lines high, its top-left corner at the origin of
    // its space.
    void MakeMultiLine(int w) {
        label_->SetMaxLineCount(0);
        label_->SetRawPivot(engine::UIPivot::TopLeft);
        label_->SetDimensions(w, 48);
    }
    void SelectAndDraw() {
        input_->SetSelected(true);
        Step();
    }
    // A tap at x units from the label's left edge, on its line.
    void TapAt(float x) { Tap({-140.0f + x, 0.0f}); }

    UILabel* label_ = nullptr;
    UIInput* input_ = nullptr;
};

TEST_F(UIInputLabelTest, TheCaretAndTheSelectionAreWidgetsAboveAndBelowTheLabel) {
    MakeInput("hello");
    EXPECT_EQ(input_->caretOverlay(), nullptr) << "nothing is made before a selection";
    input_->caretColor = {1, 0, 0, 1};
    SelectAndDraw();
    UIInputOverlay* caret = input_->caretOverlay();
    UIInputOverlay* selection = input_->selectionOverlay();
    ASSERT_NE(caret, nullptr);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(caret->depth(), 6);
    EXPECT_EQ(selection->depth(), 4);
    EXPECT_EQ(caret->mainTexture(), label_->mainTexture()) << "drawn with the font's texture";
    EXPECT_EQ(Boxes(caret), (std::vector<Box>{{40, -8, 42, 8}})) << "after the last letter";
    EXPECT_EQ(caret->geometry().cols[0], engine::Color32(255, 0, 0, 255));
    EXPECT_TRUE(Boxes(selection).empty());
    EXPECT_FALSE(label_->supportEncoding()) << "markup is off while typing";
    EXPECT_TRUE(label_->mSupportInputting);

    // A selection replaces the caret.
    input_->SetSelectionStart(1);
    input_->SetSelectionEnd(3);
    Step();
    EXPECT_TRUE(Boxes(caret).empty());
    EXPECT_EQ(Boxes(selection), (std::vector<Box>{{8, -8, 24, 8}}));
    input_->SetCursorPosition(0);
    Step();
    EXPECT_EQ(Boxes(caret), (std::vector<Box>{{0, -8, 2, 8}}));

    // The overlays follow the label when it changes size, and go away with the selection.
    label_->SetDimensions(200, 16);
    Step();
    EXPECT_EQ(caret->width(), 200);
    input_->SetSelected(false);
    Step();
    EXPECT_FALSE(input_->isSelected());
    EXPECT_TRUE(Boxes(caret).empty());
    EXPECT_TRUE(Boxes(selection).empty());
    EXPECT_FALSE(label_->mSupportInputting);
}

TEST_F(UIInputLabelTest, OnAMultiLineLabelTheOverlaysFollowTheWrappedLines) {
    MakeInput("abc def");
    MakeMultiLine(40);  // five cells a line: "abc" / "def"
    SelectAndDraw();
    EXPECT_EQ(engine::Unicode::ToUtf8(label_->processedText()), "abc\ndef");
    UIInputOverlay* caret = input_->caretOverlay();
    UIInputOverlay* selection = input_->selectionOverlay();
    struct Case {
        int caret;
        Box at;
    };
    for (const Case& c : {Case{0, {0, -16, 2, 0}}, Case{3, {24, -16, 26, 0}},
                          Case{5, {8, -32, 10, -16}}, Case{7, {24, -32, 26, -16}}}) {
        input_->SetCursorPosition(c.caret);
        Step();
        EXPECT_EQ(Boxes(caret), (std::vector<Box>{c.at})) << "caret " << c.caret;
    }
    // One quad per line; the space that became the line break is selected with its line.
    input_->SetSelectionStart(2);
    input_->SetSelectionEnd(6);
    Step();
    EXPECT_EQ(Boxes(selection), (std::vector<Box>{{16, -16, 24, 0}, {0, -32, 16, -16}}));

    // A word longer than the line is split by a break of the wrap's own, which no value
    // unit stands for: the caret after the fifth letter starts the second line.
    input_->Set("abcdefgh", false);
    input_->SetCursorPosition(5);
    Step();
    EXPECT_EQ(engine::Unicode::ToUtf8(label_->processedText()), "abcde\nfgh");
    EXPECT_EQ(Boxes(caret), (std::vector<Box>{{0, -32, 2, -16}}));
    input_->SetCursorPosition(8);
    Step();
    EXPECT_EQ(Boxes(caret), (std::vector<Box>{{24, -32, 26, -16}}));

    // A return types a line break into a multi-line input.
    input_->Insert("\n");
    Step();
    EXPECT_EQ(input_->value(), "abcdefgh\n");
    EXPECT_EQ(Boxes(caret), (std::vector<Box>{{0, -48, 2, -32}}));
}

// A text path that shows the whole value right to left, as a shaper of a right-to-left
// script does: the first letter ends up rightmost.
std::u16string Reversed(std::u16string_view text, bool isSupportArabic, bool,
                        std::vector<int>* map) {
    std::u16string out(text);
    if (map) {
        map->resize(text.size());
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (map) {
            (*map)[i] =
                isSupportArabic ? static_cast<int>(text.size() - 1 - i) : static_cast<int>(i);
        }
    }
    if (isSupportArabic) {
        std::reverse(out.begin(), out.end());
    }
    return out;
}

TEST_F(UIInputLabelTest, ATapPlacesTheCaretOnTheSideOfTheCharacterItHits) {
    struct Case {
        const char* name;
        bool rightToLeft;  // the value shows reversed
        bool mirrored;     // the label is mirrored in a right-to-left game
        float x;           // from the label's left edge
        int expected;
    };
    const Case cases[] = {
        {"left half of the second letter", false, false, 10, 1},
        {"right half of the second letter", false, false, 14, 2},
        {"past the end", false, false, 200, 5},
        {"before the start", false, false, -6, 0},
        // "hello" shows as "olleh": the leftmost cell is the last letter.
        {"rtl: left half of the leftmost letter", true, false, 2, 5},
        {"rtl: right half of the leftmost letter", true, false, 6, 4},
        {"rtl: right half of the rightmost letter", true, false, 38, 0},
        {"rtl: past the visual end", true, false, 200, 0},
        // A mirrored label prints its first cell at its right edge.
        {"mirrored: inside the first cell", false, true, 278, 0},
        {"mirrored: left part of the second cell", false, true, 265, 2},
        {"mirrored: right part of the second cell", false, true, 271, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::UITextHooks::inputText = &Reversed;
        const bool mirrored = c.mirrored;
        engine::UIHooks::rightToLeft = [mirrored] { return mirrored; };
        MakeInput("hello");
        input_->isSupportArabic = c.rightToLeft;
        label_->isflipVert = c.mirrored;
        SelectAndDraw();
        input_->SetCursorPosition(3);
        TapAt(c.x);
        EXPECT_TRUE(input_->isSelected());
        EXPECT_EQ(input_->cursorPosition(), c.expected);
        engine::Object::Destroy(input_->sceneObject());
        Step();
    }
}

TEST_F(UIInputLabelTest, RightToLeftTextDrawsTheCaretOnTheCharactersOwnSide) {
    engine::UITextHooks::inputText = &Reversed;
    MakeInput("hello");
    input_->isSupportArabic = true;
    SelectAndDraw();
    EXPECT_EQ(engine::Unicode::ToUtf8(label_->processedText()), "olleh");
    UIInputOverlay* caret = input_->caretOverlay();
    struct Case {
        int caret;
        float x;
    };
    // The start is at the right edge, the end at the left; a caret between two letters
    // stands right of the later one.
    for (const Case& c : {Case{0, 40}, Case{1, 32}, Case{5, 0}}) {
        input_->SetCursorPosition(c.caret);
        Step();
        EXPECT_EQ(Boxes(caret), (std::vector<Box>{{c.x, -8, c.x + 2, 8}})) << "caret " << c.caret;
    }
    input_->SetSelectionStart(0);
    input_->SetSelectionEnd(2);
    Step();
    EXPECT_EQ(Boxes(input_->selectionOverlay()), (std::vector<Box>{{24, -8, 40, 8}}))
        << "the first two letters are the two rightmost cells";
}

TEST_F(UIInputLabelTest, APasswordTapCountsMarksAsWholeCharacters) {
    MakeInput("");
    input_->inputType = UIInput::InputType::Password;
    input_->Set(
        "a\xF0\x9F\x98\x80"
        "b",
        false);  // three characters, four units
    SelectAndDraw();
    EXPECT_EQ(label_->text(), "***");
    TapAt(14);  // right half of the second mark
    EXPECT_EQ(input_->cursorPosition(), 3) << "after the pair, not inside it";
    EXPECT_EQ(Boxes(input_->caretOverlay()), (std::vector<Box>{{16, -8, 18, 8}}));
}

}  // namespace
}  // namespace qov::test
