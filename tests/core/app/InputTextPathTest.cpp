#include <string>

#include <gtest/gtest.h>

#include "core/app/FrameworkHooks.h"
#include "engine/app/Application.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UITextHooks.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::UIInput;

// An Arabic text input with the framework's text path: its label shows the shaped,
// reordered text, and the caret and taps still speak of the value's logical order.
class InputTextPathTest : public UIInputScene {
protected:
    void SetUp() override {
        UIInputScene::SetUp();
        InstallFrameworkHooks();
        engine::Application::SetPlatform(engine::Platform::WindowsPlayer);
        QuadWidget* w = Button("in", {0, 0}, 1, 300, 40);
        label_ =
            engine::SceneObject::Create("Label", w->sceneObject())->AddComponent<engine::UILabel>();
        label_->SetRawPivot(engine::UIPivot::Left);
        label_->SetOverflowMethod(engine::UILabel::Overflow::ClampContent);
        label_->SetMaxLineCount(1);
        label_->SetDimensions(280, 16);
        label_->transform()->SetLocalPosition({-140, 0, 0});
        input_ = w->sceneObject()->AddComponent<UIInput>();
        input_->label = engine::Handle<engine::UILabel>(label_);
        input_->isSupportArabic = true;
        input_->selectAllTextOnFocus = false;
        // "سلام": lam and alef print as one ligature; the cells are, from the left, meem,
        // the ligature and seen.
        input_->Set("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", false);
        Step();
        input_->SetSelected(true);
        Step();
    }
    float CaretX() {
        const auto& v = input_->caretOverlay()->geometry().verts;
        return v.empty() ? -1.0f : v[0].x;
    }

    engine::UILabel* label_ = nullptr;
    UIInput* input_ = nullptr;
};

TEST_F(InputTextPathTest, TheCaretAndTapsFollowTheLettersThroughShaping) {
    ASSERT_EQ(label_->processedText().size(), 3u);
    struct Case {
        int caret;
        float x;
    };
    // The start is right of seen, the end left of meem; inside the ligature means before it.
    for (const Case& c : {Case{0, 24}, Case{1, 16}, Case{2, 16}, Case{3, 8}, Case{4, 0}}) {
        input_->SetCursorPosition(c.caret);
        Step();
        EXPECT_EQ(CaretX(), c.x) << "caret " << c.caret;
    }
    struct TapCase {
        float x;
        int caret;
    };
    // Right of a cell's middle is before its letter, left of it after (the ligature's two).
    for (const TapCase& t : {TapCase{22, 0}, TapCase{18, 1}, TapCase{14, 1}, TapCase{10, 3},
                             TapCase{2, 4}, TapCase{250, 0}}) {
        input_->SetCursorPosition(2);
        Tap({-140.0f + t.x, 0.0f});
        EXPECT_EQ(input_->cursorPosition(), t.caret) << "tap at " << t.x;
    }
}

}  // namespace
}  // namespace qov::test
