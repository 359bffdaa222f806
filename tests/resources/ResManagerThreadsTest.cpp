#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/Bundle.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture2D.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResManager.h"
#include "script/StringMappingData.h"
#include "tests/resources/BundleFixture.h"

namespace qov {
namespace {

using Mode = qov::LoaderMode;

constexpr const char* kAtlas = "ui/atlas.bytes";
constexpr const char* kTables = "asset_dependencies.bytes";
constexpr const char* kTexture = "UI/Atlas/Common.png";
constexpr const char* kTextureKey = "UI/Atlas/Common.png_Engine.Texture";
constexpr const char* kMaterial = "Materials/Common/Sprite.mat";

class ResManagerThreadsTest : public test::BundleFixture {
protected:
    static int BundleCount(const std::string& bundle) { return Count(bundle + "_Engine.Bundle"); }
};

TEST_F(ResManagerThreadsTest, PresenceChecksFollowTheDependencies) {
    EXPECT_FALSE(ResManager::IsLocalAsset(""));
    EXPECT_FALSE(ResManager::IsLocalRes("", true));
    EXPECT_TRUE(ResManager::IsLocalAsset(kMaterial));
    EXPECT_TRUE(ResManager::IsLocalRes("materials/common/sprite.mat.bytes", false));
    EXPECT_FALSE(ResManager::IsLocalAsset("Nowhere/x.png"));

    RemoveData("shaders/common.bytes");
    EXPECT_FALSE(ResManager::IsLocalAsset(kMaterial)) << "a dependency is missing";
    EXPECT_TRUE(ResManager::IsLocalRes("materials/common/sprite.mat.bytes", true))
        << "the bundle itself is there";

    StringMappingData::ClearLuaCacheString();
    StringMappingData::AddLuaCacheString(kTexture);
    EXPECT_TRUE(ResManager::IsLocalAsset(0));
    EXPECT_FALSE(ResManager::IsLocalAsset(7)) << "out of range reads as \"\"";
    StringMappingData::ClearLuaCacheString();
}

TEST_F(ResManagerThreadsTest, AnImmediateLoadLeavesItsReferenceWithTheCaller) {
    auto* tex = ResManager::LoadAsset<engine::Texture2D>(kTexture);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 32);
    EXPECT_EQ(Count(kTextureKey), 1);
    EXPECT_EQ(ResManager::LoadAsset<engine::Texture2D>("Nowhere/x.png"), nullptr);
    EXPECT_EQ(ResManager::LoadAsset<engine::Texture2D>(""), nullptr);
    // Texture kinds share one key: asked for another kind than the path holds, the answer is
    // null and no reference stays for it.
    EXPECT_EQ(ResManager::LoadAsset<test::TestRenderTexture>(kTexture), nullptr);
    EXPECT_EQ(Count(kTextureKey), 1);
}

TEST_F(ResManagerThreadsTest, HandlerLoadsReachTheirHandlerInBothModes) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<AbstractLoader>(const std::shared_ptr<AbstractLoaded>&, Mode)>
            load;
        bool success;
    };
    const std::vector<Case> cases{
        {"asset",
         [](auto& h, Mode m) { return ResManager::LoadAsset<engine::Texture2D>(kTexture, h, m); },
         true},
        {"missing asset",
         [](auto& h, Mode m) { return ResManager::LoadAsset<engine::Texture2D>("No/x.png", h, m); },
         false},
        {"sub-assets",
         [](auto& h, Mode m) {
             return ResManager::LoadAllAssets<engine::Sprite>(kTexture, h, true, m);
         },
         true},
        {"scene", [](auto& h, Mode m) { return ResManager::LoadScene("Scenes/Town.scene", h, m); },
         true},
    };
    for (const Case& c : cases) {
        for (Mode mode : {Mode::Sync, Mode::Async}) {
            SCOPED_TRACE(std::string(c.name) + (mode == Mode::Sync ? " now" : " later"));
            AbstractLoader::ReleaseAll();
            AssetBundleLoader::ReloadManifest();
            calls_.clear();
            std::shared_ptr<AbstractLoader> l = c.load(Handler("h"), mode);
            ASSERT_NE(l, nullptr);
            SettleUntil([&] { return !calls_.empty(); });
            ASSERT_EQ(calls_.size(), 1u);
            EXPECT_EQ(calls_[0].isSuccess, c.success);
            EXPECT_EQ(calls_[0].loader, l);
            EXPECT_EQ(l->RefCount(), 0) << "the handler gave the reference back";
        }
    }
}

