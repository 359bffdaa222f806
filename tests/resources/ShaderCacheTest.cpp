/*
 * Checks how shaders are found by name in bundles that are built for each test from small JSON
 * sources. A test fills the static ShaderCache through LoadShaders or Initialize and then asks
 * LoadShader for a name. Two stores are told apart by their counts: an index of names and paths
 * taken from a bundle's index object, and the shaders already held. Both outlive a test unless
 * cleared, as does QOVConf::ShaderDirs, so the fixtures reset them. The last test takes the same
 * calls through Lua.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/QOVConf.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/Shader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ShaderCache.h"
#include "tests/resources/SourceBundleFixture.h"
#include "tests/support/LuaHostFixture.h"

namespace qov {
namespace {

// ShaderSource("Plain/One") gives {"name": "Plain/One", "renderQueue": 2000}. The name goes in
// unescaped, so a quote or backslash in it would break the JSON.
std::string ShaderSource(const std::string& name, int queue = 2000) {
    return R"({"name": ")" + name + R"(", "renderQueue": )" + std::to_string(queue) + "}";
}

// A shader bundle's index object: names and paths at the same positions.
std::string MapSource(const std::vector<std::string>& names,
                      const std::vector<std::string>& paths) {
    // Makes a JSON array of strings: two items a and b become ["a", "b"], and an empty vector
    // becomes []. The separator is written before each item but the first.
    auto list = [](const std::vector<std::string>& items) {
        std::string out = "[";
        for (size_t i = 0; i < items.size(); ++i) {
            out += (i ? ", \"" : "\"") + items[i] + "\"";
        }
        return out + "]";
    };
    return R"({"name": "Map", "components": [{"type": "ShaderMap", "fields": {"shaderNames": )" +
           list(names) + R"(, "shaderPaths": )" + list(paths) + "}}]}";
}

// Index paths are the source path behind the builder's asset prefix, all in lower case:
// Shaders/Common/Alpha.shader is listed as assets/hotres/shaders/common/alpha.shader.
constexpr const char* kAlphaPath = "assets/hotres/shaders/common/alpha.shader";
constexpr const char* kDefaultPath = "assets/hotres/shaders/common/default.shader";

// Four shader bundles: "common" with an index object (one name of it pointing at nothing),
// "beauty" and "plain" without one, and "nomap" whose index object lacks the component.
class ShaderCacheTest : public test::SourceBundleFixture {
protected:
    void SetUp() override {
        SourceBundleFixture::SetUp();
        ShaderCache::Clear();
        // The queue of 2450 differs from the helper's default of 2000, so a test can tell that
        // this very source was loaded.
        Source("Shaders/Common/Alpha.shader",
               ShaderSource("Custom/Sprites Alpha Test Shader", 2450));
        Source("Shaders/Common/Default.shader", ShaderSource("Custom/Sprites Default Shader"));
        // Three names, two paths: the third name has no path.
        Source("Shaders/Common/Map.prefab",
               MapSource({"Custom/Sprites Alpha Test Shader", "Custom/Sprites Default Shader",
                          "Custom/Unpaired"},
                         {kAlphaPath, kDefaultPath}));
        Source("Shaders/Beauty/Skin.shader", ShaderSource("Beauty/Skin"));
        Source("Shaders/Plain/One.shader", ShaderSource("Plain/One"));
        Source("Shaders/Plain/Two.shader", ShaderSource("Plain/Two"));
        Source("Shaders/Plain/readme.txt", "not a shader");
        Source("Shaders/NoMap/Three.shader", ShaderSource("NoMap/Three"));
        Source("Shaders/NoMap/Map.prefab", R"({"name": "Map"})");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on bundles
        // that failed to build.
        ASSERT_TRUE(BuildBundles(R"([
            {"name": "shaders/common", "paths": ["Shaders/Common/*"]},
            {"name": "shaders/beauty", "paths": ["Shaders/Beauty/*"]},
            {"name": "shaders/plain", "paths": ["Shaders/Plain/*"]},
            {"name": "shaders/nomap", "paths": ["Shaders/NoMap/*"]}])"));
    }
    void TearDown() override {
        ShaderCache::Clear();
        // Puts the setting back to unset, which is not the same as the empty list one of the tests
        // assigns.
        QOVConf::ShaderDirs.reset();
        SourceBundleFixture::TearDown();
    }

    static bool IsOpen(const std::string& bundleFile) {
        for (engine::Bundle* b : engine::Bundle::GetAllLoadedBundles()) {
            // Accepts the engine's bundle name with or without the .bytes ending, as callers pass
            // the full file name.
            if (b->bundleName() == bundleFile || b->bundleName() + ".bytes" == bundleFile) {
                return true;
            }
        }
        return false;
    }
    // The ledger count of a shader bundle's loader (the probe's own reference taken off).
    static int BundleRefs(const std::string& lowerName) {
        // The name is used as given, so it has to be in lower case already: "common" asks for
        // shaders/common.bytes.
        auto probe = AssetBundleLoader::Loader("shaders/" + lowerName + ".bytes", LoaderMode::Sync);
        const int count = probe->RefCount() - 1;
        probe->Release(false);
        return count;
    }
};

// The list uses the folder's spelling, "Common", while the bundle opened is shaders/common.bytes.
// "Beauty" is passed over although it is listed and its bundle exists.
TEST_F(ShaderCacheTest, InitializeIndexesTheListedBundlesButBeauty) {
    QOVConf::ShaderDirs = std::vector<std::string>{"Beauty", "Common"};
    ShaderCache::Initialize();

    EXPECT_TRUE(IsOpen("shaders/common.bytes"));
    EXPECT_FALSE(IsOpen("shaders/beauty.bytes"));
    EXPECT_EQ(ShaderCache::LoadShader("Beauty/Skin"), nullptr);
    // Indexed, not loaded: the index object names the shaders, nothing is cached yet.
    EXPECT_EQ(ShaderCache::CachedCount(), 0u);
    engine::Shader* alpha = ShaderCache::LoadShader("Custom/Sprites Alpha Test Shader");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->renderQueue, 2450);
    // The second request returns the same object and leaves the cached count at 1.
    EXPECT_EQ(ShaderCache::LoadShader("Custom/Sprites Alpha Test Shader"), alpha);
    EXPECT_EQ(ShaderCache::CachedCount(), 1u);
}

// "beauty" leads to the same bundle file as "Beauty" but isn't the name that gets skipped, so the
// bundle opens. It has no index object, hence its shader is loaded straight away.
TEST_F(ShaderCacheTest, TheSkippedNameIsExactAndCaseSensitive) {
    QOVConf::ShaderDirs = std::vector<std::string>{"beauty"};
    ShaderCache::Initialize();
    EXPECT_TRUE(IsOpen("shaders/beauty.bytes"));
    EXPECT_NE(ShaderCache::LoadShader("Beauty/Skin"), nullptr);
}

// Without an index object there are no names to look up later, so One and Two go directly into the
// cache and the index stays empty.
TEST_F(ShaderCacheTest, ABundleWithoutIndexHasEveryShaderLoadedAtOnce) {
    ShaderCache::LoadShaders("Plain");
    EXPECT_EQ(ShaderCache::CachedCount(), 2u);  // the text asset is no shader
    EXPECT_EQ(ShaderCache::IndexedCount(), 0u);
    ASSERT_NE(ShaderCache::LoadShader("Plain/Two"), nullptr);
    EXPECT_EQ(ShaderCache::LoadShader("Plain/Two")->shaderName(), "Plain/Two");
}

// The presence of the index object decides the path taken. Since Map exists here, the
// load-everything fallback isn't used, and lacking the component it gives no names either.
TEST_F(ShaderCacheTest, AnIndexObjectWithoutTheComponentIndexesAndLoadsNothing) {
    ShaderCache::LoadShaders("NoMap");
    EXPECT_EQ(ShaderCache::CachedCount(), 0u);
    EXPECT_EQ(ShaderCache::IndexedCount(), 0u);
    EXPECT_EQ(ShaderCache::LoadShader("NoMap/Three"), nullptr);
}

// Names and paths pair by position: positions 0 and 1 have both, and the third name has no path,
// so it is dropped rather than indexed with an empty one.
TEST_F(ShaderCacheTest, UnequalIndexListsPairOnlyWhatPairs) {
    ShaderCache::LoadShaders("Common");
    EXPECT_EQ(ShaderCache::IndexedCount(), 2u);
    EXPECT_EQ(ShaderCache::LoadShader("Custom/Unpaired"), nullptr);
    EXPECT_NE(ShaderCache::LoadShader("Custom/Sprites Default Shader"), nullptr);
}

TEST_F(ShaderCacheTest, ANameTheEngineKnowsNeverOpensAShaderBundle) {
    ShaderCache::LoadShaders("Common");
    // Shares its name with an indexed shader, so a result equal to `live` proves that live engine
    // objects are asked before the index. The found object is cached like a loaded one.
    auto* live = engine::NewObject<engine::Shader>();
    live->SetShaderName("Custom/Sprites Default Shader");
    const int before = BundleRefs("common");

    EXPECT_EQ(ShaderCache::LoadShader("Custom/Sprites Default Shader"), live);
    EXPECT_EQ(BundleRefs("common"), before);
    EXPECT_EQ(ShaderCache::CachedCount(), 1u);
}

TEST_F(ShaderCacheTest, AShaderThatFailedIsNotTriedAgainUntilTheCacheIsCleared) {
    // The index names a path that no source in this bundle provides, so the name is indexed but
    // loading it has to fail.
    Source("Shaders/Lost/Map.prefab",
           MapSource({"Lost/Ghost"}, {"assets/hotres/shaders/lost/none.shader"}));
    ASSERT_TRUE(BuildBundles(R"([{"name": "shaders/lost", "paths": ["Shaders/Lost/*"]}])"));
    ShaderCache::LoadShaders("Lost");
    ASSERT_EQ(ShaderCache::IndexedCount(), 1u);
    const int before = BundleRefs("lost");

    EXPECT_EQ(ShaderCache::LoadShader("Lost/Ghost"), nullptr);
    EXPECT_TRUE(ShaderCache::IsKnownMissing("Lost/Ghost"));
    // Taken after the first attempt because that attempt may itself leave references on the
    // bundle; only the second attempt must change nothing.
    const int afterFirst = BundleRefs("lost");
    EXPECT_EQ(ShaderCache::LoadShader("Lost/Ghost"), nullptr);
    EXPECT_EQ(BundleRefs("lost"), afterFirst) << "the bundle was opened again";
    EXPECT_GE(afterFirst, before);

    ShaderCache::Clear();
    EXPECT_FALSE(ShaderCache::IsKnownMissing("Lost/Ghost"));
    EXPECT_EQ(ShaderCache::IndexedCount(), 0u);
}

TEST_F(ShaderCacheTest, AnIndexedShaderWhoseBundleIsGoneIsMissingAndLogsNothingOfItsOwn) {
    ShaderCache::LoadShaders("Common");
    // Takes away in turn what could still deliver the shader: the open bundles, the loaders, then
    // the bundle's data. The index in ShaderCache survives, so the name still has a path with
    // nothing behind it.
    engine::Bundle::UnloadAllBundles(true);
    AbstractLoader::ResetAll();
    RemoveData("shaders/common.bytes");
    ClearLogs();

    EXPECT_EQ(ShaderCache::LoadShader("Custom/Sprites Alpha Test Shader"), nullptr);
    EXPECT_TRUE(ShaderCache::IsKnownMissing("Custom/Sprites Alpha Test Shader"));
    EXPECT_TRUE(LogsContaining("ShaderCache").empty());
}

TEST_F(ShaderCacheTest, AMissingBundleIsSkipped) {
    // The absent bundle comes first, so the two shaders of Plain show that the run continues past
    // it.
    QOVConf::ShaderDirs = std::vector<std::string>{"Nowhere", "Plain"};
    ShaderCache::Initialize();
    EXPECT_EQ(ShaderCache::CachedCount(), 2u);
    EXPECT_EQ(ShaderCache::IndexedCount(), 0u);
}

TEST_F(ShaderCacheTest, ClearEmptiesCacheAndIndexButInitializeKeepsTheIndex) {
    ShaderCache::LoadShaders("Common");
    ShaderCache::LoadShaders("Plain");
    ASSERT_EQ(ShaderCache::IndexedCount(), 2u);
    ASSERT_EQ(ShaderCache::CachedCount(), 2u);

    // With nothing to load, any change in the counts comes from Initialize itself: it drops the
    // two cached shaders and keeps the two index entries.
    QOVConf::ShaderDirs = std::vector<std::string>{};
    ShaderCache::Initialize();
    EXPECT_EQ(ShaderCache::CachedCount(), 0u);
    EXPECT_EQ(ShaderCache::IndexedCount(), 2u);

    ShaderCache::Clear();
    EXPECT_EQ(ShaderCache::IndexedCount(), 0u);
    EXPECT_EQ(ShaderCache::LoadShader("Custom/Sprites Alpha Test Shader"), nullptr);
}

class ShaderCacheBindingsTest : public test::LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        StartLua();
    }
    void TearDown() override {
        // Cached shaders are let go before the base fixture tears its host down.
        ShaderCache::Clear();
        QOVConf::ShaderDirs.reset();
        LuaHostFixture::TearDown();
    }
};

TEST_F(ShaderCacheBindingsTest, ScriptsLoadShadersByName) {
    engine::NewObject<engine::Shader>()->SetShaderName("Live/One");
    // `found` and `missing` are Lua globals, not locals, so that String and Bool can read them
    // after the chunk ends. A null shader reaches the script as nil.
    ASSERT_TRUE(Run(R"(
        ShaderCache.Initialize()
        ShaderCache.LoadShaders("Nowhere")
        found = ShaderCache.LoadShader("Live/One").shaderName
        missing = ShaderCache.LoadShader("Live/None") == nil
        ShaderCache.Clear()
    )"));
    EXPECT_EQ(String("found"), "Live/One");
    EXPECT_TRUE(Bool("missing"));
}

}  // namespace
}  // namespace qov
