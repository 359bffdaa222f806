/*
 * Covers bundle opens and asset loads that run on worker threads and finish on the main thread. A
 * request is read by the pool, then completed in the main-thread queue phase of a frame, in
 * request order within one bundle. Asking a request for its result skips the wait and completes it
 * on the spot. Tests drain the pool before they step a frame, because otherwise the frame of
 * completion would depend on thread timing.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleErrors.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture2D.h"
#include "engine/runtime/ThreadPool.h"
#include "engine/runtime/Time.h"
#include "tests/fixtures/TestTypes.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using namespace engine;

std::string Path(const std::string& set, const std::string& file) {
    return FixtureBundles(set) + "/" + file;
}

// Lets the pool finish what was posted, so that the next frame's main-thread queue phase
// completes it: the frame count is then deterministic.
void DrainWorkers() {
    ThreadPool::Shared().WaitIdle();
}

// Awaits one request and records when it went on. The request must be set before Wait is started,
// and a frame of -1 means the routine has not resumed yet.
class Waiter : public Behaviour {
public:
    std::shared_ptr<BundleLoadRequest> op;
    int resumedAtFrame = -1;
    Object* result = nullptr;
    Routine Wait() {
        co_await op;
        resumedAtFrame = Time::frameCount();
        result = op->asset();
    }
};

class BundleServiceThreadsTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        RegisterTestTypes();
    }
};

TEST_F(BundleServiceThreadsTest, BackgroundLoadsOfABundleCompleteInRequestOrder) {
    auto open = Bundle::LoadFromFileAsync(Path("content", "ui/atlas.bytes"));
    EXPECT_FALSE(open->isDone());
    DrainWorkers();
    EXPECT_FALSE(open->isDone()) << "completion waits for the main thread";
    Step(1);
    ASSERT_TRUE(open->isDone());
    Bundle* atlas = open->bundle();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(Bundle::Find("ui/atlas.bytes"), atlas);

    std::vector<int> order;
    // The mix is deliberate: single, list and sub-asset loads, a repeated one and one that finds
    // nothing share a single queue and must keep their places in it.
    std::vector<std::shared_ptr<BundleLoadRequest>> ops = {
        atlas->LoadAssetAsync("common", Texture2D::StaticType()),
        atlas->LoadAssetAsync("btn_ok", Sprite::StaticType()),
        atlas->LoadAllAssetsAsync(Sprite::StaticType()),
        atlas->LoadAssetWithSubAssetsAsync("common", Object::StaticType()),
        atlas->LoadAssetAsync("common", Texture2D::StaticType()),
        atlas->LoadAssetAsync("missing", Texture2D::StaticType()),
    };
    for (size_t i = 0; i < ops.size(); ++i) {
        // The index is copied because the loop variable is gone by the time the callback runs; the
        // list is taken by reference and outlives the step below.
        ops[i]->OnCompleted([&order, i](AsyncOperation&) { order.push_back(static_cast<int>(i)); });
    }
    // Finished work on a worker does not lower this count; it falls to 0 only when the main thread
    // has completed the loads.
    EXPECT_EQ(atlas->pendingLoads(), ops.size());
    DrainWorkers();
    Step(1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(atlas->pendingLoads(), 0u);
    auto* tex = dynamic_cast<Texture2D*>(ops[0]->asset());
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(ops[4]->asset(), tex) << "a second load gives the same object";
    EXPECT_EQ(atlas->LoadAsset<Texture2D>("common"), tex);
    EXPECT_EQ(dynamic_cast<Sprite*>(ops[1]->asset())->texture(), tex);
    // The counts match the direct loads of this bundle: two sprites, or the texture with its two
    // sprites.
    EXPECT_EQ(ops[2]->allAssets().size(), 2u);
    EXPECT_EQ(ops[3]->allAssets().size(), 3u);
    EXPECT_EQ(ops[5]->asset(), nullptr);
    EXPECT_TRUE(ops[5]->isDone());
}

TEST_F(BundleServiceThreadsTest, RoutinesAwaitOperationsOnTheVirtualClock) {
    Bundle* atlas = Bundle::LoadFromFile(Path("content", "ui/atlas.bytes"));
    ASSERT_NE(atlas, nullptr);
    SceneObject* so = SceneObject::Create("W");
    auto* w = so->AddComponent<Waiter>();
    w->op = atlas->LoadAssetAsync("common", Texture2D::StaticType());
    w->StartRoutine(w->Wait());
    // The worker may finish at any time; draining first fixes the frame it completes in.
    DrainWorkers();
    // Stepping once moves the frame count on by one, and the drained load completes within that
    // frame. The routine must resume in the same frame, not one later.
    const int completedIn = Time::frameCount() + 1;
    Step(1);
    EXPECT_EQ(w->resumedAtFrame, completedIn) << "resumes in the frame it completed";
    EXPECT_EQ(w->result, atlas->LoadAsset<Texture2D>("common"));
}

TEST_F(BundleServiceThreadsTest, AskingForAResultCompletesItAndTheEarlierOnesNow) {
    auto open = Bundle::LoadFromFileAsync(Path("widgets", "ui/windows.bytes"));
    Bundle* windows = open->bundle();  // waits for the read and completes at once
    ASSERT_NE(windows, nullptr);
    EXPECT_TRUE(open->isDone());

    std::vector<std::string> order;
    auto first = windows->LoadAssetAsync("back", Texture2D::StaticType());
    auto second = windows->LoadAssetAsync("alert", ObjectTemplate::StaticType());
    auto third = windows->LoadAssetAsync("item", ObjectTemplate::StaticType());
    first->OnCompleted([&](AsyncOperation&) { order.push_back("first"); });
    second->OnCompleted([&](AsyncOperation&) { order.push_back("second"); });
    third->OnCompleted([&](AsyncOperation&) { order.push_back("third"); });
    // Asking for the second result also completes the first, so that request order holds, but
    // leaves the third waiting. Its callback comes only with the later step.
    auto* alert = dynamic_cast<ObjectTemplate*>(second->asset());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    // The template's same-bundle references were decoded on the worker with it.
    auto* panel = alert->GetComponent<TestPanel>();
    EXPECT_EQ(panel->background.Get(), first->asset());
    EXPECT_EQ(panel->itemTemplate.Get(), windows->LoadAsset<ObjectTemplate>("item"));
    DrainWorkers();
    Step(1);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(third->asset(), panel->itemTemplate.Get());
}

TEST_F(BundleServiceThreadsTest, DuplicateBackgroundOpensFailWithTheEngineError) {
    auto a = Bundle::LoadFromFileAsync(Path("content", "ui/photos.bytes"));
    auto b = Bundle::LoadFromFileAsync(Path("content", "ui/photos.bytes"));
    DrainWorkers();
    ClearLogs();
    Step(1);
    ASSERT_TRUE(a->isDone() && b->isDone());
    // Opens of different requests finish in the order their reads do: one of them wins.
    Bundle* winner = a->bundle() ? a->bundle() : b->bundle();
    ASSERT_NE(winner, nullptr);
    // True when exactly one of the two is null: with the first refused and the second open, both
    // sides are true. If both failed or both succeeded, the sides would differ.
    EXPECT_EQ(a->bundle() == nullptr, b->bundle() != nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find(kBundleAlreadyLoadedError), std::string::npos);

    // A background open pending while the same bundle is opened at once.
    winner->Unload(false);
    auto pending = Bundle::LoadFromFileAsync(Path("content", "ui/photos.bytes"));
    // The direct open takes the name while the background one is still on its way, so the
    // background one finds it taken on completion and ends with null.
    ASSERT_NE(Bundle::LoadFromFile(Path("content", "ui/photos.bytes")), nullptr);
    DrainWorkers();
    ClearLogs();
    Step(1);
    EXPECT_EQ(pending->bundle(), nullptr);
    EXPECT_EQ(LogsContaining(std::string(kBundleAlreadyLoadedFragment)).size(), 1u);

    ClearLogs();
    auto missing = Bundle::LoadFromFileAsync(Path("content", "no/such.bytes"));
    // Reading the result of a file that does not exist ends the wait with null and one log line,
    // without a step.
    EXPECT_EQ(missing->bundle(), nullptr);
    EXPECT_EQ(LogsContaining("cannot open the file").size(), 1u);
}

TEST_F(BundleServiceThreadsTest, UnloadCompletesPendingLoadsAndDestroyEndsThem) {
    Bundle* atlas = Bundle::LoadFromFile(Path("content", "ui/atlas.bytes"));
    auto load = atlas->LoadAssetAsync("common", Texture2D::StaticType());
    // No step is needed: closing the bundle first finishes the loads still pending on it, and the
    // texture survives because the assets are kept.
    atlas->Unload(false);
    ASSERT_TRUE(load->isDone());
    ASSERT_NE(load->asset(), nullptr) << "unloading without the assets keeps what was loaded";
    EXPECT_EQ(load->asset()->name(), "Common");

    Bundle* again = Bundle::LoadFromFile(Path("content", "ui/atlas.bytes"));
    auto cut = again->LoadAssetAsync("common", Texture2D::StaticType());
    // Destroying the bundle object, unlike unloading it, ends a pending load without a result:
    // done, but null.
    Object::DestroyImmediate(again);
    EXPECT_TRUE(cut->isDone());
    EXPECT_EQ(cut->asset(), nullptr);
    DrainWorkers();
    Step(2);  // the worker's late completion finds no bundle
    EXPECT_EQ(cut->asset(), nullptr);
}

// Uses no fixture because it needs two runtimes one after the other, so it registers the types and
// silences the console itself. The requests are declared outside the inner block to survive the
// first runtime.
TEST(BundleRuntimeThreadsTest, WorkBegunUnderAnEndedRuntimeDoesNotReachTheNextOne) {
    engine::Logger::SetConsoleEcho(false);
    RegisterTestTypes();
    std::shared_ptr<BundleOpenRequest> open;
    std::shared_ptr<BundleLoadRequest> load;
    {
        Runtime first;
        Bundle* b = Bundle::LoadFromFile(Path("content", "ui/atlas.bytes"));
        ASSERT_NE(b, nullptr);
        load = b->LoadAssetAsync("common", Texture2D::StaticType());
        open = Bundle::LoadFromFileAsync(Path("content", "ui/photos.bytes"));
    }
    Runtime second;
    // The work begun under the first runtime is finished now, and the two frames give a late
    // completion every chance to arrive in the second one, where it must have no effect.
    DrainWorkers();
    second.Step(1.0f / 30.0f);
    second.Step(1.0f / 30.0f);
    EXPECT_EQ(Bundle::Find("ui/photos.bytes"), nullptr);
    EXPECT_EQ(Bundle::Find("ui/atlas.bytes"), nullptr);
    EXPECT_TRUE(load->isDone());
    EXPECT_EQ(load->asset(), nullptr);
    EXPECT_EQ(open->bundle(), nullptr);
    EXPECT_NE(Bundle::LoadFromFile(Path("content", "ui/atlas.bytes")), nullptr)
        << "the name is free in the new runtime";
    engine::Logger::SetConsoleEcho(true);
}

}  // namespace
}  // namespace qov::test
