#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ui/UIDragScrollView.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UIWrapContent.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::SceneObject;
using engine::UIScrollView;
using engine::UIWrapContent;
using Fill = std::tuple<std::string, int, int>;  // row, wrap index, real index

// Counts the layout steps a subclass would replace.
class CountingWrap : public UIWrapContent {
    ENGINE_TYPE(CountingWrap, UIWrapContent, "Test.CountingWrap")

public:
    int sorts = 0;
    int wraps = 0;
    void SortBasedOnScrollMovement() override {
        ++sorts;
        UIWrapContent::SortBasedOnScrollMovement();
    }
    void WrapContent() override {
        ++wraps;
        UIWrapContent::WrapContent();
    }
};

// Six 100-unit rows (at 0, -100, ... -500, or 0 ... 500 across) under a scroll view whose
// 300 x 300 clip region is centred on the list, so nothing wraps at start.
class UIWrapContentTest : public UIInputScene {
protected:
    template <class W = UIWrapContent>
    W* MakeList(UIScrollView::Movement movement, bool startDo = true) {
        panel_->SetClipping(engine::UIClipping::AlphaClip);
        const bool vertical = movement == UIScrollView::Movement::Vertical;
        panel_->SetBaseClipRegion({vertical ? 0.0f : 250.0f, vertical ? -250.0f : 0.0f, 300, 300});
        view_ = panelObject_->AddComponent<UIScrollView>();
        view_->movement = movement;
        SceneObject* content = SceneObject::Create("Content", panelObject_);
        // Rows created out of order: the list sorts them by position at start.
        for (int i = 5; i >= 0; --i) {
            QuadWidget* row = Button("row" + std::to_string(i), {0, 0}, 1, 100, 100, content);
            const float at = 100.0f * static_cast<float>(i);
            row->transform()->SetLocalPosition(movement == UIScrollView::Movement::Vertical
                                                   ? engine::Vector3(0, -at, 0)
                                                   : engine::Vector3(at, 0, 0));
            row->sceneObject()->AddComponent<engine::UIDragScrollView>();
        }
        W* wrap = content->AddComponent<W>();
        wrap->startDo = startDo;
        wrap->onInitializeItem = [this](SceneObject* row, int wrapIndex, int realIndex) {
            fills_.emplace_back(row->name(), wrapIndex, realIndex);
        };
        Step();
        return wrap;
    }

    float RowY(const UIWrapContent* w, int i) const {
        return w->children()[static_cast<size_t>(i)]->localPosition().y;
    }
    std::vector<std::string> ActiveRows(const UIWrapContent* w) const {
        std::vector<std::string> names;
        for (const auto& h : w->children()) {
            if (h->sceneObject()->activeSelf()) {
                names.push_back(h->sceneObject()->name());
            }
        }
        return names;
    }

    UIScrollView* view_ = nullptr;
    std::vector<Fill> fills_;
};

TEST_F(UIWrapContentTest, RowsThatLeaveTheTopMoveBelowTheLastWithTheNextRealIndex) {
    UIWrapContent* w = MakeList(UIScrollView::Movement::Vertical);
    // At start: sorted top to bottom, lined up from the origin, each filled once at least.
    ASSERT_EQ(w->children().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w->children()[static_cast<size_t>(i)]->sceneObject()->name(),
                  "row" + std::to_string(i));
        EXPECT_FLOAT_EQ(RowY(w, i), -100.0f * i);
    }
    EXPECT_NE(std::find(fills_.begin(), fills_.end(), Fill{"row5", 5, -5}), fills_.end());
    EXPECT_FALSE(view_->restrictWithinPanel) << "no limits: scrolls freely";
    // Rows more than one row outside the view (-400..-100) are hidden.
    EXPECT_EQ(ActiveRows(w), (std::vector<std::string>{"row1", "row2", "row3", "row4"}));

    // The view's centre more than half a list length (300) below the top row: it goes below
    // the last.
    fills_.clear();
    view_->MoveRelative({0, 150, 0});
    EXPECT_EQ(fills_, (std::vector<Fill>{{"row0", 0, -6}}));
    EXPECT_FLOAT_EQ(RowY(w, 0), -600.0f);
    EXPECT_EQ(ActiveRows(w), (std::vector<std::string>{"row0", "row2", "row3", "row4", "row5"}));

    // Back up: it returns to the top with its old index.
    fills_.clear();
    view_->MoveRelative({0, -150, 0});
    EXPECT_EQ(fills_, (std::vector<Fill>{{"row0", 0, 0}}));
    EXPECT_FLOAT_EQ(RowY(w, 0), 0.0f);

    // A jump of several list lengths wraps each row as far as it must, in one pass.
    fills_.clear();
    view_->MoveRelative({0, 3000, 0});
    EXPECT_EQ(fills_.size(), 6u);
    for (const auto& h : w->children()) {
        const float d = h->localPosition().y - (-3250.0f);
        EXPECT_LE(std::fabs(d), 300.0f) << h->sceneObject()->name();
    }
}

