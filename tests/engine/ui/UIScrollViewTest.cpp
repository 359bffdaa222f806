#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ui/SpringPanel.h"
#include "engine/ui/UIDragScrollView.h"
#include "engine/ui/UIProgressBar.h"
#include "engine/ui/UIScrollView.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::SceneObject;
using engine::UIScrollView;
using engine::Vector2;
using engine::Vector3;

// A vertical scroll view: a 300 x 300 clip region at the origin over ten 280 x 100 rows,
// the first at the top of the view (content y from 150 down to -850).
class UIScrollViewTest : public UIInputScene {
protected:
    void SetUp() override {
        UIInputScene::SetUp();
        panel_->SetClipping(engine::UIClipping::AlphaClip);
        panel_->SetBaseClipRegion({0, 0, 300, 300});
        view_ = panelObject_->AddComponent<UIScrollView>();
        view_->movement = UIScrollView::Movement::Vertical;
        for (int i = 0; i < 10; ++i) {
            QuadWidget* row =
                Button("row" + std::to_string(i), {0, 100.0f - 100.0f * i}, 1, 280, 100);
            row->sceneObject()->AddComponent<engine::UIDragScrollView>();
            rows_.push_back(row);
        }
        Step();
    }

    // The content's top edge in the panel's space, seen from the view: 150 when the list
    // starts at the top of the view.
    float TopInView() {
        const engine::Vector4 clip = panel_->finalClipRegion();
        return view_->bounds().max.y - clip.y;
    }

    // A drag of one finger from `from` by `by`, in steps of `step` UI units per frame.
    void Drag(Vector2 from, Vector2 by, int frames) {
        Press(from);
        for (int i = 1; i <= frames; ++i) {
            MoveTo({from.x + by.x * i / frames, from.y + by.y * i / frames});
        }
    }

    UIScrollView* view_ = nullptr;
    std::vector<QuadWidget*> rows_;
};

TEST_F(UIScrollViewTest, MovingTheContentKeepsTheClipRegionWhereItIsOnScreen) {
    const auto before = panel_->worldCorners();
    view_->MoveRelative({0, 250, 0});
    EXPECT_EQ(panelObject_->transform()->localPosition(), (Vector3(0, 250, 0)));
    EXPECT_EQ(panel_->clipOffset(), (Vector2(0, -250)));
    const auto after = panel_->worldCorners();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(after[i].y, before[i].y, 1e-5f);
    }
    // The row that was below the view is now under the finger: hits follow the content.
    EXPECT_EQ(engine::UICamera::Raycast(Screen({0, 0})), rows_[3]->sceneObject());
    // Bounds stay in the panel's space while it scrolls.
    EXPECT_FLOAT_EQ(view_->bounds().max.y, 150.0f);
    EXPECT_FLOAT_EQ(view_->bounds().min.y, -850.0f);
}

TEST_F(UIScrollViewTest, DraggingPastTheTopSpringsBackAfterTheRelease) {
    // Pulled down by 200: past the top edge the content follows at half speed.
    Drag({0, 0}, {0, -200}, 10);
    const float pulled = TopInView();
    EXPECT_LT(pulled, 150.0f - 60.0f);
    EXPECT_GT(pulled, 150.0f - 200.0f) << "resists past the edge";
    EXPECT_TRUE(view_->isDragging());
    Release({0, -200});
    EXPECT_FALSE(view_->isDragging());
    ASSERT_NE(panelObject_->GetComponent<engine::SpringPanel>(), nullptr);
    Step(60);
    EXPECT_NEAR(TopInView(), 150.0f, 0.01f) << "back at the top";
    EXPECT_FALSE(panelObject_->GetComponent<engine::SpringPanel>()->enabled);

    // Within the content a drag moves it and leaves it there.
    Drag({0, 0}, {0, 300}, 10);
    Release({0, 300});
    Step(60);
    EXPECT_GT(TopInView(), 150.0f + 250.0f);
    EXPECT_LE(view_->bounds().min.y - panel_->finalClipRegion().y, -150.0f)
        << "the bottom still covers the view";
}

