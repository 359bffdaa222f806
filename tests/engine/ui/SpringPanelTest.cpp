/*
 * Starts a spring on a panel and checks it partway and at rest. The panel's position and its clip
 * offset must move by opposite amounts, so the clipped region stays where it was on screen.
 */
#include <gtest/gtest.h>

#include "engine/ui/SpringPanel.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::Vector3;

class SpringPanelTest : public UIScene {};

TEST_F(SpringPanelTest, ItSlidesThePanelToItsTargetAndKeepsTheClipRegionInPlace) {
    panel_->SetClipping(engine::UIClipping::AlphaClip);
    Step();
    const auto corners = panel_->worldCorners();
    int done = 0;
    auto* sp = engine::SpringPanel::Begin(panelObject_, {0, 200, 0}, 8.0f);
    sp->onFinished = [&] { ++done; };
    Step(5);
    const float part = panelObject_->transform()->localPosition().y;
    EXPECT_GT(part, 50.0f);
    EXPECT_LT(part, 200.0f);
    EXPECT_NEAR(panel_->clipOffset().y, -part, 1e-3f);
    // Long enough to settle: the position must then equal the target exactly, the callback must
    // have run once and the spring must have disabled itself.
    Step(120);
    EXPECT_EQ(panelObject_->transform()->localPosition(), (Vector3(0, 200, 0)));
    EXPECT_NEAR(panel_->clipOffset().y, -200.0f, 1e-3f);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(sp->enabled);
    const auto after = panel_->worldCorners();
    EXPECT_NEAR(after[1].y, corners[1].y, 1e-5f);
}

}  // namespace
}  // namespace qov::test
