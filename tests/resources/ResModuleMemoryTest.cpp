/*
 * Drives a ResModule through low-memory notices, recovery, soft resets and the disposal of unused
 * loaders, with one asset's settable size acting as the engine's allocated memory. A notice sets
 * AbstractLoader::IsLowMemory, records the allocated size and starts a watch that advances as
 * frames are stepped. The tests therefore change the size, step frames, and then read the
 * counters, the log and the module's state. The flag and the list of reset steps are static, so
 * the fixture restores both after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/Assets.h"
#include "engine/runtime/Time.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/ResManager.h"
#include "resources/ResModule.h"
#include "tests/resources/LoaderFixture.h"

namespace qov {

// An asset whose size the test sets: the engine's allocated memory is the sum of these.
class Ballast : public engine::Asset {
    ENGINE_CREATABLE_TYPE(Ballast, Asset, "Test.Ballast")

public:
    int64_t bytes = 0;
    int64_t memorySize() const override { return bytes; }
};

namespace {

constexpr int64_t kMB = 1048576;

class ResModuleMemoryTest : public test::LoaderFixture {
protected:
    void SetUp() override {
        LoaderFixture::SetUp();
        ballast_ = engine::NewObject<Ballast>();
        hold_ = ballast_;  // the heavy clean-up unloads what nothing holds
        ballast_->bytes = 100 * kMB;
        module_->SetLowMemoryCallback([this] { ++lowCalls_; });
        module_->SetMemoryRecoverCallback([this] { ++recoverCalls_; });
        savedSteps_ = ResModule::ResetSteps();
    }
    void TearDown() override {
        // The steps go back before the base fixture tears down, so no wrapper that refers to a
        // finished test's locals is left to run.
        ResModule::ResetSteps() = savedSteps_;
        hold_ = {};
        // The flag is static and some tests end while it is still set, so it would otherwise carry
        // into the next one.
        AbstractLoader::IsLowMemory = false;
        LoaderFixture::TearDown();
    }
    // Half-second frames.
    void Seconds(float seconds) { Step(static_cast<int>(seconds * 2.0f + 0.5f), 0.5f); }

    Ballast* ballast_ = nullptr;
    engine::AssetRef<Ballast> hold_;
    int lowCalls_ = 0;
    int recoverCalls_ = 0;
    std::vector<ResModule::ResetStep> savedSteps_;
};

TEST_F(ResModuleMemoryTest, RecoveryNeedsThreeChecksTwoSecondsApartAtOrBelowTheLevel) {
    engine::Assets::NotifyLowMemory();
    Step(1, 0.5f);  // delivered in this frame's main-thread phase
    ASSERT_EQ(module_->LowMemorySeq(), 1);
    EXPECT_TRUE(AbstractLoader::IsLowMemory);
    EXPECT_EQ(module_->LowMemoryTriggerAllocated(), 100 * kMB);
    EXPECT_EQ(lowCalls_, 1);
    EXPECT_EQ(LogsContaining("OnLowMemory#1 scene=").size(), 1u);
    EXPECT_EQ(
        LogsContaining("allocated=100MB reserved=100MB managedHeap=0MB assetMemory=0MB").size(),
        1u);

    // Above the level (85 MB) the count stays at 0; then memory falls to 80 MB. Record, per
    // frame, when the count changes.
    Seconds(3.0f);
    EXPECT_EQ(module_->RecoverHitCount(), 0);
    ballast_->bytes = 80 * kMB;
    std::vector<std::pair<double, int>> hits;
    // Thirty frames are 15 seconds, a bound that turns a missing recovery into a failed assertion
    // instead of an endless loop. The recovering check takes the count from 2 back to 0, which is
    // also a change and gives the third entry.
    for (int frame = 0; frame < 30 && AbstractLoader::IsLowMemory; ++frame) {
        const int before = module_->RecoverHitCount();
        Step(1, 0.5f);
        if (module_->RecoverHitCount() != before) {
            hits.emplace_back(engine::Time::realtimeAsDouble(), module_->RecoverHitCount());
        }
    }
    ASSERT_FALSE(AbstractLoader::IsLowMemory);
    // Counts 1 and 2 two seconds apart, then the third check (two seconds later) recovers and
    // the count goes back to 0.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].second, 1);
    EXPECT_EQ(hits[1].second, 2);
    EXPECT_EQ(hits[2].second, 0);
    EXPECT_NEAR(hits[1].first - hits[0].first, 2.0, 1e-3);
    EXPECT_NEAR(hits[2].first - hits[1].first, 2.0, 1e-3);
    EXPECT_EQ(module_->LowMemoryTriggerAllocated(), 0);
    EXPECT_EQ(recoverCalls_, 1);
    EXPECT_EQ(LogsContaining("Memory recovered: allocated=80MB <= recoverLevel=85MB, IsLowMemory "
                             "cleared")
                  .size(),
              1u);
    Seconds(10.0f);
    EXPECT_EQ(recoverCalls_, 1) << "once per recovery";
}

TEST_F(ResModuleMemoryTest, ACheckAboveTheLevelRestartsTheCount) {
    // Checks fall at about 0.5, 2.5, 4.5, 6.5, 8.5 and 10.5 seconds after the notice. The first
    // two see 80 MB, the third sees 90 MB and clears the count, and the last three see exactly 85
    // MB, which is 85% of the 100 MB recorded at the notice.
    module_->OnLowMemory();
    ballast_->bytes = 80 * kMB;
    Seconds(2.5f);  // two qualifying checks
    ASSERT_EQ(module_->RecoverHitCount(), 2);
    ballast_->bytes = 90 * kMB;
    Seconds(2.0f);
    EXPECT_EQ(module_->RecoverHitCount(), 0);
    ballast_->bytes = 85 * kMB;  // at the level counts
    Seconds(4.5f);
    EXPECT_TRUE(AbstractLoader::IsLowMemory) << "only two checks so far";
    Seconds(2.0f);
    EXPECT_FALSE(AbstractLoader::IsLowMemory);
}

TEST_F(ResModuleMemoryTest, TheHeavyCleanUpRunsAtMostOncePerThirtySeconds) {
    module_->OnLowMemory();
    // Two frames give the clean-up time to finish and log. It frees 0 MB because hold_ keeps the
    // ballast loaded.
    Step(2, 0.5f);
    EXPECT_EQ(
        LogsContaining("OnLowMemory#1 cleanup done allocated 100MB -> 100MB (freed 0MB)").size(),
        1u);
    // Ten seconds later: throttled, yet the flag, the script callback and the watch are
    // renewed at the new figure.
    Seconds(10.0f);
    ballast_->bytes = 120 * kMB;
    module_->OnLowMemory();
    EXPECT_EQ(LogsContaining("OnLowMemory#2 skip heavy cleanup (throttled)").size(), 1u);
    EXPECT_EQ(lowCalls_, 2);
    EXPECT_EQ(module_->LowMemoryTriggerAllocated(), 120 * kMB);
    EXPECT_EQ(module_->RecoverHitCount(), 0);
    Step(2, 0.5f);
    EXPECT_TRUE(LogsContaining("OnLowMemory#2 cleanup done").empty());
    // Thirty seconds after the first clean-up the next notice cleans up again.
    Seconds(20.0f);
    // This notice comes 32 seconds after the first but only 21 after the second, so it also shows
    // that a throttled notice does not restart the thirty-second window.
    module_->OnLowMemory();
    Step(2, 0.5f);
    EXPECT_EQ(LogsContaining("OnLowMemory#3 cleanup done allocated 120MB").size(), 1u);
}

TEST_F(ResModuleMemoryTest, TheSoftResetRunsItsStepsInOrderAfterClearingTheModule) {
    module_->SetDownloadAssetCallback([](DownloadStatus, float, auto&, auto&, float, int64_t) {});
    std::vector<std::string> order;
    bool clearedFirst = false;
    for (ResModule::ResetStep& step : ResModule::ResetSteps()) {
        // Copies of the step's function and name go into the wrapper, since these locals end with
        // each loop pass. The test's own order and clearedFirst are captured by reference and
        // outlive the Reset call.
        std::function<void()> inner = step.run;
        std::string name = step.name;
        step.run = [&, inner, name] {
            // An empty order means the first step is running, the moment to see that the module
            // was cleared beforehand. The GetBundleName call before Reset fills the cache, so that
            // its count of 0 here means something.
            if (order.empty()) {
                clearedFirst = !module_->HasLowMemoryCallback() &&
                               !module_->HasMemoryRecoverCallback() &&
                               ResModule::CachedBundleNameCount() == 0;
            }
            order.push_back(name);
            if (inner) {
                inner();
            }
        };
    }
    ResModule::GetBundleName("UI/a.png");
    ResModule::Reset();
    EXPECT_TRUE(clearedFirst);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "UIDrawCall.ClearEmptyMaterial", "ShaderCache.Clear",
                         "HtmlLayout.ReleaseDevice", "AudioManager.Reset",
                         "ReleaseOnDestroy.ClearAll", "AbstractDownloader.ReleaseAll",
                         "AbstractLoader.ReleaseAll", "WebManager.Reset", "HttpClient.AbortAll"}));
    EXPECT_FALSE(ResModule::SetResetStep("NoSuchStep", [] {}));
}

TEST_F(ResModuleMemoryTest, ASoftResetForgetsTheMemoryCallbacksButKeepsTheWatch) {
    module_->OnLowMemory();
    ResModule::Reset();
    EXPECT_FALSE(module_->HasLowMemoryCallback());
    EXPECT_FALSE(module_->HasMemoryRecoverCallback());
    EXPECT_TRUE(AbstractLoader::IsLowMemory);
    EXPECT_EQ(module_->LowMemorySeq(), 1);
    ballast_->bytes = 10 * kMB;
    // Six seconds cover three checks, at about 0.5, 2.5 and 4.5, each far below the 85 MB level
    // set by the notice before the reset.
    Seconds(6.0f);
    EXPECT_FALSE(AbstractLoader::IsLowMemory) << "the watch goes on";
    module_->OnLowMemory();
    EXPECT_EQ(lowCalls_, 1) << "the old state's callbacks are not called";
    EXPECT_EQ(recoverCalls_, 0);
}

TEST_F(ResModuleMemoryTest, DisposingUnusedLoadersUnloadsAssetsOnlyWhenItEvicted) {
    AbstractLoader::LoaderDisposeThreshold = 0;
    int webResets = 0;
    auto webReset = ResManager::WebManagerReset;
    // The hook counts in a local, so it must be put back at the end. A failed EXPECT does not
    // leave the test, so that line is still reached.
    ResManager::WebManagerReset = [&] { ++webResets; };
    // The handle follows the asset without keeping it loaded, and Get turns null once unused
    // assets are unloaded. That makes it the probe for whether the unload ran.
    engine::Handle<Ballast> loose(engine::NewObject<Ballast>());  // held by nothing
    ResManager::DisposeUnusedLoaders();
    EXPECT_EQ(webResets, 1);
    EXPECT_NE(loose.Get(), nullptr) << "nothing was evicted";
    auto l = test::FakeLoader::Get("UI/a.txt");
    l->Start();
    // The release leaves the loader unused, and with a threshold of 0 the next call evicts it. The
    // web reset, in contrast, runs on both calls.
    l->Release();
    ResManager::DisposeUnusedLoaders();
    EXPECT_EQ(webResets, 2);
    EXPECT_TRUE(l->IsDisposed);
    EXPECT_EQ(loose.Get(), nullptr);
    EXPECT_FALSE(ballast_->IsDestroyed()) << "held";
    ResManager::WebManagerReset = webReset;
}

}  // namespace
}  // namespace qov