TEST_F(UIWrapContentTest, ARangeStopsTheWrappingAndRestrictsTheScrollViewAtItsEnds) {
    UIWrapContent* w = MakeList(UIScrollView::Movement::Vertical);
    w->minIndex = -7;
    w->maxIndex = 0;
    fills_.clear();
    view_->MoveRelative({0, 650, 0});
    // Rows 0 and 1 become -6 and -7; row 2 would be -8 and stays.
    EXPECT_EQ(fills_, (std::vector<Fill>{{"row0", 0, -6}, {"row1", 1, -7}}));
    EXPECT_FLOAT_EQ(RowY(w, 2), -200.0f);
    EXPECT_TRUE(view_->restrictWithinPanel) << "at the end of the range";
    // In the middle of the range it scrolls freely again.
    view_->MoveRelative({0, -400, 0});
    EXPECT_FALSE(view_->restrictWithinPanel);
}

TEST_F(UIWrapContentTest, DraggingScrollsThroughRecycledRowsAndTheHeldRowStaysActive) {
    UIWrapContent* w = MakeList(UIScrollView::Movement::Vertical);
    fills_.clear();
    // Drag the list up by 500 with the finger on the row at the view's top.
    Press({0, -100});
    for (int i = 1; i <= 10; ++i) {
        MoveTo({0, -100 + 50.0f * i});
    }
    EXPECT_TRUE(w->children()[1]->sceneObject()->activeSelf()) << "under the finger";
    EXPECT_FALSE(fills_.empty());
    Release({0, 400});
    Step(60);
    // Every real index seen so far was filled in order as the list moved.
    std::vector<int> reals;
    for (const Fill& f : fills_) {
        reals.push_back(std::get<2>(f));
    }
    EXPECT_EQ(reals.front(), -6);
    for (size_t i = 1; i < reals.size(); ++i) {
        EXPECT_EQ(reals[i], reals[i - 1] - 1);
    }
}

TEST_F(UIWrapContentTest, AHorizontalListCountsRealIndicesToTheRight) {
    UIWrapContent* w = MakeList(UIScrollView::Movement::Horizontal);
    EXPECT_TRUE(w->isHorizontal());
    EXPECT_FLOAT_EQ(w->children()[5]->localPosition().x, 500.0f);
    fills_.clear();
    view_->MoveRelative({-150, 0, 0});
    EXPECT_EQ(fills_, (std::vector<Fill>{{"row0", 0, 6}}));
    EXPECT_FLOAT_EQ(w->children()[0]->localPosition().x, 600.0f);
}

TEST_F(UIWrapContentTest, StartSortsAndWrapsOnlyWhenAskedButMovesAlwaysWrap) {
    auto* eager = MakeList<CountingWrap>(UIScrollView::Movement::Vertical, true);
    EXPECT_EQ(eager->sorts, 1);
    EXPECT_EQ(eager->wraps, 1);
    view_->MoveRelative({0, 10, 0});
    EXPECT_EQ(eager->wraps, 2);
    // Destroyed, it leaves the panel's clip notice and its callback.
    engine::Object::DestroyImmediate(eager);
    EXPECT_FALSE(panel_->onClipMove);
}

TEST_F(UIWrapContentTest, WithoutStartDoItOnlyFindsItsScrollView) {
    auto* lazy = MakeList<CountingWrap>(UIScrollView::Movement::Vertical, false);
    EXPECT_EQ(lazy->sorts, 0);
    EXPECT_EQ(lazy->wraps, 0);
    EXPECT_EQ(lazy->scrollView(), view_);
    view_->MoveRelative({0, 10, 0});
    EXPECT_EQ(lazy->wraps, 1);
}

TEST_F(UIWrapContentTest, WithoutAScrollViewThereIsNothingToSort) {
    SceneObject* content = SceneObject::Create("Content", panelObject_);
    Button("only", {0, 0}, 1, 100, 100, content);
    auto* w = content->AddComponent<UIWrapContent>();
    Step();
    EXPECT_TRUE(w->children().empty());
    EXPECT_EQ(w->scrollView(), nullptr);
}

}  // namespace
}  // namespace qov::test
