/*
 * Drives the resource cache from a script to check how script functions, nil and numeric indices
 * arrive as arguments, and checks apart from that what a soft reset does to the widget registry.
 * The script's callbacks store what they receive in globals, which the test reads back. Requests
 * that fail at once are checked right after the script; the one for a missing bundle needs steps
 * first.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/AbstractLoader.h"
#include "resources/ReleaseOnDestroy.h"
#include "resources/ResCache.h"
#include "resources/ResModule.h"
#include "script/StringMappingData.h"
#include "tests/resources/LoaderFixture.h"
#include "tests/support/LuaHostFixture.h"

namespace qov {
namespace {

class ResCacheBindingsTest : public test::LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        engine::SceneObject::Create("ResModule")->AddComponent<ResModule>();
        StartLua();
    }
    void TearDown() override {
        // Loaders that still wait may hold script callbacks, so they are dropped before the script
        // host goes.
        AbstractLoader::ResetAll();
        LuaHostFixture::TearDown();
    }
};

TEST_F(ResCacheBindingsTest, ScriptFunctionsBecomeCallbacksAndIndicesNameCachedStrings) {
    // Becomes index 0 of the string cache, which the script passes in place of a path; 99 has no
    // entry.
    StringMappingData::AddLuaCacheString("UI/Missing/Nothing.prefab");
    // The bundle is neither local nor listed for download: the load fails.
    ASSERT_TRUE(Run(R"(
        local parent = SceneObject.Create("Parent")
        local sprite = SceneObject.Create("S"):AddComponent("UISprite")
        ResCache.SetUISpriteAsync(sprite, "", "frame", function(ok, obj, loader, path)
            emptyOk, emptyNoObj, emptyNoLoader, emptyPath = ok, obj == nil, loader == nil, path
        end)
        ResCache.SetUISpriteAsync(sprite, "", "frame")
        ResCache.SetUISpriteAsync(sprite, "", "frame", nil, true, 0, 1, 2, 1)
        ResCache.AddSceneObjectAsync(parent, 99, function(ok, obj, loader, path)
            outOfRange = path
        end)
        ResCache.AddSceneObjectAsync(parent, 0, function(ok, obj, loader, path)
            cached, cachedOk, cachedPath = true, ok, path
        end)
        ResCache.AddChild(nil, parent, 3)
        layer = parent.layer
    )"));
    EXPECT_FALSE(Bool("emptyOk"));
    EXPECT_TRUE(Bool("emptyNoObj"));
    EXPECT_TRUE(Bool("emptyNoLoader"));
    EXPECT_EQ(String("emptyPath"), "");
    EXPECT_EQ(String("outOfRange"), "") << "an index out of range names \"\"";
    // Bounded, so that a callback that never comes fails the assert below instead of hanging the
    // test.
    for (int i = 0; i < 300 && !Bool("cached"); ++i) {
        Step();
    }
    ASSERT_TRUE(Bool("cached"));
    EXPECT_FALSE(Bool("cachedOk"));
    EXPECT_EQ(String("cachedPath"), "UI/Missing/Nothing.prefab");
    EXPECT_EQ(Number("layer"), 0) << "no parent: the layer stays";
}

TEST_F(ResCacheBindingsTest, TheSoftResetForgetsTheWidgetRegistryWithoutReleasing) {
    auto* sprite = engine::SceneObject::Create("S")->AddComponent<engine::UISprite>();
    test::FakeLoader::produce = [](test::FakeLoader&) {
        return engine::NewObject<engine::TextAsset>("x");
    };
    auto l = test::FakeLoader::Get("a");
    l->Start();
    ReleaseOnDestroy::RegisterUIWidget(sprite, l);
    ASSERT_EQ(ReleaseOnDestroy::UIWidgetCount(), 1u);
    ResModule::Reset();
    EXPECT_EQ(ReleaseOnDestroy::UIWidgetCount(), 0u);
    engine::Object::Destroy(sprite->sceneObject());
    Step();  // the retired loader is not released a second time
    // The producer is static and would go on making text assets in later tests.
    test::FakeLoader::produce = nullptr;
}

}  // namespace
}  // namespace qov
