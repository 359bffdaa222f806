/*
 * Loads assets and bundles from the content fixture and checks the results, the reference counts
 * and the eviction order, mostly with immediate loads whose outcome can be read as soon as the
 * call returns. An asset's loader holds a reference on its bundle, and a content bundle holds one
 * on the table bundle, which lists the keys an asset depends on and its memory size. Loaders,
 * manifest and collection settings are static state shared by all of these classes, so a test that
 * needs a clean start drops the loaders and reloads the manifest before it asks for anything. The
 * second fixture writes its own small bundles.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Md5.h"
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
#include "tools/bundler/BundleWriter.h"
#include "tools/bundler/DependencyTable.h"

namespace qov {
namespace {

using Pool = AbstractLoader::Pool;
using Strings = std::vector<std::string>;

using namespace test::fixture_assets;

class AssetLoadersTest : public test::AssetLoadersFixture {};

TEST_F(AssetLoadersTest, DependencyListsFromTheManifest) {
    struct Case {
        const char* bundle;
        Strings direct;
    };
    // Whole vectors are compared, so order counts: a bundle's other dependencies come first and
    // its table bundle last. The _web bundle gets the _web table, a table bundle gets none and so
    // never depends on itself, and the Loading folder gets none in either spelling.
    for (const Case& c : std::vector<Case>{
             {kMaterialBundle, {"shaders/common.bytes", kAtlas, kTables}},
             {kAtlas, {kTables}},
             {"events_web.bytes", {"asset_dependencies_web.bytes"}},
             {kTables, {}},
             {"asset_dependencies_web.bytes", {}},
             {"Loading/splash.bytes", {}},
             {"LOADING/splash.bytes", {}},
         }) {
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(AssetBundleLoader::GetABDependencies(c.bundle), c.direct);
    }
    // With false the argument is an asset path, which is mapped to its lower-case bundle name;
    // with true it already is a bundle name. The bundle itself leads the list, and the tables
    // appear once although the atlas depends on them too.
    EXPECT_EQ(ResModule::GetAllABUrl(kMaterial, false),
              (Strings{kMaterialBundle, "shaders/common.bytes", kAtlas, kTables}));
    EXPECT_EQ(ResModule::GetAllABUrl(kAtlas, true), (Strings{kAtlas, kTables}));
    EXPECT_TRUE(ResModule::GetAllABUrl("", false).empty());
    // Slashes become underscores and only the final .bytes is dropped, so click.wav keeps its
    // inner extension. A name with neither comes back unchanged.
    EXPECT_EQ(AssetBundleLoader::TableNameOf("ui/icons.bytes"), "ui_icons");
    EXPECT_EQ(AssetBundleLoader::TableNameOf("audio/click.wav.bytes"), "audio_click.wav");
    EXPECT_EQ(AssetBundleLoader::TableNameOf("noext"), "noext");
}

TEST_F(AssetLoadersTest, WithoutAManifestABundleHasNoDependencies) {
    ResModule::Reset();  // every loader goes, the manifest's too
    ASSERT_EQ(AssetBundleLoader::Manifest(), nullptr);
    // Cleared so that the count below covers the lookup alone and not what the reset logged.
    ClearLogs();
    EXPECT_TRUE(AssetBundleLoader::GetABDependencies(kMaterialBundle).empty());
    EXPECT_EQ(LogsContaining("no manifest loaded: " + std::string(kMaterialBundle)).size(), 1u);
    auto l = AssetBundleLoader::Loader(kAtlas, qov::LoaderMode::Sync);
    EXPECT_TRUE(l->Dependencies.empty());
    l->Start();
    EXPECT_TRUE(l->IsSuccess()) << "a local bundle still opens";
}

TEST_F(AssetLoadersTest, AnImmediateAssetLoadOpensItsBundleAndReadsItsTable) {
    // The load has finished when this returns, so the counts below need no frame in between. One
    // request leaves one reference on each level: texture, atlas bundle, table bundle.
    auto l = AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType());
    ASSERT_NE(l, nullptr);
    auto* tex = dynamic_cast<engine::Texture2D*>(l->ResultObject.Get());
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 32);
    EXPECT_EQ(l->UrlPlusType, kTextureKey);
    EXPECT_EQ(Count(kTextureKey), 1);
    EXPECT_EQ(BundleCount(kAtlas), 1) << "the asset's reference on its bundle";
    EXPECT_EQ(BundleCount(kTables), 1) << "the bundle's reference on the table bundle";
    ASSERT_TRUE(l->Dependency.has_value());
    EXPECT_TRUE(l->Dependency->IsSuccess);
    // The table was read when the bundle opened and folded in for this key.
    ASSERT_NE(ResRunTimeInfoMgr::GetAssetDependencies(kTextureKey), nullptr);
    // Copied before the frame runs, because the ledger first carries the size given by the table
    // and replaces it with the measured size in the next step.
    const int64_t tableMemory = ResRunTimeInfoMgr::GetAssetDependencies(kTextureKey)->memorySize;
    EXPECT_EQ(Ledger().Find(kTextureKey)->memory, tableMemory);
    // The name is in the form TableNameOf gives: ui/atlas.bytes becomes ui_atlas.
    EXPECT_TRUE(ResRunTimeInfoMgr::TryMarkAssetBundleDependenciesLoaded("ui_atlas"));
    Step();
    EXPECT_EQ(Ledger().Find(kTextureKey)->memory, tex->memorySize()) << "then measured";
}

TEST_F(AssetLoadersTest, AMaterialCountsTheKeysItDependsOnOnceItsBundleOpens) {
    auto l = AssetLoader::LoadAsset(kMaterial, engine::Material::StaticType());
    ASSERT_NE(l, nullptr);
    auto* m = dynamic_cast<engine::Material*>(l->ResultObject.Get());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->shader(), nullptr) << "its dependency bundles are open";
    // The test never asks for the shader or the texture. Their counts come from the material's
    // table entry, one for each key.
    EXPECT_EQ(Count("Shaders/Common/Sprite.shader_Engine.Shader"), 1);
    EXPECT_EQ(Count(kTextureKey), 1);
    for (const char* b : {"shaders/common.bytes", kAtlas}) {
        EXPECT_EQ(BundleCount(b), 1) << b;
    }
    // One reference each from the material, shader and atlas bundles makes three.
    EXPECT_EQ(BundleCount(kTables), 3) << "each content bundle holds the table bundle";

    // The texture's own request adds to the count its material holds.
    auto tex = AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType());
    // One reference from the material's table entry and one from this request make two, so the
    // release below leaves one and the texture must not become collectable.
    EXPECT_EQ(Count(kTextureKey), 2);
    tex->Release();
    EXPECT_FALSE(tex->IsUnused()) << "still held through the material";
}

TEST_F(AssetLoadersTest, OneCollectionPassEvictsAnAssetAndThenItsBundle) {
    // Both strategies have to give the same result for this chain of asset, bundle and table
    // bundle.
    for (const char* strategy : {"A", "C"}) {
        SCOPED_TRACE(strategy);
        // The load at the end of the first round is never released, so its references would keep
        // the atlas alive in the second. ReleaseAll drops the manifest's loader as well, hence the
        // reload before the next request.
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::ReloadManifest();
        AbstractLoader::GCStrategy = strategy;
        AbstractLoader::LoaderDisposeThreshold = 0;
        AbstractLoader::ABLoaderDisposeThreshold = 0;
        auto l = AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType());
        ASSERT_NE(l, nullptr);
        // Kept from before the collection, so that the same object can be asked afterwards whether
        // it was destroyed.
        engine::Object* tex = l->ResultObject.Get();
        l->Release();
        EXPECT_EQ(AbstractLoader::UnusedABLoaderCount(), 0u) << "the asset still holds it";
        // Disposing of the asset gives back its reference on the bundle, and only then does the
        // bundle become unused. The pass therefore has to deal with assets before bundles to take
        // both.
        EXPECT_TRUE(AbstractLoader::ForceGCCollect());
        EXPECT_TRUE(l->IsDisposed);
        EXPECT_TRUE(tex->IsDestroyed()) << "textures are unloaded at once";
        EXPECT_EQ(Cached(kAtlas), nullptr) << "its bundle went in the same pass";
        EXPECT_EQ(engine::Bundle::Find(kAtlas), nullptr);
        EXPECT_EQ(Ledger().Find(kTextureKey), nullptr);
        EXPECT_TRUE(Cached(kTables)->IsUnused()) << "one level per pass: the next takes it";
        // Loaded again, the table is not read a second time.
        auto again = AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType());
        ASSERT_NE(again, nullptr);
        // A count of one is the new request's own reference; two would mean that the evicted load
        // had left one behind.
        EXPECT_EQ(Count(kTextureKey), 1);
    }
}

TEST_F(AssetLoadersTest, TheManifestIsKeptAcrossReloadsAndFailsWithoutItsBundle) {
    engine::BundleManifest* m = AssetBundleLoader::Manifest();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(AssetBundleLoader::ReloadManifest());
    EXPECT_EQ(AssetBundleLoader::Manifest(), m) << "the cached loader serves the reload";
    // Without the reset the cached loader would serve the reload again, and the missing file would
    // go unnoticed.
    ResModule::Reset();
    RemoveData("Android");
    ClearLogs();
    EXPECT_FALSE(AssetBundleLoader::ReloadManifest());
    EXPECT_EQ(LogsContaining("res info is null.").size(), 1u);
    EXPECT_EQ(LogsContaining("Load Manifest Failed").size(), 1u);
}

TEST_F(AssetLoadersTest, BundlesInThePackageLoadLikeDownloadedOnes) {
    // The loaders go first, so nothing opened from the data folder can serve the requests below.
    // With that folder deleted, the manifest and the content can come only from the package copy.
    ResModule::Reset();
    std::filesystem::remove_all(DataRes());
    CopyContent(AppRes());
    ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    auto l = AssetLoader::LoadAsset(kMaterial, engine::Material::StaticType());
    ASSERT_NE(l, nullptr);
    // A shader on the material shows that the dependency bundles were found in the package too,
    // not just the material's own.
    EXPECT_NE(dynamic_cast<engine::Material*>(l->ResultObject.Get())->shader(), nullptr);
}

// Bundles written here rather than by the build: a damaged table and a manifest that does
// not list the table bundle.
class HandMadeBundlesTest : public test::BundleFixture {
protected:
    // Runs after the base setup and empties the data folder, so a test sees just the bundles it
    // writes. The loaders are dropped before the files they opened are deleted.
    void SetUp() override {
        BundleFixture::SetUp();
        ResModule::Reset();
        std::filesystem::remove_all(DataRes());
        std::filesystem::create_directories(DataRes());
    }
    // Puts a bundle into the data folder under the given name, replacing a file already there. The
    // name may contain folders, which are created first because opening the stream would not
    // create them.
    void Write(const std::string& name, const std::vector<bundler::WriterEntry>& entries) {
        const std::vector<uint8_t> bytes = bundler::BundleWriter::Write(name, {}, entries, false);
        const std::string path = DataRes() + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The bytes are stored as they are, so the same helper makes plain texts and dependency
    // tables. Path, name and full name are all set to the one given name.
    static bundler::WriterEntry Text(const std::string& name, const std::vector<uint8_t>& raw) {
        bundler::WriterEntry e;
        e.path = e.name = e.fullName = name;
        e.type = engine::TextAsset::StaticType().fullName();
        e.raw = raw;
        return e;
    }
    // Writes and loads a manifest whose entries have no dependencies of their own, so a dependency
    // a test sees can only be the table bundle. Names go into the JSON unescaped and must not
    // contain quotes or backslashes. A failed assertion here leaves this helper but does not stop
    // the calling test.
    void Manifest(const Strings& bundles) {
        std::string json = "{\"bundles\": [";
        for (size_t i = 0; i < bundles.size(); ++i) {
            json += std::string(i ? "," : "") + "{\"name\": \"" + bundles[i] +
                    "\", \"hash\": \"0123456789abcdef0123456789abcdef\", \"deps\": []}";
        }
        json += "]}";
        bundler::WriterEntry m;
        m.path = m.name = m.fullName = std::string(engine::BundleManifest::kAssetName);
        m.type = engine::BundleManifest::StaticType().fullName();
        m.raw.assign(json.begin(), json.end());
        Write("Android", {m});
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    }
};

TEST_F(HandMadeBundlesTest, ADamagedTableIsReportedOnceAndNeverReadAgain) {
    Write("bad/one.txt.bytes", {Text("one", {'h', 'i'})});
    Write("good/two.txt.bytes", {Text("two", {'y', 'o'})});
    // The first table is cut short, while the second is well formed and gives its key a memory
    // size of 77. Both sit in one bundle, so the test also shows that a damaged table does not
    // spoil its neighbour.
    Write(kTables, {Text("bad_one.txt", {2, 0, 0, 0, 5}),
                    Text("good_two.txt", bundler::DependencyTable::Write(
                                             {{"Good/Two.txt_Engine.TextAsset", 77, {}}}))});
    Manifest({"bad/one.txt.bytes", "good/two.txt.bytes", kTables});
    const std::string md5 = engine::Md5::FileHex(DataRes() + kTables);
    // The log counts after the loop cover both rounds. The second round loads the same asset after
    // it was evicted, so a count of one proves that the damaged table was not tried again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto l = AssetLoader::LoadAsset("Bad/One.txt", engine::TextAsset::StaticType());
        ASSERT_NE(l, nullptr) << "the asset loads without its table";
        l->Release();
        AbstractLoader::GCStrategy = "C";
        // The first pass takes the asset and its bundle, which frees the table bundle for the
        // second. Just the manifest's loader is left.
        AbstractLoader::ForceGCCollect();
        AbstractLoader::ForceGCCollect();
        EXPECT_EQ(AbstractLoader::LoaderCount(Pool::Cache), 1u) << "the manifest's";
        EXPECT_NE(AssetBundleLoader::Manifest(), nullptr)
            << "held by its loader through the unloading of unused assets";
    }
    EXPECT_EQ(LogsContaining("ResRunTimeInfoMgr: ReadAssetResDependencyFileData 解析失败: ").size(),
              1u);
    EXPECT_EQ(LogsContaining("ParseDependencyInfo LoadAsset failed, url=asset_dependencies.bytes, "
                             "fileExists=True, md5=" +
                             md5 + ", error=truncated")
                  .size(),
              1u);
    // The retry opens the downloaded file afresh, which the open table bundle refuses.
    EXPECT_EQ(LogsContaining("ParseDependencyFromFreshBundle LoadFromFile null, "
                             "url=asset_dependencies.bytes, filePath=" +
                             DataRes() + kTables)
                  .size(),
              1u);

    auto good = AssetLoader::LoadAsset("Good/Two.txt", engine::TextAsset::StaticType());
    ASSERT_NE(good, nullptr);
    // The size is read before a frame has passed, so it is still the table's value and not a
    // measured one.
    EXPECT_EQ(Ledger().Find("Good/Two.txt_Engine.TextAsset")->memory, 77);
}

TEST_F(HandMadeBundlesTest, ATableBundleTheManifestDoesNotListIsNoDependency) {
    Write("bad/one.txt.bytes", {Text("one", {'h', 'i'})});
    // Neither the plain nor the _web table bundle is listed. Both lookups must come back empty
    // instead of naming a bundle the manifest does not know, which the load would then fail to
    // open.
    Manifest({"bad/one.txt.bytes", "events_web.bytes"});
    EXPECT_TRUE(AssetBundleLoader::GetABDependencies("bad/one.txt.bytes").empty());
    EXPECT_TRUE(AssetBundleLoader::GetABDependencies("events_web.bytes").empty());
    auto l = AssetLoader::LoadAsset("Bad/One.txt", engine::TextAsset::StaticType());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(dynamic_cast<engine::TextAsset*>(l->ResultObject.Get())->text(), "hi");
}

}  // namespace
}  // namespace qov