TEST_F(UIScrollViewTest, WithoutASpringTheContentIsClampedWhileDragging) {
    struct Case {
        UIScrollView::DragEffect effect;
        bool clampedDuringDrag;
    };
    for (Case c : {Case{UIScrollView::DragEffect::None, true},
                   Case{UIScrollView::DragEffect::Momentum, true},
                   Case{UIScrollView::DragEffect::MomentumAndSpring, false}}) {
        view_->ResetPosition();
        view_->dragEffect = c.effect;
        Drag({0, 0}, {0, -200}, 8);
        EXPECT_EQ(std::fabs(TopInView() - 150.0f) < 0.01f, c.clampedDuringDrag)
            << static_cast<int>(c.effect) << ": " << TopInView();
        Release({0, -200});
        Step(60);
        EXPECT_NEAR(TopInView(), 150.0f, 0.01f) << static_cast<int>(c.effect);
    }
    // Switched off, nothing holds it.
    view_->restrictWithinPanel = false;
    Drag({0, 0}, {0, -200}, 8);
    Release({0, -200});
    Step(60);
    EXPECT_LT(TopInView(), 100.0f);
}

TEST_F(UIScrollViewTest, MomentumCarriesTheContentOnAndStopsIt) {
    int stopped = 0;
    view_->onStoppedMoving = [&] { ++stopped; };
    view_->smoothDragStart = false;
    Drag({0, -100}, {0, 200}, 4);  // fast: 50 units a frame
    const float released = TopInView();
    Release({0, 100});
    Step(3);
    EXPECT_GT(TopInView(), released + 10.0f) << "carried on";
    Step(90);
    const float rest = TopInView();
    Step(10);
    EXPECT_FLOAT_EQ(TopInView(), rest);
    EXPECT_EQ(stopped, 1);
    view_->dragEffect = UIScrollView::DragEffect::None;
    Drag({0, -100}, {0, 200}, 4);
    const float noMomentum = TopInView();
    Release({0, 100});
    Step(5);
    EXPECT_FLOAT_EQ(TopInView(), noMomentum);
}

TEST_F(UIScrollViewTest, ResetPositionShowsTheTopLeftOfFreshBoundsAndBarsFollow) {
    auto* barObject = SceneObject::Create("bar", rootObject_);
    auto* bar = barObject->AddComponent<engine::UIProgressBar>();
    view_->verticalScrollBar = engine::Handle<engine::UIProgressBar>(bar);
    Step();
    view_->MoveRelative({0, 700, 0});  // the bottom of the list in view
    EXPECT_NEAR(bar->value(), 1.0f, 1e-4f);
    view_->ResetPosition();
    EXPECT_NEAR(TopInView(), 150.0f, 1e-3f);
    EXPECT_NEAR(bar->value(), 0.0f, 1e-4f);

    // A new row at the top is found only once the bounds are invalidated.
    Button("header", {0, 300}, 1, 280, 100);
    view_->ResetPosition();
    EXPECT_NEAR(TopInView(), 150.0f, 1e-3f);
    EXPECT_NEAR(panel_->finalClipRegion().y, 200.0f, 1e-3f) << "its top edge at the view's";
    view_->contentPivot = engine::UIPivot::Bottom;
    view_->ResetPosition();
    EXPECT_NEAR(view_->bounds().min.y - panel_->finalClipRegion().y, -150.0f, 1e-3f);
}

TEST_F(UIScrollViewTest, ContentThatFitsDoesNotDragWhenAsked) {
    for (size_t i = 2; i < rows_.size(); ++i) {
        rows_[i]->sceneObject()->SetActive(false);
    }
    view_->InvalidateBounds();
    view_->disableDragIfFits = true;
    EXPECT_FALSE(view_->shouldMove());
    Drag({0, 0}, {0, 200}, 5);
    EXPECT_FALSE(view_->isDragging());
    EXPECT_NEAR(TopInView(), 150.0f, 1e-3f);
    Release({0, 200});
}

}  // namespace
}  // namespace qov::test
