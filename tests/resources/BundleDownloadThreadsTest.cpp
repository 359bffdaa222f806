#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/diag/MainThreadWatchdog.h"
#include "engine/app/Md5.h"
#include "engine/assets/Texture2D.h"
#include "engine/net/HttpClient.h"
#include "resources/AbstractDownloader.h"
#include "resources/AssetLoader.h"
#include "tests/resources/BundleFixture.h"
#include "tests/support/TestHttpServer.h"

namespace qov {
namespace {

constexpr const char* kAtlas = "ui/atlas.bytes";
constexpr const char* kTexture = "UI/Atlas/Common.png";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The atlas bundle is on the content server only: listed in the version table, served over
// loopback, missing from the data folder.
class BundleDownloadThreadsTest : public test::BundleFixture {
protected:
    void SetUp() override {
        BundleFixture::SetUp();
        bytes_ = ReadAll(DataRes() + kAtlas);
        md5_ = engine::Md5::Hex(bytes_);
        RemoveData(kAtlas);
        QOVConf::SetCdnUrl(server_.Url("/"));
        versions_[kAtlas] = {"android/ui/atlas.bytes", md5_, static_cast<int>(bytes_.size())};
    }
    void TearDown() override {
        engine::HttpClient::Shared().AbortAll();
        BundleFixture::TearDown();
    }
    void Serve() { server_.Serve("/android/ui/atlas.bytes." + md5_, bytes_); }
    // The network runs in real time: frames until `done` or 20 s.
    bool AwaitReal(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            SettleStep();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    test::TestHttpServer server_;
    std::string bytes_;
    std::string md5_;
};

TEST_F(BundleDownloadThreadsTest, AnImmediateLoadOfAListedBundleFetchesItForTheNextRequest) {
    Serve();
    EXPECT_EQ(AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType()), nullptr);
    EXPECT_EQ(LogsContaining("Load asset bundle sync, but is's web, try to download web res "
                             "[android/ui/atlas.bytes], md5 [" +
                             md5_ + "], path [ui/atlas.bytes].")
                  .size(),
              1u);
    EXPECT_EQ(Count("UI/Atlas/Common.png_Engine.Texture"), 0) << "the failed request gave back";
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
        EXPECT_EQ(Count("ui/atlas.bytes_Engine.Bundle"), c.served ? 1 : 0);
    }
}

TEST_F(BundleDownloadThreadsTest, TheImmediateLoadsLeaveTheirBreadcrumbs) {
    std::filesystem::copy_file(test::FixtureBundles("content") + "/" + kAtlas, DataRes() + kAtlas);
    MainThreadWatchdog::SetCheckInterval(60000);
    MainThreadWatchdog::Start();
    ASSERT_NE(AssetLoader::LoadAsset(kTexture, engine::Texture2D::StaticType()), nullptr);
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
    for (const std::string& line : trail) {
        if (at < expected.size() && line == expected[at]) {
            ++at;
        }
    }
    EXPECT_EQ(at, expected.size()) << (at < expected.size() ? expected[at] : "");
}

}  // namespace
}  // namespace qov
