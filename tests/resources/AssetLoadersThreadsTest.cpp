/*
 * Follows background loads to their different ends: success, being overtaken by an immediate load
 * of the same bundle, a failed dependency, or having all loaders dropped beneath them. Background
 * work advances only while the test steps the runtime, so what is asserted before the first settle
 * is the state right after Start. Handlers record their outcome in calls_, and the reference
 * counts are then compared to show that each reference taken was given back. Duplicated tells
 * whether a bundle file was opened a second time while still open.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/Material.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture2D.h"
#include "resources/AbstractDownloader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"
#include "resources/AssetsLoader.h"
#include "resources/ResCache.h"
#include "resources/SceneLoader.h"
#include "tests/resources/AssetLoadersFixture.h"

namespace qov {
namespace {

using Pool = AbstractLoader::Pool;
using Strings = std::vector<std::string>;

using namespace test::fixture_assets;

class AssetLoadersThreadsTest : public test::AssetLoadersFixture {};

TEST_F(AssetLoadersThreadsTest, ABackgroundLoadStartsEveryDependencyBeforeAwaitingAny) {
    auto l = AssetLoader::Loader(kMaterial, engine::Material::StaticType(), qov::LoaderMode::Async);
    // Added before Start, because an immediate loader may finish inside Start and a background one
    // should not get ahead of its handler either.
    l->AddLoaded(Handler("m"));
    l->Start();
    // A bundle loader still at work is found in the pool of its mode, not in the cache.
    auto bundle = AbstractLoader::GetTmpLoader<AssetBundleLoader>(kMaterialBundle, Pool::Async,
                                                                  engine::Bundle::StaticType());
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->Dependencies.size(), 3u);
    // Nothing has been settled yet. Had the routine waited for the shader bundle before starting
    // the next one, the atlas and the tables would not be loading here.
    for (const auto& d : bundle->Dependencies) {
        SCOPED_TRACE(d.Url);
        ASSERT_NE(d.Loader, nullptr);
        EXPECT_TRUE(d.Loader->IsLoading) << "started in the routine's first segment";
        EXPECT_FALSE(d.Loader->IsCompleted);
    }
    EXPECT_EQ(bundle->Dependencies.back().Url, kTables) << "the table bundle comes last";
    ASSERT_TRUE(SettleUntil([&] { return !calls_.empty(); }));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_TRUE(calls_[0].isSuccess);
    EXPECT_NE(dynamic_cast<engine::Material*>(calls_[0].result), nullptr);
    // The handler's release takes the material to zero, but it has not been collected, so the
    // texture it depends on keeps its count of one.
    EXPECT_EQ(Count(kMaterial + std::string("_Engine.Material")), 0) << "the handler released";
    EXPECT_EQ(Count(kTextureKey), 1) << "the material's table dependencies are counted";
    EXPECT_FALSE(Duplicated());
}

TEST_F(AssetLoadersThreadsTest, AnImmediateLoadTakesOverAPendingBackgroundOpen) {
    auto bg = AssetBundleLoader::Loader(kAtlas, qov::LoaderMode::Async);
    bg->Start();
    // Waits until the dependency is done and the file itself is being opened, the moment at which
    // a second open of the same file would collide.
    ASSERT_TRUE(SettleUntil([&] { return bg->HasPendingOpen(); }));
    auto now = AssetBundleLoader::Loader(kAtlas, qov::LoaderMode::Sync);
    ASSERT_NE(now, bg);
    now->Start();
    ASSERT_TRUE(now->IsTrulySuccess());
    // The immediate load is already complete; these steps let the background routine notice that
    // and finish as abandoned.
    SettleStep(3);
    EXPECT_TRUE(bg->IsCompleted);
    EXPECT_TRUE(bg->IsAbandon);
    EXPECT_EQ(bg->bundle(), now->bundle()) << "one bundle, opened once";
    EXPECT_FALSE(Duplicated());
    EXPECT_EQ(engine::Bundle::GetAllLoadedBundles().size(), 3u) << "manifest, atlas, tables";
    // Both loaders count on the same bundle key, one reference each, even though only one of them
    // opened the file.
    EXPECT_EQ(BundleCount(kAtlas), 2);
    bg->Release();
    now->Release();
    // Two releases bring the count from two to zero. The bundle stays open until it is collected,
    // and the abandoned loader must not close it on its own release.
    EXPECT_TRUE(now->IsUnused());
    EXPECT_NE(now->bundle(), nullptr) << "the abandoned one unloaded nothing";
}

TEST_F(AssetLoadersThreadsTest, ABackgroundLoadFindsItsBundleOpenedMeanwhileAndOpensNothing) {
    auto bg = AssetBundleLoader::Loader(kAtlas, qov::LoaderMode::Async);
    bg->Start();  // waits for its table dependency
    // No step runs between the two starts, so the background loader has not reached its own open.
    // It later finds the bundle in place, unlike the test above, where its open was already
    // pending.
    auto now = AssetBundleLoader::Loader(kAtlas, qov::LoaderMode::Sync);
    now->Start();
    ASSERT_TRUE(now->IsTrulySuccess());
    SettleStep(5);
    ASSERT_TRUE(bg->IsCompleted);
    EXPECT_TRUE(bg->IsAbandon);
    EXPECT_FALSE(bg->HasPendingOpen());
    EXPECT_EQ(bg->bundle(), now->bundle());
    EXPECT_FALSE(Duplicated());
    // Opening a file that is open is what the engine refuses: the loaders never ask.
    ClearLogs();
    // Bypasses the loaders on purpose. It proves that Duplicated does report a second open, so the
    // false results elsewhere mean something.
    EXPECT_EQ(engine::Bundle::LoadFromFile(DataRes() + kAtlas), nullptr);
    EXPECT_TRUE(Duplicated());
}

TEST_F(AssetLoadersThreadsTest, AFailedDependencyFailsTheBundleAndEveryReferenceGoesBack) {
    RemoveData(kAtlas);  // neither local nor listed
    struct Case {
        const char* name;
        qov::LoaderMode mode;
    };
    for (const Case& c :
         {Case{"background", qov::LoaderMode::Async}, Case{"immediate", qov::LoaderMode::Sync}}) {
        SCOPED_TRACE(c.name);
        // Emptied for each mode, so that exactly one call means one completion for this load and
        // not one left from the round before.
        calls_.clear();
        auto l = AssetLoader::Loader(kMaterial, engine::Material::StaticType(), c.mode);
        l->AddLoaded(Handler("m"));
        l->Start();
        // The immediate load may have called its handler already, in which case this returns
        // without waiting.
        SettleUntil([&] { return !calls_.empty(); });
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_FALSE(calls_[0].isSuccess);
        EXPECT_TRUE(l->IsError);
        EXPECT_EQ(Count(kMaterial + std::string("_Engine.Material")), 0);
        EXPECT_EQ(BundleCount(kMaterialBundle), 0);
        EXPECT_EQ(BundleCount(kAtlas), 0) << "the failed dependency's reference too";
        EXPECT_EQ(BundleCount("shaders/common.bytes"), 0);
        // The shader bundle opened properly and stays cached without references, ready for reuse.
        // The failed atlas must not stay in the cache, or later requests would be served a bundle
        // that never opened.
        EXPECT_TRUE(Cached("shaders/common.bytes")->IsUnused());
        EXPECT_EQ(Cached(kAtlas), nullptr);
    }
    // The facade's immediate load gives its reference back when it fails.
    EXPECT_EQ(AssetLoader::LoadAsset(kMaterial, engine::Material::StaticType()), nullptr);
    EXPECT_EQ(Count(kMaterial + std::string("_Engine.Material")), 0);
}

TEST_F(AssetLoadersThreadsTest, AssetGroupsKeepObjectsOfExactlyTheirType) {
    struct Case {
        const char* name;
        const char* path;
        const engine::TypeInfo& type;
        bool singleFile;
        Strings names;  // empty: the group fails
    };
    // The single-file case returns the sprites inside one texture file, while the others search
    // the whole bundle, so asking for Sky also returns Wide. Texture accepts Texture2D objects as
    // its one exception to exact matching. Asset has only derived objects here, so that group ends
    // up empty and fails.
    for (const Case& c : std::vector<Case>{
             {"sub-assets of one file",
              kTexture,
              engine::Sprite::StaticType(),
              true,
              {"btn_ok", "btn_cancel"}},
             {"every texture of the bundle",
              "UI/Photos/Sky.jpg",
              engine::Texture2D::StaticType(),
              false,
              {"Sky", "Wide"}},
             {"texture kinds count as one",
              "UI/Photos/Sky.jpg",
              engine::Texture::StaticType(),
              false,
              {"Sky", "Wide"}},
             {"only derived kinds", "UI/Photos/Sky.jpg", engine::Asset::StaticType(), false, {}},
             {"a missing bundle", "Nowhere/x.png", engine::Sprite::StaticType(), false, {}},
         }) {
        for (qov::LoaderMode mode : {qov::LoaderMode::Sync, qov::LoaderMode::Async}) {
            SCOPED_TRACE(std::string(c.name) + (mode == qov::LoaderMode::Sync ? " now" : " later"));
            // Each mode has to do the load itself and not be served by the group the previous
            // round cached. The manifest goes with the other loaders and is needed to resolve
            // bundles.
            AbstractLoader::ReleaseAll();
            AssetBundleLoader::ReloadManifest();
            auto l = AssetsLoader::Loader(c.path, c.type, mode);
            // Has to be set before Start, which in immediate mode runs the whole load.
            l->IsSingleFile = c.singleFile;
            l->Start();
            SettleUntil([&] { return l->IsCompleted; });
            ASSERT_TRUE(l->IsCompleted);
            Strings names;
            for (engine::Object* o : l->GetResultObjects<engine::Object>()) {
                // A null entry is recorded by name, so it shows up as a mismatch and does not
                // crash the test.
                names.push_back(o ? o->name() : "null");
            }
            EXPECT_EQ(l->IsSuccess(), !c.names.empty());
            EXPECT_EQ(names, c.names);
        }
    }
}

TEST_F(AssetLoadersThreadsTest, SceneLoadsGiveAPlaceholderAndHoldTheBundle) {
    for (qov::LoaderMode mode : {qov::LoaderMode::Sync, qov::LoaderMode::Async}) {
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::ReloadManifest();
        auto l = SceneLoader::Loader("Scenes/Town.scene", mode);
        l->Start();
        SettleUntil([&] { return l->IsCompleted; });
        ASSERT_TRUE(l->IsSuccess());
        engine::Object* placeholder = l->ResultObject.Get();
        ASSERT_NE(placeholder, nullptr);
        // The scene's result is only a placeholder object, so this reference is what keeps the
        // bundle with the real scene open.
        EXPECT_EQ(BundleCount("scenes/town.scene.bytes"), 1);
        ASSERT_NE(Cached("scenes/town.scene.bytes")->bundle(), nullptr);
        EXPECT_TRUE(Cached("scenes/town.scene.bytes")->bundle()->Contains("town"));
        l->Release(true);
        // The placeholder is only marked for destruction at this point, while the reference on the
        // bundle is already back.
        EXPECT_TRUE(placeholder->IsDestroyPending());
        EXPECT_EQ(BundleCount("scenes/town.scene.bytes"), 0);
    }
}

TEST_F(AssetLoadersThreadsTest, TheGateStopsDownloadsOnly) {
    ResCache::SetDownloadSwitchTest(true);
    ResCache::SetDownloadEnabled(false);
    EXPECT_FALSE(ResCache::IsDownloadEnabled());
    auto local = AssetBundleLoader::Loader(kAtlas, qov::LoaderMode::Async);
    local->Start();
    RemoveData("ui/photos.bytes");
    // Deleted locally but listed with a version, the bundle could now come only from a download,
    // which is the step the closed gate must stop.
    versions_["ui/photos.bytes"] = {"android/ui/photos.bytes", "0123", 10};
    auto remote = AssetBundleLoader::Loader("ui/photos.bytes", qov::LoaderMode::Async);
    remote->Start();
    SettleStep(10);
    EXPECT_TRUE(local->IsTrulySuccess()) << "a local bundle loads with the gate closed";
    EXPECT_TRUE(remote->IsError);
    EXPECT_EQ(AbstractDownloader::PoolSize(), 0u) << "no download was started";
}

TEST_F(AssetLoadersThreadsTest, TheSoftRestartClosesEverythingAndTheNextRunStartsAfresh) {
    auto l = AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType());
    engine::Object* tex = l->ResultObject.Get();
    // Left in mid-load, so the reset meets both a finished asset and a routine that still has work
    // to do.
    auto bg =
        AssetLoader::Loader(kMaterial, engine::Material::StaticType(), qov::LoaderMode::Async);
    bg->Start();
    ResModule::Reset();
    EXPECT_TRUE(tex->IsDestroyed());
    EXPECT_TRUE(engine::Bundle::GetAllLoadedBundles().empty()) << "manifest included";
    EXPECT_EQ(Ledger().RecordCount(), 0u);
    // Both loaders outlive the reset that cleared their records. Clearing the logs here isolates
    // the two late releases, which must not produce a reference count message.
    ClearLogs();
    l->Release();
    bg->Release();
    SettleStep(5);
    EXPECT_FALSE(bg->IsCompleted) << "its routine was stopped";
    EXPECT_TRUE(LogsContaining("RefCount").empty());

    ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    auto again = AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType());
    ASSERT_NE(again, nullptr);
    // One reference, from this request alone: nothing counted before the reset is carried over.
    EXPECT_EQ(Count(kTextureKey), 1);
    EXPECT_FALSE(Duplicated());
}

TEST_F(AssetLoadersThreadsTest, RoutinesOfRetiredLoadersEndWithoutTouchingTheNewWorld) {
    auto bg =
        AssetLoader::Loader(kMaterial, engine::Material::StaticType(), qov::LoaderMode::Async);
    bg->Start();
    AbstractLoader::ReleaseAll();  // the routines are left running
    // Unlike the full reset, ReleaseAll does not stop routines, so they resume here and find their
    // loaders retired. They have to end without completing the load, adding a loader to a pool or
    // creating a ledger record.
    SettleStep(10);
    EXPECT_FALSE(bg->IsCompleted);
    for (Pool p : {Pool::Cache, Pool::Sync, Pool::Async}) {
        EXPECT_EQ(AbstractLoader::LoaderCount(p), 0u);
    }
    EXPECT_EQ(Ledger().RecordCount(), 0u);
    // Zero shows that the routines really ended and are not still waiting for something that will
    // never complete.
    EXPECT_EQ(runtime().routineCount(), 0u);
}

}  // namespace
}  // namespace qov
