/*
 * Calls one bridge from four threads at once and checks that answers and recording hold up, while
 * messages are delivered on the main thread. Workers only call and queue; the receiver runs later,
 * inside Step.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/native/NativeBridge.h"
#include "engine/runtime/Runtime.h"

namespace engine {
namespace {

TEST(NativeBridgeThreadsTest, CallsAndMessagesFromOtherThreadsArriveOnTheMainThread) {
    Runtime runtime;
    NativeBridge bridge;
    bridge.SetRecording(true);
    bridge.SetAnswer("getAppMaxHeight", int32_t{720});
    std::thread::id mainId = std::this_thread::get_id();
    // Plain variables are enough, as the receiver runs on the main thread. `wrongAnswers` is
    // atomic because workers write it.
    int delivered = 0;
    bool allOnMain = true;
    bridge.SetReceiver("QOVSDK", [&](const std::string&, const std::string&) {
        ++delivered;
        allOnMain = allOnMain && std::this_thread::get_id() == mainId;
    });

    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (bridge.CallInt("getAppMaxHeight") != 720) {
                    ++wrongAnswers;
                }
                bridge.SendMessage("QOVSDK", "BeCallFunc2", std::to_string(i));
            }
        });
    }
    // Joined before the step, so that one frame finds all 4 x 50 = 200 messages queued.
    for (auto& w : workers) {
        w.join();
    }
    runtime.Step(0.02f);
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(delivered, 200);
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(bridge.RecordedCalls().size(), 200u);
}

}  // namespace
}  // namespace engine
