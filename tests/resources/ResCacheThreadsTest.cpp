/*
 * Runs ResCache against fixture bundles on disk and checks which sprite, instance or texture ends
 * up where, and how many references stay behind. Requests are made on widgets or scene objects;
 * frames are then driven until their callbacks have run, and the counts are read by key, which is
 * the asset path, an underscore and a type name. A reference belongs to the widget or scene object
 * it was loaded for, so destroying that object and running one more frame is what brings the
 * counts down.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/native/PackageLibrary.h"
#include "engine/runtime/ThreadPool.h"
#include "engine/ui/UIAtlas.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ReleaseOnDestroy.h"
#include "resources/ResCache.h"
#include "tests/fixtures/TestTypes.h"
#include "tests/resources/LoaderFixture.h"

namespace qov::test {
namespace {

constexpr const char* kCommon = "UI/Atlas/Common.prefab";
constexpr const char* kIcons = "UI/Atlas/Icons.prefab";
constexpr const char* kCommonKey = "UI/Atlas/Common.prefab_Engine.ObjectTemplate";
constexpr const char* kIconsKey = "UI/Atlas/Icons.prefab_Engine.ObjectTemplate";

// The UI fixture bundles (two atlases, one window) in the data folder, with their manifest.
class ResCacheBundleTest : public LoaderFixture {
protected:
    // The bundles have to be in the data folder before ReloadManifest, because the manifest comes
    // with them. The hooks are installed before sprite_ is created, so the widget under test lives
    // its whole life with them in place.
    void SetUp() override {
        LoaderFixture::SetUp();
        engine::PackageLibrary::SetPackageFolder(package_.path());
        QOVDef::Reset();
        QOVDef::InitResSetting();
        QOVConf::ABDirs = std::set<std::string>{"UI"};
        namespace fs = std::filesystem;
        const std::string to = data_.path() + "/Bundles/Android/";
        fs::create_directories(to);
        // Files already at the target are replaced; without overwrite_existing the copy would
        // raise an error on the first one it met.
        fs::copy(FixtureBundles("ui"), to,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
        ResCache::InstallToolkitHooks();
        sprite_ = engine::SceneObject::Create("Sprite")->AddComponent<engine::UISprite>();
    }
    // The hooks are static and would outlive the test. They are cleared first, so widgets that go
    // away in the later steps no longer call into them, and the loaders are reset before the
    // bundles they use are unloaded.
    void TearDown() override {
        engine::UIHooks::widgetDestroyed = nullptr;
        engine::UIHooks::contentSetDirectly = nullptr;
        AbstractLoader::ResetAll();
        engine::Bundle::UnloadAllBundles(true);
        engine::PackageLibrary::SetPackageFolder("");
        LoaderFixture::TearDown();
    }

    // A round first lets the worker threads run dry and then steps one frame, so results finished
    // in the background can be delivered on this thread. The condition is tested before each
    // round, so a finished request costs no frame. Running into the limit reports nothing here;
    // the assertions after the call have to show it.
    void SettleUntil(const std::function<bool()>& done, int limit = 200) {
        for (int i = 0; i < limit && !done(); ++i) {
            engine::ThreadPool::Shared().WaitIdle();
            Step();
        }
    }

    struct Report {
        int calls = 0;
        bool ok = false;
        engine::Object* obj = nullptr;
    };
    // The callback keeps a reference to r, so the Report must outlive the request. It counts calls
    // instead of setting a flag, which makes a second callback for one request visible.
    static ResCache::LoadDelegate Into(Report& r) {
        return [&r](bool ok, engine::Object* obj, const std::shared_ptr<AbstractLoader>&,
                    const std::string&) {
            ++r.calls;
            r.ok = ok;
            r.obj = obj;
        };
    }
    // A sprite without an atlas, or an atlas without its scene object, gives an empty name, so a
    // comparison fails instead of following a null pointer.
    static std::string AtlasName(const engine::UISprite* s) {
        const engine::UIAtlas* a = s->atlas();
        return a && a->sceneObject() ? a->sceneObject()->name() : "";
    }

    engine::UISprite* sprite_ = nullptr;
};

TEST_F(ResCacheBundleTest, TheLastOfTwoBackgroundSpriteRequestsWinsWhicheverEndsFirst) {
    // Icons is loaded already, so the later request ends inside its call and the earlier one
    // (still reading its bundle) ends after it.
    auto* other = engine::SceneObject::Create("Other")->AddComponent<engine::UISprite>();
    ResCache::SetUISprite(other, kIcons, "star");
    ASSERT_EQ(AtlasName(other), "Icons");

    Report first, second;
    // Common has to be read from its bundle while Icons is in memory, so the order of completion
    // is the reverse of the order of the calls. An implementation that applied whatever finished
    // last would show Common here.
    ResCache::SetUISpriteAsync(sprite_, kCommon, "frame", Into(first));
    ResCache::SetUISpriteAsync(sprite_, kIcons, "star", Into(second));
    SettleUntil([&] { return first.calls && second.calls; });
    ASSERT_EQ(first.calls, 1);
    ASSERT_EQ(second.calls, 1);
    EXPECT_TRUE(first.ok) << "a superseded request still reports what it loaded";
    EXPECT_NE(first.obj, nullptr);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(AtlasName(sprite_), "Icons");
    EXPECT_EQ(sprite_->spriteName(), "star");
    EXPECT_EQ(Count(kCommonKey), 0) << "the superseded reference was given back";
    EXPECT_EQ(Count(kIconsKey), 2) << "one per sprite showing it";
    // Ended requests, superseded ones included, must leave no owner waiting.
    EXPECT_EQ(AbstractLoader::PendingOwnerCount(), 0u);
}

TEST_F(ResCacheBundleTest, ADirectSpriteSetDuringARequestWins) {
    ResCache::SetUISprite(sprite_, kIcons, "star");
    Report r;
    ResCache::SetUISpriteAsync(sprite_, kCommon, "frame", Into(r));
    // The name is set on the widget itself, past ResCache, while Common is still loading. That
    // makes the request out of date: it still calls back once, but the sprite keeps Icons with
    // star2 and the Common reference is given back.
    sprite_->SetSpriteName("star2");
    SettleUntil([&] { return r.calls > 0; });
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(AtlasName(sprite_), "Icons") << "the request applied nothing";
    EXPECT_EQ(sprite_->spriteName(), "star2");
    EXPECT_EQ(Count(kCommonKey), 0);
}

TEST_F(ResCacheBundleTest, AWidgetHoldsOneReferencePerAtlasUntilItIsDestroyed) {
    ResCache::SetUISprite(sprite_, kCommon, "frame");
    ResCache::SetUISprite(sprite_, kCommon, "icon");
    EXPECT_EQ(Count(kCommonKey), 1) << "the same atlas twice: one reference";
    ResCache::SetUISprite(sprite_, kIcons, "star");
    EXPECT_EQ(Count(kCommonKey), 1) << "the one shown before stays held";
    EXPECT_EQ(Count(kIconsKey), 1);
    // Three sets, but two distinct atlases: Common was asked for twice and shares one loader
    // entry, and Icons adds the second.
    EXPECT_EQ(ReleaseOnDestroy::UILoaderCount(sprite_), 2u);
    engine::Object::Destroy(sprite_->sceneObject());
    Step();
    EXPECT_EQ(Count(kCommonKey), 0);
    EXPECT_EQ(Count(kIconsKey), 0);
    EXPECT_EQ(ReleaseOnDestroy::UIWidgetCount(), 0u);
}

TEST_F(ResCacheBundleTest, TheIndicatorGoesWhenTheRequestEndsFailedOrNot) {
    // Stands in for the loading prefab, so the indicator can be created without a bundle of its
    // own. It carries a UISprite because that is what FindLoadingSprite looks up.
    engine::SceneObject* root = engine::SceneObject::CreateStored("loading");
    root->AddComponent<engine::UISprite>();
    engine::Assets::RegisterBuiltin("DefaultRes/loading",
                                    engine::ObjectTemplate::Create("loading", root));
    for (const char* path : {kCommon, "UI/Atlas/Missing.prefab"}) {
        SCOPED_TRACE(path);
        Report r;
        ResCache::SetUISpriteAsync(sprite_, path, "frame", Into(r), true);
        // No frame has run yet, so the indicator must have been put up inside the call. Once the
        // callback has run it must be gone, for the missing path as well as for the one that
        // loads.
        EXPECT_NE(ResCache::FindLoadingSprite(sprite_), nullptr);
        SettleUntil([&] { return r.calls > 0; });
        ASSERT_EQ(r.calls, 1);
        EXPECT_EQ(ResCache::FindLoadingSprite(sprite_), nullptr);
    }
}

TEST_F(ResCacheBundleTest, ImmediateLoadsReturnTheirResultAndBindItToTheTarget) {
    engine::SceneObject* parent = engine::SceneObject::Create("Parent");
    parent->layer = 5;
    engine::SceneObject* item = ResCache::AddSceneObject(parent, "UI/Windows/Alert.prefab");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name(), "Alert");
    EXPECT_EQ(item->parent(), parent);
    EXPECT_EQ(item->layer, 5);
    const char* alertKey = "UI/Windows/Alert.prefab_Engine.ObjectTemplate";
    EXPECT_EQ(Count(alertKey), 1);

    // This instance has no parent, so nothing but its own destruction can give the second
    // reference back. The first one stays with item.
    engine::SceneObject* loose = ResCache::LoadInstanceSceneObject("UI/Windows/Alert.prefab");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(Count(alertKey), 2);
    engine::Object::Destroy(loose);
    Step();
    EXPECT_EQ(Count(alertKey), 1) << "the instance itself held its reference";

    // The window's atlas counts its texture too (dependency data): compare the difference.
    const char* texKey = "UI/Atlas/Common.png_Engine.Texture";
    // Count can be below zero for a key that nothing has loaded, so it is clamped to 0. With -1
    // taken as it is, the check after the load would expect 0 and find 1.
    const int texBefore = std::max(Count(texKey), 0);
    engine::Texture* tex = ResCache::LoadTexture(parent, "UI/Atlas/Common.png");
    EXPECT_NE(tex, nullptr);
    EXPECT_EQ(Count(texKey), texBefore + 1);
    EXPECT_EQ(ResCache::LoadTexture(parent, "UI/Atlas/Nope.png"), nullptr);
    // The parent takes its child item with it, which frees the last Alert reference, and the
    // texture that was bound to the parent drops back to its earlier count.
    engine::Object::Destroy(parent);
    Step();
    EXPECT_EQ(Count(alertKey), 0);
    EXPECT_EQ(std::max(Count(texKey), 0), texBefore);
    EXPECT_EQ(AbstractLoaded::FreeCount(typeid(ResCache::SceneObjectLoaded)), 1u)
        << "immediate handlers go back to their pool";
}

}  // namespace
}  // namespace qov::test
