/*
 * Checks when waits fire and how they are replaced, stopped and queried by name, using plain C++
 * actions. The tests arm waits through the static QOVCo calls, advance the runtime with Frames,
 * and compare `fired`, to which the recorded actions append in the order they run. QOVCo is never
 * handed the scheduler, so SetUp has to add that component before a test arms a wait. Time
 * settings are shared by the whole runtime, so they are set again once a test has changed them.
 */
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/waits/QOVCo.h"
#include "core/waits/QOVScheduler.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Time.h"
#include "script/StringMappingData.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;

// A quarter second is exact in binary, so frame sums land on whole seconds: 4 frames are exactly 1
// s, and the time strings can be compared for equality.
constexpr float kDt = 0.25f;

// A scheduler on a fresh runtime; `fired` records which action ran at which scaled time.
class QOVCoTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        object_ = engine::SceneObject::Create("QOVApp");
        scheduler_ = object_->AddComponent<QOVScheduler>();
    }
    void TearDown() override {
        // The scale is static; a test that leaves it at 0 would otherwise freeze timed waits in
        // the next one.
        engine::Time::SetTimeScale(1.0f);
        RuntimeFixture::TearDown();
    }

    QOVCo::Action Record(const std::string& label) {
        return [this, label] { fired.push_back(label); };
    }
    QOVCo::Action RecordTime(const std::string& label) {
        return [this, label] {
            fired.push_back(label + "@" + std::to_string(engine::Time::timeAsDouble()));
        };
    }
    void Frames(int n) { Step(n, kDt); }

    engine::SceneObject* object_ = nullptr;
    QOVScheduler* scheduler_ = nullptr;
    std::vector<std::string> fired;
};

TEST_F(QOVCoTest, FrameWaitOfZeroOrLessFiresInsideTheCall) {
    for (int frames : {0, -3}) {
        fired.clear();
        QOVCo::WaitForFrame(frames, Record("a"), "x");
        EXPECT_THAT(fired, ElementsAre("a")) << frames;
        EXPECT_FALSE(QOVCo::IsWaitPending("x")) << frames;
    }
    // Two more frames must add nothing; `fired` was cleared in each round, so it holds just the
    // entry from -3.
    Frames(2);
    EXPECT_THAT(fired, ElementsAre("a"));
}

TEST_F(QOVCoTest, FrameWaitCountsFrames) {
    QOVCo::WaitForFrame(3, Record("a"), "x");
    Frames(2);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(QOVCo::IsWaitPending("x"));
    Frames(1);
    EXPECT_THAT(fired, ElementsAre("a"));
    EXPECT_FALSE(QOVCo::IsWaitPending("x"));
}