TEST_F(ResManagerThreadsTest, AGroupLoadHandsItsObjectsToALoadAllDelegate) {
    std::vector<std::string> names;
    bool success = false;
    auto h = AbstractLoaded::AutoNew<ResManager::AllLoaded>(kTexture, true, nullptr);
    h->allCallback = [&](bool ok, const std::vector<engine::Object*>& objs, auto&, auto&) {
        success = ok;
        for (engine::Object* o : objs) {
            names.push_back(o ? o->name() : "null");
        }
    };
    ResManager::LoadAllAssets<engine::Sprite>(kTexture, h, true, Mode::Sync);
    EXPECT_TRUE(success);
    EXPECT_EQ(names, (std::vector<std::string>{"btn_ok", "btn_cancel"}));
    EXPECT_EQ(AbstractLoaded::FreeCount(typeid(ResManager::AllLoaded)), 1u) << "back in its pool";
}

TEST_F(ResManagerThreadsTest, AnEmptyPathFailsItsHandlerAtOnce) {
    EXPECT_EQ(ResManager::LoadAsset<engine::Texture2D>("", Handler("a"), Mode::Async), nullptr);
    EXPECT_EQ(ResManager::LoadAllAssets<engine::Sprite>("", Handler("b"), true, Mode::Sync),
              nullptr);
    EXPECT_EQ(ResManager::LoadScene("", Handler("c"), Mode::Async), nullptr);
    ASSERT_EQ(calls_.size(), 3u);
    for (const test::LoadedCall& call : calls_) {
        EXPECT_FALSE(call.isSuccess) << call.name;
        EXPECT_EQ(call.loader, nullptr);
    }
}

TEST_F(ResManagerThreadsTest, TryLoadGivesItsReferenceBackBeforeTheCallback) {
    struct Seen {
        bool called = false;
        bool success = false;
        int countInside = -1;
        std::string path;
        engine::Object* bundle = nullptr;
    };
    for (bool byAsset : {false, true}) {
        SCOPED_TRACE(byAsset ? "TryLoadAsset" : "TryLoadRes");
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::ReloadManifest();
        Seen seen;
        auto cb = [&](bool ok, engine::Object* o, const std::shared_ptr<AbstractLoader>& l,
                      const std::string& path) {
            seen = {true, ok, l ? l->RefCount() : -1, path, o};
        };
        if (byAsset) {
            ResManager::TryLoadAsset(kTexture, cb);
        } else {
            ResManager::TryLoadRes(kAtlas, cb);
        }
        EXPECT_FALSE(seen.called) << "a background load";
        ASSERT_TRUE(SettleUntil([&] { return seen.called; }));
        EXPECT_TRUE(seen.success);
        EXPECT_EQ(seen.countInside, 0);
        EXPECT_EQ(seen.path, kAtlas);
        EXPECT_NE(dynamic_cast<engine::Bundle*>(seen.bundle), nullptr);
        EXPECT_EQ(BundleCount(kTables), 1) << "its dependency is still held by the bundle";
    }
    // No bundle name: the callback hears the failure instead of never.
    bool failed = false;
    ResManager::TryLoadAsset("", [&](bool ok, auto*, auto&, auto&) { failed = !ok; });
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace qov
