/*
 * Checks that a progress bar turns its value into a foreground size or fill amount and a thumb
 * position, and that a slider turns pointer positions back into values. MakeBar wires up the
 * widgets and records the value at each change notice in changes_, so tests can check both the
 * state and how often listeners were told. The bar is 400 units wide and centred on the origin, so
 * a value v lies at x = -200 + 400 * v when filling from the left.
 */
#include <gtest/gtest.h>

#include "engine/ui/UISlider.h"
#include "engine/ui/UISprite.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::UIProgressBar;
using engine::UISlider;

// A 400 x 40 bar at the origin (x from -200 to 200) with a foreground and a thumb.
class UISliderTest : public UIInputScene {
protected:
    // Builds the bar as T on the background widget's own object, so the same setup serves
    // UIProgressBar and UISlider. A foreground passed in is used as it is, with its own parent and
    // size; without one, a full-size child is made.
    template <class T>
    T* MakeBar(engine::UIWidget* foreground = nullptr) {
        QuadWidget* bg = Button("bar", {0, 0}, 1, 400, 40);
        if (!foreground) {
            foreground = Add("fg", 2, nullptr, bg->sceneObject());
            foreground->SetDimensions(400, 40);
        }
        thumb_ = engine::SceneObject::Create("thumb", bg->sceneObject());
        T* bar = bg->sceneObject()->AddComponent<T>();
        bar->backgroundWidget = engine::Handle<engine::UIWidget>(bg);
        bar->foregroundWidget = engine::Handle<engine::UIWidget>(foreground);
        bar->thumb = engine::Handle<engine::Transform>(thumb_->transform());
        // The listener takes no argument and reads the value from current(), which refers to the
        // reporting bar during the notice.
        bar->onChange.Add([this] { changes_.push_back(UIProgressBar::current()->value()); });
        return bar;
    }

    // A world point's x in UI units.
    float UIX(const engine::Vector3& world) {
        // World corners include the root's scale, so they are taken back into the root's space
        // before being compared with unit positions.
        return rootObject_->transform()->InverseTransformPoint(world).x;
    }

    engine::SceneObject* thumb_ = nullptr;
    std::vector<float> changes_;
};

TEST_F(UISliderTest, TheValueSizesTheForegroundAndPlacesTheThumb) {
    auto* bar = MakeBar<UIProgressBar>();
    Step();
    // A quarter of 400 is 100 wide. The left edge stays at -200 and the thumb sits at the fill's
    // end, -200 + 100 = -100.
    bar->Set(0.25f, false);
    auto* fg = bar->foregroundWidget.Get();
    EXPECT_EQ(fg->width(), 100);
    EXPECT_NEAR(UIX(fg->worldCorners()[0]), -200.0f, 1e-3f);
    EXPECT_NEAR(thumb_->transform()->localPosition().x, -100.0f, 1e-3f);
    EXPECT_TRUE(changes_.empty()) << "no notice asked";
    bar->SetValue(2.0f);
    EXPECT_FLOAT_EQ(bar->value(), 1.0f) << "clamped";
    EXPECT_EQ(changes_, (std::vector<float>{1.0f}));
    bar->SetValue(1.0f);
    EXPECT_EQ(changes_.size(), 1u) << "unchanged: no notice";

    // Right to left, the fill grows from the right edge.
    bar->fillDirection = UIProgressBar::FillDirection::RightToLeft;
    // At one half the thumb is at the centre in either direction, so the right edge is what tells
    // this fill from a left-to-right one.
    bar->Set(0.5f, false);
    EXPECT_NEAR(UIX(fg->worldCorners()[2]), 200.0f, 1e-3f);
    EXPECT_NEAR(thumb_->transform()->localPosition().x, 0.0f, 1e-3f);
}

TEST_F(UISliderTest, AFilledSpriteShowsTheValueAsItsFillAmount) {
    QuadWidget* host = Add("host", 0);
    auto* sprite =
        engine::SceneObject::Create("fill", host->sceneObject())->AddComponent<engine::UISprite>();
    sprite->SetType(engine::UISpriteType::Filled);
    auto* bar = MakeBar<UIProgressBar>(sprite);
    // Top to bottom becomes a vertical fill with invert set, so the sprite needs both settings as
    // well as the amount.
    bar->fillDirection = UIProgressBar::FillDirection::TopToBottom;
    Step();
    bar->Set(0.3f, false);
    EXPECT_FLOAT_EQ(sprite->fillAmount(), 0.3f);
    EXPECT_EQ(sprite->fillDirection(), engine::UIFillDirection::Vertical);
    EXPECT_TRUE(sprite->invert());
}

TEST_F(UISliderTest, PressingAndDraggingASliderPutsTheValueUnderThePointerInSteps) {
    auto* slider = MakeBar<UISlider>();
    int finished = 0;
    slider->onDragFinished = [&] { ++finished; };
    Step();
    // The pointer is 300 units from the left end: 300 / 400 = 0.75. The press alone sets the
    // value, before any drag.
    Press({100, 0});  // three quarters along
    EXPECT_NEAR(slider->value(), 0.75f, 1e-4f);
    // At x = -300 the raw value is -0.25, which is held at 0. The second move stays at 0 and so
    // adds no further notice.
    MoveTo({-300, 0});  // past the left end
    MoveTo({-300, 5});
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
    Release({-300, 5});
    EXPECT_EQ(finished, 1);

    slider->numberOfSteps = 5;  // 0, 0.25, 0.5, 0.75, 1
    // Five steps are 0.25 apart: 170 / 400 = 0.425 is 1.7 steps, and the nearest whole step is 2.
    Press({-30, 0});            // 0.425 snaps to 0.5
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    Release({-30, 0});
    // The list covers the whole test: one entry per change of value, none for the releases or the
    // repeated 0.
    EXPECT_EQ(changes_, (std::vector<float>{0.75f, 0.0f, 0.5f}));
}

}  // namespace
}  // namespace qov::test
