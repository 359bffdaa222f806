/*
 * Checks the scheduler together with a Lua state: the global end-of-frame function it calls each
 * frame, and waits whose action is a script function. Scripts are loaded with Run, frames are
 * advanced with Step, and results are read back from Lua globals. Waits are armed both from C++,
 * through Function, and from scripts, through the QOVCo table. Several tests clear the state or
 * reset the scheduler midway to see which references, names and waits survive.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/waits/QOVCo.h"
#include "core/waits/QOVScheduler.h"
#include "tests/support/LuaHostFixture.h"

namespace qov::test {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

// A wait of 0.5 s is due on the second frame, and four frames make one second.
constexpr float kDt = 0.25f;

class QOVSchedulerTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        // Needs the host from the base SetUp, and gives each test a running state before its first
        // Run.
        StartLua();
    }
};

TEST_F(QOVSchedulerTest, EndOfFrameGlobalDefinedLateIsCalledOncePerFrameFromTheNextFrame) {
    Step(3, kDt);
    EXPECT_THAT(LogsContaining(QOVScheduler::kEndOfFrameGlobal), IsEmpty());  // silent miss
    ASSERT_TRUE(
        Run("calls = 0; frames = {}\n"
            "function __G__QOVCO_END_OF_FRAME__() calls = calls + 1 end"));
    // Defining the function does not call it; the count starts with the next frame, then goes 1,
    // then 5 after four more.
    EXPECT_EQ(Number("calls"), 0);
    Step(1, kDt);
    EXPECT_EQ(Number("calls"), 1);
    Step(4, kDt);
    EXPECT_EQ(Number("calls"), 5);
}

TEST_F(QOVSchedulerTest, TheFunctionIsCachedUntilResetOrANewState) {
    ASSERT_TRUE(
        Run("which = ''\n"
            "function __G__QOVCO_END_OF_FRAME__() which = which .. 'a' end"));
    Step(1, kDt);
    ASSERT_TRUE(Run("function __G__QOVCO_END_OF_FRAME__() which = which .. 'b' end"));
    Step(1, kDt);
    // The redefinition is ignored while the old function is cached. Reset drops it, so the next
    // frame appends 'b', giving "aab".
    EXPECT_EQ(String("which"), "aa");
    scheduler_->Reset();
    Step(1, kDt);
    EXPECT_EQ(String("which"), "aab");

    // A soft restart: the reference into the old state is stale and looked up again.
    host_->ClearLua();
    // A frame between clearing and restarting Lua must pass without trouble.
    Step(1, kDt);
    StartLua();
    ASSERT_TRUE(Run("n = 0\nfunction __G__QOVCO_END_OF_FRAME__() n = n + 1 end"));
    Step(2, kDt);
    // Both frames after the restart count, so the new lookup costs no frame.
    EXPECT_EQ(Number("n"), 2);
}

TEST_F(QOVSchedulerTest, ResetStopsThePendingBeatAndTheWaits) {
    ASSERT_TRUE(
        Run("calls = 0\nfunction __G__QOVCO_END_OF_FRAME__() calls = calls + 1 end\n"
            "fired = 0\nfunction onWait() fired = fired + 1 end"));
    QOVCo::WaitForTime(0.5f, Function("onWait"), "w");
    scheduler_->Reset();
    QOVCo::Reset();
    Step(4, kDt);
    EXPECT_EQ(Number("fired"), 0);
    // Reset stops the pending beat but not the calls for good: four frames give exactly four,
    // neither missing one nor doubling.
    EXPECT_EQ(Number("calls"), 4);
}

TEST_F(QOVSchedulerTest, ScriptFunctionWaitsCallOnceWhileTheStateLives) {
    ASSERT_TRUE(Run("hits = 0\nfunction hit() hits = hits + 1 end"));
    QOVCo::WaitForFrame(1, Function("hit"), "a");
    QOVCo::WaitForTime(0.5f, Function("hit"), "b");
    QOVCo::WaitForEndOfFrame(Function("hit"), "c");
    QOVCo::WaitForFrame(0, Function("hit"), "");
    // The wait of 0 frames has run inside its call. The next frame adds "a" and "c" for 3, the
    // second adds "b" for 4, and the later frames add none.
    EXPECT_EQ(Number("hits"), 1);
    Step(1, kDt);
    EXPECT_EQ(Number("hits"), 3);
    Step(4, kDt);
    EXPECT_EQ(Number("hits"), 4);
}

TEST_F(QOVSchedulerTest, ScriptFunctionWaitsAcrossAStateDisposalDoNothing) {
    ASSERT_TRUE(Run("function hit() error('must not run') end"));
    QOVCo::WaitForTime(0.5f, Function("hit"), "t");
    QOVCo::WaitForEndOfFrame(Function("hit"), "e");
    host_->ClearLua();
    StartLua();
    ASSERT_TRUE(
        Run("reported = 0\n"
            "function __G__TRACKBACK_ERROR__() reported = reported + 1 end"));
    // One second passes both due times, so the waits end by themselves, without calling into the
    // new state or reporting an error to it.
    Step(4, kDt);
    EXPECT_FALSE(QOVCo::IsWaitPending("t"));
    EXPECT_FALSE(QOVCo::IsWaitPending("e"));
    EXPECT_EQ(Number("reported"), 0);
    EXPECT_FALSE(host_->luaCallHasError);
}

// The wait's routine owns the script function: however the wait ends, the reference goes at
// once and a full collection frees the function.
TEST_F(QOVSchedulerTest, AnEndedWaitReleasesItsScriptFunctionAtOnce) {
    enum class End { Stopped, Replaced, Fired, SchedulerReset };
    for (End how : {End::Stopped, End::Replaced, End::Fired, End::SchedulerReset}) {
        SCOPED_TRACE(static_cast<int>(how));
        // Tables have no __gc in Lua 5.1, hence the proxy. The do block keeps `p` local, so only
        // `cb` reaches it, and `collected` turns true once that function is freed.
        ASSERT_TRUE(
            Run("collected = false\n"
                "do\n"
                "  local p = newproxy(true)\n"
                "  getmetatable(p).__gc = function() collected = true end\n"
                "  cb = function() local _ = p end\n"
                "end"));
        const size_t refsBefore = state()->liveRefCount();
        QOVCo::WaitForTime(0.5f, Function("cb"), "w");
        // Clearing the global leaves the wait as the sole holder of the function.
        ASSERT_TRUE(Run("cb = nil"));
        state()->FullGC();
        EXPECT_FALSE(Bool("collected")) << "the pending wait keeps its function";
        switch (how) {
            case End::Stopped:
                QOVCo::StopWait("w");
                break;
            case End::Replaced:
                // The replacement is a C++ action and takes no Lua reference, so the count can
                // return to refsBefore.
                QOVCo::WaitForTime(
                    0.5f, [] {}, "w");
                break;
            case End::Fired:
                Step(2, kDt);
                break;
            case End::SchedulerReset:
                scheduler_->Reset();
                break;
        }
        // Checked before the collection: the reference must go when the wait ends, not when
        // garbage is collected.
        EXPECT_EQ(state()->liveRefCount(), refsBefore);
        state()->FullGC();
        EXPECT_TRUE(Bool("collected"));
        // In the Replaced round the empty wait is still pending and would carry over into the next
        // round.
        QOVCo::StopWait("w");
    }
}

// Index 0 resolves to 'cached', the first string added. The frame and end-of-frame waits both fire
// on frame one, giving "fe"; 'time' was stopped before its turn.
TEST_F(QOVSchedulerTest, ScriptsArmAndStopWaitsByNameOrCacheIndex) {
    ASSERT_TRUE(
        Run("log = ''\n"
            "StringMappingData.AddLuaCacheString('cached')\n"
            "QOVCo.WaitForFrame(1, function() log = log .. 'f' end, 'frame')\n"
            "QOVCo.WaitForEndOfFrame(function() log = log .. 'e' end, 0)\n"
            "QOVCo.WaitForTime(0.5, function() log = log .. 't' end, 'time')\n"
            "pendingBefore = QOVCo.IsWaitPending('cached')\n"
            "QOVCo.StopWait('time')"));
    EXPECT_TRUE(Bool("pendingBefore"));
    Step(4, kDt);
    EXPECT_EQ(String("log"), "fe");
    EXPECT_FALSE(QOVCo::IsWaitPending("cached"));
    EXPECT_FALSE(QOVCo::IsWaitPending("time"));
}

TEST_F(QOVSchedulerTest, ScriptsWaitForThePhysicsStepAndResetTheNames) {
    ASSERT_TRUE(
        Run("steps = 0\n"
            "QOVCo.WaitForPhysicsStep(function() steps = steps + 1 end, 'physics')\n"
            "pending = QOVCo.IsWaitPending('physics')\n"
            "QOVCo.WaitForFrame(5, function() end, 'later')\n"
            "QOVCo.Reset()\n"
            "forgotten = not QOVCo.IsWaitPending('later')"));
    EXPECT_TRUE(Bool("pending"));
    EXPECT_TRUE(Bool("forgotten"));
    EXPECT_FALSE(QOVCo::IsWaitPending("physics"));
    Step(3, kDt);
    // QOVCo.Reset only forgets names. The physics wait is no longer found by name, yet its routine
    // still runs once.
    EXPECT_EQ(Number("steps"), 1);
}

// A function that hands itself to a wait of 0 frames re-enters itself through C++ at once:
// the nesting ends in one reported stack overflow, and the frames go on.
TEST_F(QOVSchedulerTest, FunctionWaitingZeroFramesOnItselfEndsInOneStackOverflowError) {
    // The chunk itself must succeed: the overflow is reported where C++ calls the function and
    // does not spread to the outer f().
    ASSERT_TRUE(
        Run("depth = 0\n"
            "function f() depth = depth + 1; QOVCo.WaitForFrame(0, f, '') end\n"
            "f()"));
    EXPECT_THAT(LogsContaining("LUA ERROR: stack overflow"), SizeIs(1));
    // `depth` is raised on entry, before the nested wait, so it counts how often f was really
    // entered before the limit.
    EXPECT_GT(Number("depth"), 10);
    EXPECT_LE(Number("depth"), engine::LuaState::kMaxCallDepth + 1);
    Step(2, kDt);
    // The state must still accept new code after the overflow.
    EXPECT_TRUE(Run("after = 1").ok());
}

}  // namespace
}  // namespace qov::test
