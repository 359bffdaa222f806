/*
 * Checks ResManager and ResCacheGroups from presence checks and loads in both modes up to preload
 * groups, download groups and the generated priority file. A test makes its call, drives frames or
 * waits for a transfer until the callback has run, and then compares statuses, files and reference
 * counts. The atlas bundle depends on a table bundle, so several expected counts include a
 * reference that the atlas itself holds. Groups are known by name in the module, and what a second
 * call under the same name does depends on whether the first is running, cancelled or released.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/QOVConf.h"
#include "engine/app/Application.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture2D.h"
#include "resources/AbstractDownloader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResCacheGroups.h"
#include "resources/ResManager.h"
#include "resources/ResModule.h"
#include "script/StringMappingData.h"
#include "tests/resources/AtlasDownloadFixture.h"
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
    // A bundle's key is its name followed by the bundle type, so bundles are counted through the
    // same table as assets.
    static int BundleCount(const std::string& bundle) { return Count(bundle + "_Engine.Bundle"); }
};

TEST_F(ResManagerThreadsTest, PresenceChecksFollowTheDependencies) {
    EXPECT_FALSE(ResManager::IsLocalAsset(""));
    EXPECT_FALSE(ResManager::IsLocalRes("", true));
    EXPECT_TRUE(ResManager::IsLocalAsset(kMaterial));
    // The bundle name is the asset path in lower case with .bytes added. The second argument set
    // to true asks for the bundle's own file and leaves its dependencies out, which is why the
    // answer stays true below when the shader bundle is gone.
    EXPECT_TRUE(ResManager::IsLocalRes("materials/common/sprite.mat.bytes", false));
    EXPECT_FALSE(ResManager::IsLocalAsset("Nowhere/x.png"));

    RemoveData("shaders/common.bytes");
    EXPECT_FALSE(ResManager::IsLocalAsset(kMaterial)) << "a dependency is missing";
    EXPECT_TRUE(ResManager::IsLocalRes("materials/common/sprite.mat.bytes", true))
        << "the bundle itself is there";

    // Scripts may pass an index into this list instead of a path. It is emptied first so that the
    // texture path lands at index 0, and emptied again because the list is static.
    StringMappingData::ClearLuaCacheString();
    StringMappingData::AddLuaCacheString(kTexture);
    EXPECT_TRUE(ResManager::IsLocalAsset(0));
    EXPECT_FALSE(ResManager::IsLocalAsset(7)) << "out of range reads as \"\"";
    StringMappingData::ClearLuaCacheString();
}

// Without a handler nobody gives the reference back after the load, so the count stays at 1 until
// the caller releases it. A path that cannot be found and an empty one both give null.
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
    // Four loads in two modes make eight runs, and the same checks hold for each: one call, the
    // expected result, and a count of 0 afterwards.
    for (const Case& c : cases) {
        for (Mode mode : {Mode::Sync, Mode::Async}) {
            SCOPED_TRACE(std::string(c.name) + (mode == Mode::Sync ? " now" : " later"));
            // Loaders kept from the run before would answer this one from memory, so they are
            // released and the manifest is read again before the load.
            AbstractLoader::ReleaseAll();
            AssetBundleLoader::ReloadManifest();
            calls_.clear();
            std::shared_ptr<AbstractLoader> l = c.load(Handler("h"), mode);
            // A load that fails still returns its loader, and the handler is given that same one.
            // Null is the answer to an empty path, as a later test shows.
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
    // The handler comes from a pool and goes back there when the load ends, so h must not be used
    // for anything else after the call: the same object may be handed out again.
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

// No frame runs between the calls and the checks, so the failures must arrive inside the calls, in
// Async mode too. There is no loader in this case, neither returned nor passed to the handler.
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
        // Stays at -1 when the callback gets no loader, which keeps that case apart from a loader
        // whose count has dropped to 0.
        int countInside = -1;
        std::string path;
        engine::Object* bundle = nullptr;
    };
    // Both forms end with the same bundle: TryLoadAsset is given the texture path, finds the
    // bundle that holds it, and reports the bundle's name and object to the callback.
    for (bool byAsset : {false, true}) {
        SCOPED_TRACE(byAsset ? "TryLoadAsset" : "TryLoadRes");
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::ReloadManifest();
        Seen seen;
        auto cb = [&](bool ok, engine::Object* o, const std::shared_ptr<AbstractLoader>& l,
                      const std::string& path) {
            // The values follow the order of the fields in Seen. The count is read here and not
            // later, because the point is that the reference is gone by the time the callback
            // runs.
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

// A group callback's calls.
struct GroupCalls {
    int calls = 0;
    bool success = false;
    // The fraction done, up to 1, followed by the number of bytes received.
    std::vector<std::pair<float, float>> progress;
    std::vector<DownloadStatus> finishes;
};

// A group has no single result, so success is recorded if the callback got true together with a
// null object, a null loader and an empty path. A true result that came with a bundle name would
// count as a failure.
ResManager::LoadDelegate PreloadInto(GroupCalls& g) {
    return [&g](bool ok, engine::Object* o, const std::shared_ptr<AbstractLoader>& l,
                const std::string& path) {
        ++g.calls;
        g.success = ok && !o && !l && path.empty();
    };
}

TEST_F(ResManagerThreadsTest, AGroupPreloadedTwiceInOneFrameRunsOnce) {
    GroupCalls first;
    GroupCalls second;
    ResCacheGroups::PreloadAssets("g", {kTexture}, PreloadInto(first));
    ResCacheGroups::PreloadAssets("g", {kTexture}, PreloadInto(second));
    EXPECT_TRUE(module_->HasPreloadGroup("g")) << "present from the call";
    ASSERT_TRUE(SettleUntil([&] { return first.calls > 0; }));
    // Extra frames after the first callback give a wrongly queued second one time to show up.
    SettleStep(5);
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(second.calls, 0) << "ignored";
    EXPECT_EQ(BundleCount(kAtlas), 1);
    // The group preloads the bundle of the texture and also that bundle's dependency, so the table
    // bundle gets one reference from the group and one from the atlas. Releasing the group takes
    // its own away, leaving 0 for the atlas and 1 for the tables.
    EXPECT_EQ(BundleCount(kTables), 2) << "the group's own and the atlas's";
    // Still ignored after its callback ran, until released.
    ResCacheGroups::PreloadAssets("g", {kTexture}, PreloadInto(second));
    SettleStep(3);
    EXPECT_EQ(second.calls, 0);
    ResCacheGroups::ReleasePreload("g");
    EXPECT_FALSE(module_->HasPreloadGroup("g"));
    EXPECT_EQ(BundleCount(kAtlas), 0);
    EXPECT_EQ(BundleCount(kTables), 1) << "the atlas's, until the unused atlas is collected";
    ResCacheGroups::ReleasePreload("g");  // unknown now: nothing
    // Once released, the name is free again and may even be used for another kind of list, here
    // bundle names instead of asset paths.
    ResCacheGroups::PreloadABs("g", {kAtlas}, PreloadInto(second));
    ASSERT_TRUE(SettleUntil([&] { return second.calls > 0; }));
    EXPECT_TRUE(second.success);
}

TEST_F(ResManagerThreadsTest, AFailedPreloadMemberGivesItsReferenceBack) {
    GroupCalls g;
    const std::string missing = "nowhere/missing.bytes";
    // Three entries but two distinct names. The group waits for both, reports failure because one
    // is missing, and still keeps the atlas it did load until it is released.
    ResManager::PreloadCustomABsAsync("g", {kAtlas, missing, kAtlas}, PreloadInto(g));
    ASSERT_TRUE(SettleUntil([&] { return g.calls > 0; }));
    EXPECT_FALSE(g.success) << "one of two distinct names failed";
    EXPECT_EQ(BundleCount(kAtlas), 1) << "the duplicate name loads once";
    // The count of a bundle without a loader may be below zero, so the check accepts anything that
    // is not a held reference.
    EXPECT_LE(BundleCount(missing), 0);
    ResCacheGroups::ReleasePreload("g");
    EXPECT_EQ(BundleCount(kAtlas), 0);
    EXPECT_LE(BundleCount(missing), 0);
}

TEST_F(ResManagerThreadsTest, TheConfiguredPreloadListKeepsItsReferences) {
    QOVConf::PreloadABs = std::vector<std::string>{kAtlas, "ui/photos.bytes"};
    GroupCalls g;
    ResManager::PreloadABsAsync(PreloadInto(g));
    Step(1);
    // One frame is shorter than the pause between two starts, so the second bundle has not been
    // asked for yet.
    EXPECT_EQ(module_->PreloadLoaderCount(), 1u) << "0.1 s between starts";
    ASSERT_TRUE(SettleUntil([&] { return g.calls > 0; }));
    EXPECT_TRUE(g.success);
    // The module keeps both loaders after the callback, and with them their references.
    EXPECT_EQ(module_->PreloadLoaderCount(), 2u);
    EXPECT_EQ(BundleCount(kAtlas), 1);
    QOVConf::PreloadABs.reset();
}

TEST_F(ResManagerThreadsTest, GroupChecksAndReleases) {
    // An empty list counts as present and as loaded, since nothing in it is missing.
    EXPECT_TRUE(ResManager::IsLocalAssets({}));
    EXPECT_TRUE(ResCacheGroups::CheckAssetsLoaded({}));
    EXPECT_TRUE(ResManager::IsLocalAssets({kTexture, kMaterial}));
    // Being local is not being loaded: the texture's bundle is on disk, but nothing has loaded the
    // texture yet. One unloaded member is enough to make the answer false for the whole list.
    EXPECT_FALSE(ResCacheGroups::CheckAssetsLoaded({kTexture}));
    ASSERT_NE(ResManager::LoadAsset<engine::Texture2D>(kTexture), nullptr);
    EXPECT_TRUE(ResCacheGroups::CheckAssetsLoaded({kTexture}));
    EXPECT_FALSE(ResCacheGroups::CheckAssetsLoaded({kTexture, kMaterial}));
    RemoveData("shaders/common.bytes");
    EXPECT_FALSE(ResManager::IsLocalAssets({kTexture, kMaterial}));

    // Lists of unequal length release nothing.
    EXPECT_FALSE(
        ResCacheGroups::ReleaseAssets({kTexture, kMaterial}, {&engine::Texture2D::StaticType()}));
    EXPECT_FALSE(ResCacheGroups::ReleaseAssets({kTexture}, {}));
    EXPECT_EQ(Count(kTextureKey), 1);
    // The lengths match, so the lists are accepted. The second path was never loaded and has no
    // type; it is passed over without stopping the release of the first.
    EXPECT_TRUE(ResCacheGroups::ReleaseAssets({kTexture, "No/x.png"},
                                              {&engine::Texture2D::StaticType(), nullptr}));
    EXPECT_EQ(Count(kTextureKey), 0);
    // Bundles by name, once each, without their dependencies.
    ResManager::TryLoadRes(kAtlas, nullptr);
    ASSERT_TRUE(SettleUntil([&] { return BundleCount(kAtlas) == 1; }));
    // Takes a second reference, so the release by name can be seen to remove exactly one: the
    // atlas goes from 2 to 1, the unknown name does nothing, and the tables keep the reference of
    // the atlas.
    auto held = AssetBundleLoader::Loader(kAtlas, Mode::Sync);
    EXPECT_EQ(BundleCount(kAtlas), 2);
    ResCacheGroups::ReleaseABs({kAtlas, "nowhere.bytes"});
    EXPECT_EQ(BundleCount(kAtlas), 1);
    EXPECT_EQ(BundleCount(kTables), 1);
}

TEST_F(ResManagerThreadsTest, AGroupWhoseBundlesAreAllLocalSucceedsWithoutADownload) {
    GroupCalls g;
    // Both bundles are on disk, so no downloader is made. The progress callback is called once
    // with 0 and 0 inside the call, and the group counts as running until its final status arrives
    // two frames later.
    ResCacheGroups::DownloadAssets(
        "g", {kTexture, kMaterial}, [&](DownloadStatus s) { g.finishes.push_back(s); },
        [&](float p, float got) { g.progress.emplace_back(p, got); }, 0.0f);
    EXPECT_EQ(AbstractDownloader::PoolSize(), 0u);
    EXPECT_EQ(g.progress, (std::vector<std::pair<float, float>>{{0.0f, 0.0f}}));
    EXPECT_TRUE(module_->IsDownloadGroupRunning("g"));
    Step(1);  // the wait
    EXPECT_TRUE(g.finishes.empty());
    Step(1);  // one more frame
    EXPECT_EQ(g.finishes, (std::vector<DownloadStatus>{DownloadStatus::Success}));
    EXPECT_EQ(g.progress.size(), 1u);
    EXPECT_FALSE(module_->IsDownloadGroupRunning("g"));
}

TEST_F(ResManagerThreadsTest, TheSoftResetStopsTheGroupsAndForgetsThem) {
    GroupCalls g;
    // The wait of 5 seconds keeps this group pending when the reset comes, so there is something
    // to stop.
    ResCacheGroups::DownloadAB(
        "d", kAtlas, [&](DownloadStatus s) { g.finishes.push_back(s); }, nullptr, 5.0f);
    ResCacheGroups::PreloadABs("p", {kAtlas}, PreloadInto(g));
    ResModule::Reset();
    EXPECT_FALSE(module_->IsDownloadGroupRunning("d"));
    EXPECT_FALSE(module_->HasPreloadGroup("p"));
    SettleStep(10);
    // 200 frames of 0.1 seconds are 20 seconds, well past the wait of 5, so a routine that had
    // survived the reset would have reported by now.
    Step(200, 0.1f);
    EXPECT_TRUE(g.finishes.empty());
    EXPECT_EQ(g.calls, 0);
}

TEST_F(ResManagerThreadsTest, TheProtocolTableIsCopiedOutOfThePackageOnce) {
    // The file is put in the package and not in the data folder, so the first request has to copy
    // it out. The second one finds the copy and returns the same path.
    packageBuilder_.File("Bundles/Android/proto/table.bytes", "proto-bytes");
    const std::string inData = DataRes() + "proto/table.bytes";
    EXPECT_EQ(ResCacheGroups::GetProtoTablePath("proto/table.bytes"), inData);
    std::ifstream in(inData, std::ios::binary);
    std::ostringstream copied;
    copied << in.rdbuf();
    EXPECT_EQ(copied.str(), "proto-bytes");
    EXPECT_EQ(ResCacheGroups::GetProtoTablePath("proto/table.bytes"), inData) << "now in data";
    EXPECT_EQ(ResCacheGroups::GetProtoTablePath("proto/none.bytes"), "");
    // This name leads back to the same file, yet it is refused because it steps out of the folder
    // on the way. A name that is refused, unknown or empty gives an empty path.
    EXPECT_EQ(ResCacheGroups::GetProtoTablePath("../Android/proto/table.bytes"), "");
    EXPECT_EQ(ResCacheGroups::GetProtoTablePath(""), "");
}

TEST_F(ResManagerThreadsTest, PrioritiesListEachWebBundleAtItsFirstPosition) {
    // The four lists are positions 1 to 4. The first brings big_web/a.png and the web tables, and
    // its UI path is left out because it is not a web bundle. The second has no web bundle and the
    // fourth is empty, so neither gets an entry. In the third a.png is already listed and just
    // b.png is new, which leaves the keys 1 and 3.
    const std::string js = R"([["Big_web/a.png", "UI/Atlas/Common.png"], ["UI/Atlas/Common.png"],
                               ["Big_web/a.png", "Other_web/b.png"], []])";
    // The web table bundle that web bundles depend on is met with the first of them.
    const std::string expected =
        "local priority_res = {\n"
        "\t[1] = {\n\t\t\"big_web/a.png.bytes\",\n\t\t\"asset_dependencies_web.bytes\",\n\t},\n"
        "\t[3] = {\n\t\t\"other_web/b.png.bytes\",\n\t},\n"
        "}";
    EXPECT_EQ(ResManager::ResPriority(js, "prio.lua"), expected);
    // The text is returned and also written to a file of the given name in the editor folder, so
    // both are compared.
    std::ifstream in(engine::Application::dataPath() + "/AssetConfig/Editor/prio.lua");
    std::ostringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected);
    EXPECT_EQ(ResManager::ResPriority(js, "../../prio.lua"), "") << "the name is refused";
    // The top level must be a list: an object gives an empty string, while an empty list gives a
    // table without entries.
    EXPECT_EQ(ResManager::ResPriority("{}", "p.lua"), "");
    EXPECT_EQ(ResManager::ResPriority("[]", "p.lua"), "local priority_res = {\n}");
}

using ResManagerDownloadThreadsTest = test::AtlasDownloadFixture<ResManagerThreadsTest>;

TEST_F(ResManagerDownloadThreadsTest, ADownloadGroupFetchesTheBundlesThatAreMissing) {
    // The failing run has to come first: the served one leaves the bundle in the data folder, and
    // after that there would be nothing left to download. The group name can be used again because
    // the first run has ended.
    for (bool served : {false, true}) {
        SCOPED_TRACE(served ? "served" : "not found");
        if (served) {
            Serve();
        }
        GroupCalls g;
        GroupCalls ignored;
        ResCacheGroups::DownloadABs(
            "g", {kAtlas}, [&](DownloadStatus s) { g.finishes.push_back(s); },
            [&](float p, float got) { g.progress.emplace_back(p, got); }, 0.0f);
        // The group is already running and was not cancelled, so this call is dropped whole,
        // callback included.
        ResCacheGroups::DownloadABs(
            "g", {kAtlas}, [&](DownloadStatus s) { ignored.finishes.push_back(s); }, nullptr, 0.0f);
        ASSERT_TRUE(AwaitReal([&] { return !g.finishes.empty(); }));
        EXPECT_EQ(g.finishes, (std::vector<DownloadStatus>{served ? DownloadStatus::Success
                                                                  : DownloadStatus::Failed}));
        EXPECT_TRUE(ignored.finishes.empty()) << "the second call was ignored";
        EXPECT_EQ(std::filesystem::exists(DataRes() + kAtlas), served);
        if (served) {
            ASSERT_FALSE(g.progress.empty());
            // The last report must be complete: a fraction of 1 and as many bytes as the served
            // bundle has.
            EXPECT_FLOAT_EQ(g.progress.back().first, 1.0f);
            EXPECT_FLOAT_EQ(g.progress.back().second, static_cast<float>(bytes_.size()));
        }
    }
}

TEST_F(ResManagerDownloadThreadsTest, ACancelledGroupTakesTheCallbacksOfTheNextCall) {
    Serve();
    GroupCalls first;
    GroupCalls second;
    ResCacheGroups::DownloadAB(
        "g", kAtlas, [&](DownloadStatus s) { first.finishes.push_back(s); }, nullptr, 0.0f);
    ResCacheGroups::CancelDownload("g");
    // Cancelling does not end the routine at once; the group still counts as running, and that is
    // what lets the next call take it over.
    EXPECT_TRUE(module_->IsDownloadGroupRunning("g"));
    // A new list: the running routine goes on with the first call's.
    ResCacheGroups::DownloadABs(
        "g", {"ui/photos.bytes"}, [&](DownloadStatus s) { second.finishes.push_back(s); }, nullptr,
        0.0f);
    ASSERT_TRUE(AwaitReal([&] { return !second.finishes.empty(); }));
    EXPECT_TRUE(first.finishes.empty());
    // The second callback hears the outcome of the first call's list: the atlas is what arrives on
    // disk, although the second call named another bundle. The first callback is not called again
    // after the cancel.
    EXPECT_EQ(second.finishes, (std::vector<DownloadStatus>{DownloadStatus::Success}));
    EXPECT_TRUE(std::filesystem::exists(DataRes() + kAtlas));
}

TEST_F(ResManagerDownloadThreadsTest, SingleDownloadsReachTheirCallbacks) {
    Serve();
    const std::string url = server_.Url("/android/ui/atlas.bytes." + md5_);
    // The file download and the byte download both report here. Either may finish first, which
    // does not matter because both are expected to succeed.
    std::vector<DownloadStatus> statuses;
    auto record = [&](DownloadStatus s) { statuses.push_back(s); };
    std::string text = "unset";
    // Progress is not a final status, so as a starting value it means that no answer has come yet.
    DownloadStatus textStatus = DownloadStatus::Progress;
    ResManager::DownloadString(
        server_.Url("/missing"),
        [&](DownloadStatus s, const std::string& t) {
            textStatus = s;
            text = t;
        },
        nullptr, "", 0);
    ResManager::DownloadRes(url, md5_, kAtlas, kAtlas, record, nullptr, "", 0);
    std::optional<std::vector<uint8_t>> bytes;
    ResManager::DownloadBytes(
        url,
        [&](DownloadStatus s, const std::optional<Bytes>& b) {
            statuses.push_back(s);
            bytes = b;
        },
        nullptr, "", 0);
    // Three requests run side by side: two of them add to statuses and the third sets textStatus,
    // so the wait has to cover both.
    ASSERT_TRUE(
        AwaitReal([&] { return statuses.size() == 2 && textStatus != DownloadStatus::Progress; }));
    EXPECT_EQ(textStatus, DownloadStatus::Failed);
    EXPECT_EQ(text, "") << "a failed download passes no text";
    EXPECT_EQ(statuses,
              (std::vector<DownloadStatus>{DownloadStatus::Success, DownloadStatus::Success}));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), bytes_.size());
    EXPECT_TRUE(std::filesystem::exists(DataRes() + kAtlas));
}

TEST_F(ResManagerDownloadThreadsTest, ADownloadWithoutAnAddressOrWithARefusedTargetFailsAtOnce) {
    Serve();
    const std::string url = server_.Url("/android/ui/atlas.bytes." + md5_);
    std::vector<std::string> failed;
    // Builds a callback that adds its name when the status is Failed. The list then shows which
    // requests failed and in what order, and no frame is run before it is checked, so they must
    // fail inside the call.
    auto failedAs = [&](const char* name) {
        return [&failed, name](DownloadStatus s) {
            if (s == DownloadStatus::Failed) {
                failed.push_back(name);
            }
        };
    };
    ResManager::DownloadRes("", "", "", "a.bytes", failedAs("no address"), nullptr, "", 0);
    // The address is one the server does answer, so the failure in this call and the next two can
    // come from the target path alone: one climbs up, one is absolute, and one goes into a, back
    // out, and then a level above the root.
    ResManager::DownloadRes(url, "", "", "../../escape.bytes", failedAs("res up"), nullptr, "", 0);
    ResManager::DownloadFile(url, "", "", "/tmp/escape.bytes", failedAs("file absolute"), nullptr,
                             "", 0);
    ResManager::DownloadFile2Root(url, "", "", "a/../../b", failedAs("root up"), nullptr, "", 0);
    DownloadStatus bytesStatus = DownloadStatus::Progress;
    ResManager::DownloadBytes(
        "", [&](DownloadStatus s, auto&) { bytesStatus = s; }, nullptr, "", 0);
    // A starting value other than the expected empty text proves that the callback was called.
    std::string text = "unset";
    ResManager::DownloadString(
        "", [&](DownloadStatus, const std::string& t) { text = t; }, nullptr, "", 0);
    EXPECT_EQ(failed,
              (std::vector<std::string>{"no address", "res up", "file absolute", "root up"}));
    EXPECT_EQ(bytesStatus, DownloadStatus::Failed);
    EXPECT_EQ(text, "");
    // Refused requests must not take a downloader at all.
    EXPECT_EQ(AbstractDownloader::PoolSize(), 0u);
    // A bundle name from the scripts that would leave the folder is not downloaded either.
    versions_["../escape.bytes"] = {"android/ui/atlas.bytes", md5_, 10};
    GroupCalls g;
    ResCacheGroups::DownloadAB(
        "g", "../escape.bytes", [&](DownloadStatus s) { g.finishes.push_back(s); }, nullptr, 0.0f);
    SettleStep(3);
    EXPECT_EQ(g.finishes, (std::vector<DownloadStatus>{DownloadStatus::Failed}));
    EXPECT_FALSE(std::filesystem::exists(DataRes() + "../escape.bytes"));
}

}  // namespace
}  // namespace qov
