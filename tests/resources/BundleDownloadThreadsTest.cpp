/*
 * Loads a texture whose bundle is either missing from the data folder, so that it has to come from
 * the loopback server, or already on disk. An immediate load does not wait for the network: it
 * returns null and leaves a download running for the next request, while a background load
 * downloads first and then calls back. The fixture deletes the bundle file and lists it with its
 * MD5, a test calls Serve() to make the server answer, and AwaitReal pumps frames until the
 * outcome shows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/diag/MainThreadWatchdog.h"
#include "engine/assets/Texture2D.h"
#include "resources/AbstractDownloader.h"
#include "resources/AssetLoader.h"
#include "tests/resources/AtlasDownloadFixture.h"
#include "tests/resources/BundleFixture.h"

namespace qov {
namespace {

constexpr const char* kAtlas = "ui/atlas.bytes";
constexpr const char* kTexture = "UI/Atlas/Common.png";

using BundleDownloadThreadsTest = test::AtlasDownloadFixture<test::BundleFixture>;

TEST_F(BundleDownloadThreadsTest, AnImmediateLoadOfAListedBundleFetchesItForTheNextRequest) {
    Serve();
    EXPECT_EQ(AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType()), nullptr);
    EXPECT_EQ(LogsContaining("Load asset bundle sync, but is's web, try to download web res "
                             "[android/ui/atlas.bytes], md5 [" +
                             md5_ + "], path [ui/atlas.bytes].")
                  .size(),
              1u);
    EXPECT_EQ(Count("UI/Atlas/Common.png_Engine.Texture"), 0) << "the failed request gave back";
    // The download leaves the pool when it ends, so an empty pool is the signal that the file can
    // be looked for on disk.
    ASSERT_TRUE(AwaitReal([&] { return AbstractDownloader::PoolSize() == 0; }));
    ASSERT_TRUE(std::filesystem::exists(DataRes() + kAtlas));
    auto l = AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType());
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->ResultObject.Get(), nullptr);
}

TEST_F(BundleDownloadThreadsTest, ABackgroundLoadDownloadsThenOpens) {
    struct Case {
        const char* name;
        bool served;
    };
    // The unserved case has to come first: Serve() is not undone between cases, so after it the
    // address would answer.
    for (const Case& c : {Case{"not found", false}, Case{"served", true}}) {
        SCOPED_TRACE(c.name);
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::ReloadManifest();
        RemoveData(kAtlas);
        if (c.served) {
            Serve();
        }
        calls_.clear();
        auto l =
            AssetLoader::Loader(kTexture, engine::Texture2D::StaticType(), qov::LoaderMode::Async);
        l->AddLoaded(Handler("t"));
        l->Start();
        ASSERT_TRUE(AwaitReal([&] { return !calls_.empty(); }));
        EXPECT_EQ(calls_[0].isSuccess, c.served);
        EXPECT_EQ(std::filesystem::exists(DataRes() + kAtlas), c.served);
        EXPECT_EQ(Count("UI/Atlas/Common.png_Engine.Texture"), 0);
        // A bundle that opened keeps one count after the handler has run, although the asset's own
        // count is 0 in both cases.
        EXPECT_EQ(Count("ui/atlas.bytes_Engine.Bundle"), c.served ? 1 : 0);
    }
}

TEST_F(BundleDownloadThreadsTest, TheImmediateLoadsLeaveTheirBreadcrumbs) {
    // SetUp removed this file; putting it back makes the load open the bundle from disk, with no
    // download in the trail.
    std::filesystem::copy_file(test::FixtureBundles("content") + "/" + kAtlas, DataRes() + kAtlas);
    MainThreadWatchdog::SetCheckInterval(60000);
    MainThreadWatchdog::Start();
    ASSERT_NE(AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType()), nullptr);
    // The trail is copied out before Stop, so the comparison works on what the load itself left.
    const std::vector<std::string> trail = MainThreadWatchdog::RecordList();
    MainThreadWatchdog::Stop();
    const std::string path = DataRes() + kAtlas;
    const std::vector<std::string> expected = {
        "AssetLoaderLoad==UI/Atlas/Common.png==1",
        "AssetBundleLoaderLoad==ui/atlas.bytes==1",
        "AssetBundleLoaderLoad==ui/atlas.bytes==2",
        "AssetBundleLoaderLoad==ui/atlas.bytes==3",
        "AssetBundleLoaderLoad==ui/atlas.bytes==4",
        "AssetBundleLoaderLoad==ui/atlas.bytes==5",
        "LoadFromFile==" + path + "==1",
        "LoadFromFile==" + path + "==2",
        "AssetBundleLoaderLoad==ui/atlas.bytes==7",
        "AssetBundleLoaderLoad==ui/atlas.bytes==8",
        "AssetLoaderLoad==UI/Atlas/Common.png==2",
        "AssetLoaderLoad==UI/Atlas/Common.png==3",
        "AssetLoaderLoad==UI/Atlas/Common.png==4",
        "AssetLoaderLoad==UI/Atlas/Common.png    common==41",
        "AssetLoaderLoad==UI/Atlas/Common.png==42",
        "AssetLoaderLoad==UI/Atlas/Common.png==5",
        "AssetLoaderLoad==UI/Atlas/Common.png==6",
    };
    // The table bundle's own load leaves its crumbs in between; the atlas's are in order.
    size_t at = 0;
    // Matches the expected crumbs as an ordered subsequence: `at` moves on only at the next
    // expected line and other lines are passed over. A crumb that is absent or too early stops it
    // there, and the failure message names that crumb.
    for (const std::string& line : trail) {
        if (at < expected.size() && line == expected[at]) {
            ++at;
        }
    }
    EXPECT_EQ(at, expected.size()) << (at < expected.size() ? expected[at] : "");
}

}  // namespace
}  // namespace qov
