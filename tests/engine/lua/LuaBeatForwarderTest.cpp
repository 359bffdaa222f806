/*
 * Runs a LuaBeatForwarder component inside a real Runtime and watches from the script side how
 * engine frames become calls on FrameBeat, LateFrameBeat and PhysicsStepBeat. Each test first
 * prepares the Lua tables, then attaches the forwarder to the state, then steps the runtime and
 * reads back Lua globals and the errors the fixture collected. Attach comes after the tables are
 * set up because it looks them up and reports missing ones at once.
 */
#include "engine/lua/LuaBeatForwarder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/lua/LuaCallback.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/Time.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

class LuaBeatForwarderTest : public testing::LuaFixture {
protected:
    void SetUp() override {
        // The base set-up comes first and its tear-down last, so the runtime is created and
        // destroyed within the fixture's own lifetime.
        LuaFixture::SetUp();
        runtime = std::make_unique<Runtime>();
        host = SceneObject::Create("LuaHost");
        forwarder = host->AddComponent<LuaBeatForwarder>();
        ASSERT_NE(forwarder, nullptr);
    }
    void TearDown() override {
        runtime.reset();
        LuaFixture::TearDown();
    }

    std::unique_ptr<Runtime> runtime;
    // Plain pointers: nothing in this fixture deletes the host or its component.
    SceneObject* host = nullptr;
    LuaBeatForwarder* forwarder = nullptr;
};

TEST_F(LuaBeatForwarderTest, ForwardsEveryBeatWithItsTimes) {
    ASSERT_TRUE(state->Start());
    ASSERT_TRUE(Run(R"(
        frames, lates, steps = {}, 0, {}
        FrameBeat:Add(function(dt, udt) frames[#frames + 1] = dt .. "/" .. udt end)
        LateFrameBeat:Add(function() lates = lates + 1 end)
        PhysicsStepBeat:Add(function(step) steps[#steps + 1] = step end)
    )"));
    forwarder->Attach(state.get());
    // With scale 0.5 a 0.1 step gives a dt of 0.05, the part before the slash in each frames
    // entry. The scale is static, so it is put back to 1 for later tests.
    Time::SetTimeScale(0.5f);
    runtime->Step(0.1f);
    runtime->Step(0.1f);
    Time::SetTimeScale(1.0f);
    ASSERT_TRUE(Run("f = #frames; first = frames[1]; s = #steps; step = steps[1]"));
    EXPECT_EQ(Number("f"), 2);
    EXPECT_EQ(Number("lates"), 2);
    EXPECT_THAT(String("first"), HasSubstr("0.05"));
    EXPECT_GT(Number("s"), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("step")), Time::fixedStep());
    EXPECT_TRUE(errors.empty());
}

TEST_F(LuaBeatForwarderTest, MissingTablesAreReportedAndTheOthersRun) {
    // Start() is not called here, so the script's own LateFrameBeat is the sole beat table and a
    // bare Dispatch function is enough.
    ASSERT_TRUE(Run("lates = 0; LateFrameBeat = { Dispatch = function() lates = lates + 1 end }"));
    forwarder->Attach(state.get());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message, "Lua table FrameBeat not exists");
    EXPECT_EQ(errors[1].message, "Lua table PhysicsStepBeat not exists");
    runtime->Step(0.1f);
    EXPECT_EQ(Number("lates"), 1);
}

TEST_F(LuaBeatForwarderTest, AnErroringBeatIsReportedAndFramesGoOn) {
    ASSERT_TRUE(state->Start());
    ASSERT_TRUE(Run(R"(
        n = 0
        FrameBeat:Add(function() n = n + 1; error("beat failed") end)
    )"));
    forwarder->Attach(state.get());
    runtime->Step(0.1f);
    runtime->Step(0.1f);
    // A count of 2 shows that the error in the first frame did not detach the handler.
    EXPECT_EQ(Number("n"), 2);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0].message, HasSubstr("beat failed"));
}

// One failing handler must not keep the later ones of its beat from running, every frame.
TEST_F(LuaBeatForwarderTest, AFailingHandlerIsReportedAndTheOthersStillRun) {
    ASSERT_TRUE(state->Start());
    ASSERT_TRUE(Run(R"(
        before, after, late = 0, 0, 0
        local obj = {}
        function obj:fail() error("handler failed") end
        FrameBeat:Add(function() before = before + 1 end)
        FrameBeat:Add(obj.fail, obj)
        FrameBeat:Add(function() after = after + 1 end)
        LateFrameBeat:Add(function() late = late + 1 end)
    )"));
    forwarder->Attach(state.get());
    runtime->Step(0.1f);
    runtime->Step(0.1f);
    EXPECT_EQ(Number("before"), 2);
    EXPECT_EQ(Number("after"), 2);
    EXPECT_EQ(Number("late"), 2);
    ASSERT_EQ(errors.size(), 2u);
    for (const LuaError& e : errors) {
        EXPECT_THAT(e.message, HasSubstr("handler failed"));
        EXPECT_THAT(e.traceback, HasSubstr("test:4: in function"));
    }
    EXPECT_EQ(state->GetTop(), 0);
}

TEST_F(LuaBeatForwarderTest, DrainsQueuedReleasesAfterTheFrameBeat) {
    ASSERT_TRUE(state->Start());
    forwarder->Attach(state.get());
    ASSERT_TRUE(Run("function f() end"));
    size_t base = state->liveRefCount();
    auto cb = std::make_unique<LuaCallback<void()>>(state->GetFunction("f"));
    state->EnterCall();  // as if a script were running
    // Releasing inside a call only queues the reference. LeaveCall() does not drain the queue
    // either, hence base + 1 until the next step.
    cb.reset();
    state->LeaveCall();
    EXPECT_EQ(state->liveRefCount(), base + 1);
    runtime->Step(0.1f);
    EXPECT_EQ(state->liveRefCount(), base);
}

TEST_F(LuaBeatForwarderTest, DoesNothingOnceItsStateIsGone) {
    ASSERT_TRUE(state->Start());
    forwarder->Attach(state.get());
    EXPECT_EQ(forwarder->state(), state.get());
    state->Dispose();
    // The fixture still owns the state object, yet the forwarder reports null as soon as it is
    // disposed.
    EXPECT_EQ(forwarder->state(), nullptr);
    runtime->Step(0.1f);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace engine
