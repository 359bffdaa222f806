/*
 * Loads a stored window and a stored atlas from two separate bundles, puts the window into a live
 * UI scene and checks the result from layout down to draw calls. The fixture opens both bundles
 * after the scene's own setup, since the window is added under that scene's root. A frame is
 * stepped after each instantiation, and the panel's draw calls are read after it. A second copy
 * then shows that instances are independent and that the stored template stays undrawn.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/assets/Bundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITools.h"
#include "tests/engine/ui/UITestScene.h"
#include "tests/fixtures/TestTypes.h"

namespace qov::test {
namespace {

using engine::Bundle;

// The window and atlas templates of tests/fixtures/ui, built by `qov bundle`.
class UITemplateTest : public UIScene {
protected:
    void SetUp() override {
        UIScene::SetUp();
        atlasBundle_ = Bundle::LoadFromFile(FixtureBundles("ui") + "/ui/atlas.bytes");
        windows_ = Bundle::LoadFromFile(FixtureBundles("ui") + "/ui/windows.bytes");
        // Fatal checks, so a bundle that failed to load ends the test here and is not dereferenced
        // in the body.
        ASSERT_NE(atlasBundle_, nullptr);
        ASSERT_NE(windows_, nullptr);
    }
    Bundle* atlasBundle_ = nullptr;
    Bundle* windows_ = nullptr;
};

TEST_F(UITemplateTest, AStoredWindowInstantiatesWithItsAtlasAnchorsTextAndBatches) {
    auto* alert = windows_->LoadAsset<engine::ObjectTemplate>("alert");
    ASSERT_NE(alert, nullptr);
    auto* atlasTemplate = atlasBundle_->LoadAsset<engine::ObjectTemplate>("common");
    ASSERT_NE(atlasTemplate, nullptr);
    engine::UIAtlas* atlas = atlasTemplate->GetComponent<engine::UIAtlas>();
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->sprites.size(), 2u);
    ASSERT_NE(atlas->texture(), nullptr);
    EXPECT_EQ(atlas->texture()->width(), 32);

    engine::SceneObject* win = engine::UITools::AddChild(rootObject_, alert);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->name(), "Alert");
    // Runs a frame so that anchors, wrapped text and draw calls are worked out before they are
    // read below.
    Step();
    auto* panel = win->GetComponent<engine::UIPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->depth(), 5);
    EXPECT_EQ(panel->clipping(), engine::UIPanel::Clipping::SoftClip);

    auto* bg = engine::UITools::FindInChildren(win, "Background")->GetComponent<engine::UISprite>();
    ASSERT_NE(bg, nullptr);
    // Compares pointers: the window lives in another bundle than the atlas, so its reference must
    // resolve to the same loaded object.
    EXPECT_EQ(bg->atlas(), atlas) << "the atlas of the other template, shared";
    EXPECT_EQ(bg->type(), engine::UISprite::Type::Sliced);
    // 400 - 2 x 20 = 360 across, and 300 - 2 x 20 = 260 down.
    EXPECT_EQ(bg->width(), 360) << "anchored 20 inside the panel's 400 x 300 region";
    EXPECT_EQ(bg->height(), 260);
    // A sliced sprite is a 3 x 3 grid, so 9 quads of 4 vertices give 36.
    EXPECT_EQ(bg->geometry().verts.size(), 36u);

    auto* title = engine::UITools::FindInChildren(win, "Title")->GetComponent<engine::UILabel>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(engine::Unicode::ToUtf8(title->processedText()), "[ff0000]Warning[-]\nsign");
    EXPECT_EQ(title->height(), 32);
    EXPECT_EQ(title->transform()->localPosition().y, 100);

    // Background, title and icon at depths 1, 2, 3: the label's font between the two atlas
    // sprites splits them.
    ASSERT_EQ(panel->drawCalls().size(), 3u);
    EXPECT_EQ(panel->drawCalls()[0]->mainTexture(), atlas->texture());
    EXPECT_EQ(panel->drawCalls()[1]->mainTexture(), title->mainTexture());
    EXPECT_EQ(panel->drawCalls()[2]->mainTexture(), atlas->texture());
    EXPECT_EQ(panel->drawCalls()[0]->clipCount(), 1);
    // The first vertex of the label takes its red from the [ff0000] tag in the text.
    EXPECT_EQ(panel->drawCalls()[1]->cols[0], engine::Color32(255, 0, 0, 255));

    // A second window is its own copy; the stored template never joined a panel.
    engine::SceneObject* again = engine::UITools::AddChild(rootObject_, alert);
    Step();
    EXPECT_NE(again->GetComponent<engine::UIPanel>(), panel);
    EXPECT_EQ(again->GetComponent<engine::UIPanel>()->drawCalls().size(), 3u);
    // The template's root has a panel of its own, which must still hold no draw calls after two
    // copies were drawn.
    EXPECT_EQ(alert->root()->GetComponent<engine::UIPanel>()->drawCalls().size(), 0u);
}

}  // namespace
}  // namespace qov::test
