/*
 * Checks how anchored rects, the UI root and the global hooks respond to screen size and to
 * right-to-left mode. Each test arranges widgets or settings on the shared scene, calls Step to
 * run frames, then reads back sizes, positions, scales or geometry. Layout results are read only
 * after a Step, since setting an anchor or a resolution does not by itself stand for a finished
 * layout. The hooks are static and outlive a test, so a test that installs one sets it back to
 * null before it ends.
 */
#include <gtest/gtest.h>

#include "engine/ui/UIHooks.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::UIAnchorUpdate;
using engine::UIRoot;

class UIRectTest : public UIScene {};

// A widget stretched over the root's view follows it through screen resizes, whichever
// update mode its anchors use: the root re-anchors everything below it on a change.
TEST_F(UIRectTest, AnchorsFollowTheRootThroughAResizeInEveryUpdateMode) {
    // Holds the widget size expected at 1280 x 720 and then at 1000 x 500. The insets take 20
    // units off each axis, so Flexible gives 1260 x 700 and 980 x 480. Constrained stays 720 units
    // high on the second screen, so the width becomes 1440 - 20 = 1420 and the height stays 700.
    struct Case {
        UIAnchorUpdate mode;
        UIRoot::Scaling scaling;
        int width1, height1, width2, height2;
    };
    const Case cases[] = {
        {UIAnchorUpdate::OnUpdate, UIRoot::Scaling::Flexible, 1260, 700, 980, 480},
        {UIAnchorUpdate::OnEnable, UIRoot::Scaling::Flexible, 1260, 700, 980, 480},
        {UIAnchorUpdate::OnStart, UIRoot::Scaling::Flexible, 1260, 700, 980, 480},
        // Constrained to 720 units high: a 2:1 screen is 1440 units wide.
        {UIAnchorUpdate::OnStart, UIRoot::Scaling::Constrained, 1260, 700, 1420, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The previous case left the screen at 1000 x 500, so the starting size has to be restored
        // before the first pair of expectations.
        engine::Screen::SetResolution(1280, 720, false);
        root_->scalingStyle = c.scaling;
        root_->manualHeight = 720;
        QuadWidget* w = Add("stretched", 1);
        w->updateAnchors = c.mode;
        // Offsets run left, bottom, right, top and are added to the target's edges, so a positive
        // left and a negative right both move inwards.
        w->SetAnchor(rootObject_->transform(), 10, 10, -10, -10);
        Step();
        EXPECT_EQ(w->width(), c.width1);
        EXPECT_EQ(w->height(), c.height1);
        engine::Screen::SetResolution(1000, 500, false);
        Step();
        EXPECT_EQ(w->width(), c.width2);
        EXPECT_EQ(w->height(), c.height2);
        // Equal insets on opposite sides keep the widget's centre on the root's centre at either
        // size.
        const engine::Vector3 p = w->transform()->localPosition();
        EXPECT_NEAR(p.x, 0, 1e-3);
        EXPECT_NEAR(p.y, 0, 1e-3);
        // The widget goes away, and a frame passes, before the next case adds another under the
        // same name.
        engine::Object::Destroy(w->sceneObject());
        Step();
    }
}

TEST_F(UIRectTest, AnAnchorChainSettlesInOneFrameAndClearedAnchorsStayPut) {
    QuadWidget* target = Add("target", 1);
    // With this pivot at the origin the target covers x 0 to 200 and y 0 to 100, which the numbers
    // below build on.
    target->SetRawPivot(engine::UIPivot::BottomLeft);
    target->SetDimensions(200, 100);
    // Right half of the target, 5 units above its top, 30 high.
    QuadWidget* follower = Add("follower", 2);
    // The top-left pivot makes the local position the follower's top-left corner: x = 0.5 * 200 =
    // 100 and y = 100 + 35 = 135. Its height is 35 - 5 = 30.
    follower->SetRawPivot(engine::UIPivot::TopLeft);
    follower->leftAnchor.Set(target->transform(), 0.5f, 0);
    follower->rightAnchor.Set(target->transform(), 1.0f, 0);
    follower->bottomAnchor.Set(target->transform(), 1.0f, 5);
    follower->topAnchor.Set(target->transform(), 1.0f, 35);
    // A second link: anchored to the follower's left edge, keeping its own width.
    QuadWidget* second = Add("second", 3);
    second->SetDimensions(40, 40);
    // Only the right side is anchored, so the link moves the widget without resizing it. Its right
    // edge lands at 100 - 2 = 98, and its centre is half its width of 40 further left, at 78.
    second->rightAnchor.Set(follower->transform(), 0.0f, -2);
    Step();
    EXPECT_EQ(follower->width(), 100);
    EXPECT_EQ(follower->height(), 30);
    EXPECT_NEAR(follower->transform()->localPosition().x, 100, 1e-3);
    EXPECT_NEAR(follower->transform()->localPosition().y, 135, 1e-3);
    EXPECT_EQ(second->width(), 40);
    EXPECT_NEAR(second->transform()->localPosition().x, 100 - 2 - 20, 1e-3);

    // Size and position change together: the target now covers x -50 to 350, so its middle is at
    // 150 and the follower is 200 wide. The single Step must carry this through both links.
    target->SetDimensions(400, 100);
    target->transform()->SetLocalPosition({-50, 0, 0});
    Step();
    EXPECT_EQ(follower->width(), 200);
    EXPECT_NEAR(follower->transform()->localPosition().x, 150, 1e-3);
    EXPECT_NEAR(second->transform()->localPosition().x, 150 - 2 - 20, 1e-3)
        << "updated in the same frame as the follower";

    // Still anchored, the follower would shrink to half of the target's new width, 50. Cleared, it
    // keeps the last size it was given.
    follower->ClearAnchors();
    target->SetDimensions(100, 100);
    Step();
    EXPECT_EQ(follower->width(), 200);
}

TEST_F(UIRectTest, AnAnchoredClippingPanelTakesItsRegionFromTheTarget) {
    panel_->SetClipping(engine::UIPanel::Clipping::SoftClip);
    panel_->SetAnchor(rootObject_->transform(), 20, 40, -20, -40);
    Step();
    // The region is centre x, centre y, width, height. Insets of 20 and 40 per side give 1280 - 40
    // = 1240 by 720 - 80 = 640, centred on the origin.
    EXPECT_EQ(panel_->baseClipRegion(), engine::Vector4(0, 0, 1240, 640));
    engine::Screen::SetResolution(800, 600, false);
    Step();
    EXPECT_EQ(panel_->baseClipRegion(), engine::Vector4(0, 0, 760, 520));
}

TEST_F(UIRectTest, TheRootScalesToItsActiveHeight) {
    struct Case {
        UIRoot::Scaling scaling;
        bool fitWidth, fitHeight;
        int screenW, screenH, expected;
    };
    // Flexible uses the screen height, held between 320 and 1536. Constrained to width alone, 1280
    // units across a 2:1 screen make 640 high. With both fits set the design aspect of 1280 / 720
    // decides: a square screen is narrower, so the width rules and gives 1280 high, while a 4:1
    // screen is wider and keeps 720.
    const Case cases[] = {
        {UIRoot::Scaling::Flexible, false, true, 1280, 720, 720},
        {UIRoot::Scaling::Flexible, false, true, 400, 200, 320},     // minimum height
        {UIRoot::Scaling::Flexible, false, true, 4000, 2000, 1536},  // maximum height
        {UIRoot::Scaling::Constrained, false, true, 1000, 500, 720},
        {UIRoot::Scaling::Constrained, true, false, 1000, 500, 640},  // 1280 wide
        {UIRoot::Scaling::Constrained, true, true, 900, 900, 1280},   // narrower than design
        {UIRoot::Scaling::Constrained, true, true, 2000, 500, 720},
    };
    for (const Case& c : cases) {
        engine::Screen::SetResolution(c.screenW, c.screenH, false);
        root_->scalingStyle = c.scaling;
        root_->manualWidth = 1280;
        root_->manualHeight = 720;
        root_->fitWidth = c.fitWidth;
        root_->fitHeight = c.fitHeight;
        Step();
        EXPECT_EQ(root_->activeHeight(), c.expected) << c.screenW << "x" << c.screenH;
        // The root's scale makes its active height span two world units, whatever the screen size.
        EXPECT_FLOAT_EQ(rootObject_->transform()->localScale().y, 2.0f / c.expected);
        // This ratio is UI units per screen pixel: 640 units on 500 pixels give 1.28.
        EXPECT_FLOAT_EQ(UIRoot::GetPixelSizeAdjustment(panelObject_),
                        static_cast<float>(c.expected) / c.screenH);
    }
    rootObject_->tag = "MainRoot";
    EXPECT_EQ(UIRoot::FindWithTag("MainRoot"), root_);
    EXPECT_EQ(UIRoot::FindWithTag("Other"), nullptr);
}

TEST_F(UIRectTest, ScreenResizesReachTheHookOnceWithTheDifference) {
    std::vector<std::pair<int, int>> seen;
    engine::UIHooks::screenResized = [&](int dw, int dh) { seen.emplace_back(dw, dh); };
    // The hook is already installed here, so a report at the unchanged 1280 x 720 would show up as
    // an extra entry in the final comparison.
    Step();
    engine::Screen::SetResolution(1000, 700, false);
    Step();
    engine::UIHooks::CheckScreenSize();  // a second caller in the frame sees no change
    Step(2);
    engine::UIHooks::screenResized = nullptr;
    // The arguments are new size minus old: 1000 - 1280 = -280 and 700 - 720 = -20.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{-280, -20}}));
}

TEST_F(UIRectTest, RectsMarkedForItMirrorOnceInARightToLeftGame) {
    for (bool rtl : {false, true}) {
        engine::UIHooks::rightToLeft = [rtl] { return rtl; };
        QuadWidget* w = Add("flipped", 1);
        w->isArabicFlip = true;
        w->transform()->SetLocalScale({2, 1, 1});
        Step();
        // Calling this by hand after a frame has run must still leave a single flip in total,
        // since a second one would turn -2 back into 2.
        w->StartArabicInit();
        EXPECT_FLOAT_EQ(w->transform()->localScale().x, rtl ? -2.0f : 2.0f);
    }
    // Mirrored content: a left-pivot widget's quad reads from its right edge.
    engine::UIHooks::rightToLeft = [] { return true; };
    QuadWidget* w = Add("content", 1);
    // A left pivot puts the quad between x 0 and 100. Mirroring swaps the ends, so the first
    // corner is at 100 and the opposite one at 0, with the rect itself staying where it was.
    w->SetRawPivot(engine::UIPivot::Left);
    w->isflipVert = true;
    Step();
    ASSERT_NE(w->drawCall(), nullptr);
    EXPECT_FLOAT_EQ(w->geometry().verts[0].x, 100);
    EXPECT_FLOAT_EQ(w->geometry().verts[2].x, 0);
    engine::UIHooks::rightToLeft = nullptr;
}

}  // namespace
}  // namespace qov::test