// The second wait counts from t = 1, so it is due at 1 + 5 = 6 s, frame 24. The first would have
// shown up at t = 2 had it survived.
TEST_F(QOVCoTest, ReplacingByNameFiresOnlyTheSecondFromItsOwnStart) {
    QOVCo::WaitForTime(2.0f, RecordTime("a"), "x");
    Frames(4);  // t = 1
    QOVCo::WaitForTime(5.0f, RecordTime("b"), "x");
    Frames(19);  // t = 5.75
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(QOVCo::IsWaitPending("x"));
    Frames(1);  // t = 6
    EXPECT_THAT(fired, ElementsAre("b@" + std::to_string(6.0)));
    EXPECT_FALSE(QOVCo::IsWaitPending("x"));
    Frames(20);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(QOVCoTest, WaitOfInfiniteSecondsNeverFiresButCanBeStopped) {
    const float forever = std::numeric_limits<float>::infinity();
    QOVCo::WaitForTime(forever, Record("named"), "x");
    QOVCo::WaitForTime(forever, Record("unnamed"), "");
    // 100 frames of an hour each, 360000 s in all, still leave both waits unfired.
    Step(100, 3600.0f);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(QOVCo::IsWaitPending("x"));
    QOVCo::StopWait("x");
    EXPECT_FALSE(QOVCo::IsWaitPending("x"));
    // Re-armed under the same name with a finite time, it fires as usual.
    QOVCo::WaitForTime(forever, Record("named"), "x");
    QOVCo::WaitForTime(0.5f, Record("finite"), "x");
    Frames(2);
    EXPECT_THAT(fired, ElementsAre("finite"));
}

// Many long waits pending: each still fires on its own frame, the others untouched.
TEST_F(QOVCoTest, ManyPendingWaitsFireEachOnTheirOwnFrame) {
    // A wait of i * 0.25 s falls due on frame i, the same frame as the wait of i frames, so the
    // pairs share a frame.
    for (int i = 1; i <= 300; ++i) {
        QOVCo::WaitForFrame(i, Record("f" + std::to_string(i)), "f" + std::to_string(i));
        QOVCo::WaitForTime(static_cast<float>(i) * kDt, Record("t" + std::to_string(i)),
                           "t" + std::to_string(i));
    }
    for (int i = 2; i <= 300; i += 2) {
        QOVCo::StopWait("f" + std::to_string(i));
        QOVCo::StopWait("t" + std::to_string(i));
    }
    for (int frame = 1; frame <= 300; ++frame) {
        fired.clear();
        Frames(1);
        const std::string n = std::to_string(frame);
        if (frame % 2 == 1) {
            // ElementsAre checks order too: the frame wait, armed first, must run before the timed
            // one.
            EXPECT_THAT(fired, ElementsAre("f" + n, "t" + n)) << frame;
        } else {
            EXPECT_TRUE(fired.empty()) << frame;
        }
    }
    // Neither fired nor stopped waits may leave a routine behind in the runtime.
    EXPECT_EQ(runtime().routineCount(), 0u);
}

TEST_F(QOVCoTest, UnnamedWaitRunsButCannotBeStoppedOrQueried) {
    QOVCo::WaitForTime(1.0f, RecordTime("a"), "");
    EXPECT_FALSE(QOVCo::IsWaitPending(""));
    // The empty name matches no wait, so this must not cancel the unnamed one, which still fires
    // at 1 s.
    QOVCo::StopWait("");
    Frames(4);
    EXPECT_THAT(fired, ElementsAre("a@" + std::to_string(1.0)));
}

TEST_F(QOVCoTest, StopWaitCancelsOnlyThatName) {
    QOVCo::WaitForTime(1.0f, Record("a"), "a");
    QOVCo::WaitForFrame(2, Record("b"), "b");
    QOVCo::StopWait("a");
    EXPECT_FALSE(QOVCo::IsWaitPending("a"));
    EXPECT_TRUE(QOVCo::IsWaitPending("b"));
    // Eight frames reach t = 2, well past the 1 s at which "a" would have fired.
    Frames(8);
    EXPECT_THAT(fired, ElementsAre("b"));
}

TEST_F(QOVCoTest, StopWaitAfterFiringDoesNothing) {
    QOVCo::WaitForFrame(1, Record("a"), "x");
    Frames(1);
    QOVCo::StopWait("x");
    QOVCo::WaitForFrame(1, Record("b"), "y");
    // "x" has already ended while "y" is pending; stopping the old name must not hit the newer
    // wait.
    QOVCo::StopWait("x");
    Frames(1);
    EXPECT_THAT(fired, ElementsAre("a", "b"));
}

TEST_F(QOVCoTest, ActionRearmingItsOwnNameRunsAtEachFrameEnd) {
    int runs = 0;
    std::vector<int> frames;
    // The lambda refers to itself and to the locals by reference, so no wait may outlive this test
    // body. The third run arms nothing, which ends the chain.
    std::function<void()> rearm = [&] {
        frames.push_back(engine::Time::frameCount());
        if (++runs < 3) {
            QOVCo::WaitForEndOfFrame(rearm, "loop");
        }
    };
    QOVCo::WaitForEndOfFrame(rearm, "loop");
    EXPECT_TRUE(QOVCo::IsWaitPending("loop"));
    Frames(1);
    EXPECT_TRUE(QOVCo::IsWaitPending("loop"));  // re-armed under the name it just left
    Frames(4);
    // The fallback avoids indexing an empty vector, so a loop that never ran fails in the matcher
    // instead.
    const int first = frames.empty() ? 0 : frames[0];
    EXPECT_THAT(frames, ElementsAre(first, first + 1, first + 2));
    EXPECT_FALSE(QOVCo::IsWaitPending("loop"));
}

// The outer action runs inside WaitForFrame and arms "x" again. When that outer call returns, it
// must not clear the name now held by the inner wait.
TEST_F(QOVCoTest, FrameWaitRearmedInsideItsOwnCallStaysPending) {
    QOVCo::WaitForFrame(
        0, [this] { QOVCo::WaitForEndOfFrame(Record("end"), "x"); }, "x");
    EXPECT_TRUE(QOVCo::IsWaitPending("x"));
    Frames(1);
    EXPECT_THAT(fired, ElementsAre("end"));
    EXPECT_FALSE(QOVCo::IsWaitPending("x"));
}

TEST_F(QOVCoTest, TimeScaleZeroFreezesTimedWaits) {
    QOVCo::WaitForTime(1.0f, Record("a"), "x");
    engine::Time::SetTimeScale(0.0f);
    // Forty frames would be 10 s at normal scale, yet scaled time stands still. After the scale
    // returns, the full 1 s, or 4 frames, is still to run.
    Frames(40);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(QOVCo::IsWaitPending("x"));
    engine::Time::SetTimeScale(1.0f);
    Frames(4);
    EXPECT_THAT(fired, ElementsAre("a"));
}

TEST_F(QOVCoTest, PhysicsStepWaitFiresAtTheNextFixedStep) {
    engine::Time::SetFixedStep(0.5f);
    QOVCo::WaitForPhysicsStep(Record("a"), "p");
    Frames(1);  // 0.25 s: no fixed step yet
    EXPECT_TRUE(fired.empty());
    Frames(1);
    EXPECT_THAT(fired, ElementsAre("a"));
    EXPECT_FALSE(QOVCo::IsWaitPending("p"));
    // The TearDown above adds only the time scale, so the test sets the fixed step itself.
    engine::Time::SetFixedStep(0.02f);
}

TEST_F(QOVCoTest, EndOfFrameWaitFiresAfterTheFrameCallbacks) {
    // Armed before the frame wait on purpose: the expected order comes from the phase of the
    // frame, not from the order of arming.
    QOVCo::WaitForEndOfFrame(Record("end"), "e");
    QOVCo::WaitForFrame(1, Record("frame"), "f");
    Frames(1);
    EXPECT_THAT(fired, ElementsAre("frame", "end"));
}

TEST_F(QOVCoTest, CacheIndexNamesResolveThroughTheStringCache) {
    StringMappingData::AddLuaCacheString("first");
    StringMappingData::AddLuaCacheString("second");
    // Indices count from zero, so 1 resolves to "second".
    QOVCo::WaitForEndOfFrame(Record("a"), 1);
    EXPECT_TRUE(QOVCo::IsWaitPending("second"));
    QOVCo::StopWait(1);
    EXPECT_FALSE(QOVCo::IsWaitPending("second"));
    // An index out of range is the empty name: the wait runs unnamed.
    QOVCo::WaitForEndOfFrame(Record("b"), 7);
    QOVCo::StopWait(7);
    Frames(1);
    EXPECT_THAT(fired, ElementsAre("b"));
}

TEST_F(QOVCoTest, WithoutASchedulerEveryWaitIsIgnored) {
    engine::Object::DestroyImmediate(scheduler_);
    Frames(1);
    ASSERT_EQ(QOVScheduler::Instance(), nullptr);
    // A wait of 0 frames normally runs inside the call; without a scheduler even that one is
    // dropped.
    QOVCo::WaitForFrame(0, Record("a"), "x");
    QOVCo::WaitForEndOfFrame(Record("b"), "y");
    EXPECT_FALSE(QOVCo::IsWaitPending("y"));
    Frames(2);
    EXPECT_TRUE(fired.empty());
}

TEST_F(QOVCoTest, SchedulerResetStopsEveryWaitAndTheNamesGoWithCoReset) {
    QOVCo::WaitForTime(1.0f, Record("a"), "a");
    QOVCo::WaitForEndOfFrame(Record("b"), "");
    // The two resets do different work: the scheduler stops the running waits, named or not, and
    // QOVCo forgets the names.
    scheduler_->Reset();
    QOVCo::Reset();
    EXPECT_FALSE(QOVCo::IsWaitPending("a"));
    Frames(8);
    EXPECT_TRUE(fired.empty());
}

TEST_F(QOVCoTest, DestroyedSchedulerLeavesNoStaleNames) {
    QOVCo::WaitForTime(1.0f, Record("a"), "a");
    // No QOVCo::Reset follows: destroying the owning object must by itself end the wait and its
    // name.
    engine::Object::Destroy(object_);
    Frames(1);
    EXPECT_FALSE(QOVCo::IsWaitPending("a"));
    Frames(8);
    EXPECT_TRUE(fired.empty());
}

}  // namespace
}  // namespace qov::test
