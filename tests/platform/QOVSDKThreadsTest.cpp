/*
 * Checks native calls made from pool threads: that they reach the bridge escaped and complete
 * while the main thread makes calls of its own, and how a failing one is reported. Each test
 * queues work through the component built in SetUp, then waits for the pool to go idle before it
 * looks at the results. Replies and failures are set on the shared bridge first, since a pool call
 * may run at once.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/FrameworkHooks.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/ThreadPool.h"
#include "platform/QOVSDK.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;

class QOVSDKThreadsTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        InstallFrameworkHooks();
        sdk_ = engine::SceneObject::Create("QOVSDK")->AddComponent<QOVSDK>();
    }
    QOVSDK* sdk_ = nullptr;
};

TEST_F(QOVSDKThreadsTest, CallNativeThreadCallsFromAPoolThreadBesideMainThreadCalls) {
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SetRecording(true);
    // The native side answers the pool thread's call through the main-thread queue.
    bridge.AddReply("callNative", {"QOVSDK", "BeCallFunc2", R"({"opCode":5})", std::nullopt});
    std::vector<std::string> got;
    sdk_->AddSdkCallback(5, QOVSDK::SdkCallback([&](const std::string& j) { got.push_back(j); }));
    constexpr int kCalls = 50;
    for (int i = 0; i < kCalls; ++i) {
        sdk_->CallNativeThread(R"({"a":"b c"})");
        sdk_->TpBind("fb");
    }
    // Idle first, then one frame: the replies sit in the main-thread queue, and a Step taken
    // earlier could miss those of calls still running.
    engine::ThreadPool::Shared().WaitIdle();
    Step();
    int pooled = 0;
    for (const auto& c : bridge.RecordedCalls()) {
        if (c.method == "callNative") {
            ++pooled;
            EXPECT_EQ(engine::NativeBridge::FormatCall(c.method, c.args),
                      R"(callNative("%7B%22a%22%3A%22b%20c%22%7D"))");
        }
    }
    EXPECT_EQ(pooled, kCalls);
    EXPECT_EQ(got.size(), static_cast<size_t>(kCalls));
}

TEST_F(QOVSDKThreadsTest, AFailingPoolCallWritesOneLineAndBlamesNoMainThreadCall) {
    engine::NativeBridge::Default().SetFailure("callNative", "gone");
    // Clears what an earlier call may have left, since the last check needs an empty failure.
    QOVSDK::ClearNativeFailure();
    sdk_->CallNativeThread("{}");
    engine::ThreadPool::Shared().WaitIdle();
    EXPECT_EQ(LogsContaining("native call callNative failed: gone").size(), 1u);
    EXPECT_EQ(QOVSDK::NativeFailure(), "");
}

}  // namespace
}  // namespace qov::test
