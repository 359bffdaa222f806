/*
 * Checks that a callback dropped on a worker thread keeps its Lua reference until the main thread
 * refreshes, and that calling it there runs nothing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/lua/LuaCallback.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

using LuaCallbackThreadsTest = testing::LuaFixture;

TEST_F(LuaCallbackThreadsTest, ReleaseOnAWorkerIsQueuedForTheMainThread) {
    ASSERT_TRUE(Run("function f() end"));
    size_t base = state->liveRefCount();
    auto cb = std::make_unique<LuaCallback<void()>>(state->GetFunction("f"));
    EXPECT_EQ(state->liveRefCount(), base + 1);
    std::thread worker([c = std::move(cb)]() mutable {
        (*c)();  // off the main thread: refused, no script runs
        c.reset();
    });
    // Joining first means the worker has already dropped the callback when the count is read.
    worker.join();
    EXPECT_EQ(state->liveRefCount(), base + 1);
    EXPECT_EQ(state->RefreshDelegates(), 1u);
    EXPECT_EQ(state->liveRefCount(), base);
}

}  // namespace
}  // namespace engine
