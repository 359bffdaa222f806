/*
 * Builds a panel, a sprite and a label entirely from Lua, then checks layout and drawing, and also
 * what a script meets when it uses a destroyed widget. Values that layout gives at once are read
 * in the first script, while draw calls are read in a second one after a frame has run. Widgets
 * are kept in Lua globals so that later scripts can reach them.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/app/Screen.h"
#include "engine/lua/EngineBindings.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UISprite.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

class UIToolkitBindingsTest : public testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        // Screen is static, so it is reset before the runtime starts as well as afterwards,
        // whatever an earlier test left in it.
        Screen::ResetToDefaults();
        runtime = std::make_unique<Runtime>();
        ASSERT_TRUE(state->Start());
        EngineBindings::Register(*state);
        ASSERT_TRUE(errors.empty()) << errors.front().message;
    }
    void TearDown() override {
        runtime.reset();
        Screen::ResetToDefaults();
        LuaFixture::TearDown();
    }
    // Joins the messages, one to a line, so that a failed assertion shows why the script failed.
    std::string ErrorText() const {
        std::string all;
        for (const auto& e : errors) {
            all += e.message + "\n";
        }
        return all;
    }
    std::unique_ptr<Runtime> runtime;
};

TEST_F(UIToolkitBindingsTest, AScriptBuildsAPanelWithASpriteAndALabel) {
    ASSERT_TRUE(Run(R"(
        local root = SceneObject.Create("UIRoot")
        root:AddComponent("UIRoot")
        local panelObject = SceneObject.Create("Window", root)
        panel = panelObject:AddComponent("UIPanel")
        panel.depth = 2
        panel.clipping = UIPanel.Clipping.SoftClip
        panel:SetClipRegion(1, 2, 300, 200)
        cx, cy, cw, ch = panel:GetClipRegion()

        local tex = Texture2D.New(16, 16)
        local mat = Material.New(nil)
        mat.mainTexture = tex
        local atlasObject = SceneObject.Create("Atlas")
        local atlas = atlasObject:AddComponent("UIAtlas")
        atlas.spriteMaterial = mat
        atlas:AddSprite("frame", 0, 0, 16, 16, 4, 4, 4, 4)
        atlas:AddSprite("dot", 0, 0, 2, 2)
        names = table.concat(atlas:GetListOfSprites():ToTable(), ",")

        local spriteObject = SceneObject.Create("Frame", panelObject)
        sprite = spriteObject:AddComponent("UISprite")
        sprite.atlas = atlas
        sprite.spriteName = "frame"
        sprite.type = UIBasicSprite.Type.Sliced
        sprite:SetDimensions(100, 50)
        sprite.depth = 1
        sprite.pivot = UIWidget.Pivot.TopLeft

        local labelObject = SceneObject.Create("Title", panelObject)
        label = labelObject:AddComponent("UILabel")
        label.text = "[ff0000]Hello[-] world"
        label.overflowMethod = UILabel.Overflow.ResizeHeight
        label.width = 40
        label.depth = 2
        label:ProcessText()
        labelHeight = label.height
        wrapped = label.processedText
        found = UITools.FindInChildren(root, "Title") == labelObject
        nextDepth = UITools.CalculateNextDepth(root)
    )")) << ErrorText();
    // The frame builds the draw calls that the next script asks for by index.
    runtime->Step(1.0f / 30);
    ASSERT_TRUE(Run(R"(
        drawCalls = panel.drawCallCount
        spriteTriangles = panel:GetDrawCall(0).triangles
        labelQueue = panel:GetDrawCall(1).renderQueue
        spriteHasPanel = sprite.panel == panel
        nbsp = UILabel.no_breaking_space
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    EXPECT_EQ(Number("cx"), 1);
    EXPECT_EQ(Number("cw"), 300);
    // The names come back sorted, as "frame" was added first.
    EXPECT_EQ(String("names"), "dot,frame");
    // Read before the first frame, straight after ProcessText. At width 40 the text breaks after
    // "Hello", so the height of 32 covers two lines. The colour codes stay in the processed text
    // but take up no width.
    EXPECT_EQ(Number("labelHeight"), 32) << "known at once";
    EXPECT_EQ(String("wrapped"), "[ff0000]Hello[-]\nworld");
    EXPECT_TRUE(Bool("found"));
    // The sprite has depth 1 and the label 2, so the next one is 3.
    EXPECT_EQ(Number("nextDepth"), 3);
    EXPECT_EQ(Number("drawCalls"), 2);
    // Borders of 4 cut the 16 x 16 frame into a 3 x 3 grid: nine quads of two triangles make 18.
    EXPECT_EQ(Number("spriteTriangles"), 18);
    EXPECT_EQ(Number("labelQueue"), 3002);
    EXPECT_TRUE(Bool("spriteHasPanel"));
    // The UTF-8 bytes of U+00A0.
    EXPECT_EQ(String("nbsp"), "\xC2\xA0");
}

TEST_F(UIToolkitBindingsTest, ADestroyedWidgetIsAMissingObjectToScripts) {
    // `label` outlives the script as a global, so Lua still holds its handle once the native
    // widget is gone.
    ASSERT_TRUE(Run(R"(
        local go = SceneObject.Create("Label")
        label = go:AddComponent("UILabel")
        made = label ~= nil
        Object.DestroyImmediate(go)
    )")) << ErrorText();
    EXPECT_TRUE(Bool("made"));
    runtime->Step(1.0f / 30);
    // Leaves just the next script's errors to be counted.
    errors.clear();
    // Run succeeds although two statements fail: with `raise` false an error is reported and the
    // script carries on. IsNull adds no error, so the write to `text` and the ProcessText call
    // make the two.
    ASSERT_TRUE(Run("gone = IsNull(label) label.text = 'x' label:ProcessText()"));
    EXPECT_TRUE(Bool("gone"));
    ASSERT_EQ(errors.size(), 2u) << "each use is a reported error, never a crash";
    EXPECT_NE(errors[0].message.find("destroyed"), std::string::npos);
}

}  // namespace
}  // namespace engine
