/*
 * Drives the engine's frame loop by hand and checks what a frame does: phase order, clock values,
 * posted tasks, render callbacks, key edges and teardown. The tests advance the fixture's runtime
 * with Step or with the runtime's own run loops, then read the outcome from Time, captured lists
 * and recorded logs. Expected frame numbers count from a fresh runtime, whose first frame is 1, so
 * an extra Step anywhere shifts them.
 */
#include "engine/runtime/Runtime.h"

#include <cmath>
#include <limits>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/runtime/Time.h"
#include "tests/engine/object/EngineTestKit.h"

namespace engine::test {
namespace {

class RuntimeTest : public EngineTest {};

// Notes every phase of one frame into a shared list.
struct PhaseProbe : Behaviour {
    // Must be set before the first Step, as the hooks use it without a null check.
    std::vector<std::string>* order = nullptr;
    void OnStart() override { order->push_back("start"); }
    void OnPhysicsStep() override { order->push_back("physics"); }
    void OnFrame() override { order->push_back("frame"); }
    void OnLateFrame() override { order->push_back("late"); }
};

TEST_F(RuntimeTest, FrameRunsPhasesInFixedOrder) {
    std::vector<std::string> order;
    runtime->SetInputUpdate(
        [&] { order.push_back("input:" + std::to_string(Time::frameCount())); });
    auto* probe = SceneObject::Create("p")->AddComponent<PhaseProbe>();
    probe->order = &order;
    // The list comes in as a parameter because a coroutine copies its parameters into its own
    // frame. A capture would be read through the lambda object, which would then have to outlive
    // every resumption.
    auto body = [](std::vector<std::string>* order) -> Routine {
        co_await NextPhysicsStep{};
        order->push_back("routine:physics");
        co_await NextFrame{};
        order->push_back("routine:frame");
        co_await EndOfFrame{};
        order->push_back("routine:eof");
    };
    Step();  // start
    probe->StartRoutine(body(&order));
    runtime->Post([&] { order.push_back("post"); });
    runtime->AddRenderCallback([&] { order.push_back("render"); });
    // Drops what the first frame recorded, so the list holds frames 2 and 3 only.
    order.clear();
    Step();
    Step();
    // A wait begun in a frame's physics step resumes in the next frame's routine phase.
    EXPECT_EQ(order,
              (std::vector<std::string>{"input:2", "physics", "routine:physics", "post", "frame",
                                        "late", "render", "input:3", "physics", "frame",
                                        "routine:frame", "late", "render", "routine:eof"}));
}

TEST_F(RuntimeTest, ClockTracksScaledUnscaledSmoothedAndFrames) {
    EXPECT_EQ(Time::frameCount(), 0);
    Time::SetTimeScale(0.5f);
    // Four steps of 0.1 at scale 0.5 give 4 * 0.05 = 0.2 scaled and 0.4 unscaled seconds. The
    // deltas are all equal, so the smoothed one is 0.05 as well.
    Step(4, 0.1f);
    EXPECT_EQ(Time::frameCount(), 4);
    EXPECT_NEAR(Time::time(), 0.2f, 1e-6f);
    EXPECT_NEAR(Time::unscaledTime(), 0.4f, 1e-6f);
    EXPECT_NEAR(Time::deltaTime(), 0.05f, 1e-7f);
    EXPECT_NEAR(Time::unscaledDeltaTime(), 0.1f, 1e-7f);
    EXPECT_NEAR(Time::smoothedDeltaTime(), 0.05f, 1e-6f);
    Time::SetTimeScale(1.0f);
    // One long frame pulls the smoothed delta up only part of the way, between the old 0.05 and
    // the new 0.3.
    Step(1, 0.3f);
    EXPECT_GT(Time::smoothedDeltaTime(), 0.05f);
    EXPECT_LT(Time::smoothedDeltaTime(), 0.3f);
    // Bad inputs are refused rather than poisoning the clock.
    Time::SetTimeScale(-1.0f);
    Time::SetTimeScale(std::numeric_limits<float>::quiet_NaN());
    Time::SetFixedStep(0.0f);
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_EQ(Time::fixedStep(), 0.02f);
    const float before = Time::time();
    // Both steps still count as frames, 4 + 1 + 2 = 7, but neither moves the time.
    Step(1, std::numeric_limits<float>::infinity());
    Step(1, -5.0f);
    EXPECT_EQ(Time::time(), before);
    EXPECT_EQ(Time::frameCount(), 7);
}

TEST_F(RuntimeTest, RunFramesAdvancesOneTargetIntervalEachAndStopsOnQuit) {
    struct Case {
        int fps;
        float interval;
    };
    for (const Case& c : {Case{60, 1.0f / 60.0f}, Case{0, 1.0f / 30.0f}, Case{-1, 1.0f / 30.0f}}) {
        // The new runtime is built before the assignment frees the old one, so the two overlap
        // briefly and the old one's destructor must leave the new one's state alone. The count
        // starts from 0 again in each pass.
        runtime = std::make_unique<Runtime>();
        Application::SetTargetFrameRate(c.fps);
        EXPECT_FLOAT_EQ(Runtime::FrameInterval(), c.interval);
        runtime->RunFrames(10);
        EXPECT_EQ(Time::frameCount(), 10);
        EXPECT_NEAR(Time::time(), 10 * c.interval, 1e-5f);
    }
    struct Quitter : Behaviour {
        int frames = 0;
        void OnFrame() override {
            if (++frames == 3) {
                Application::Quit();
            }
        }
    };
    SceneObject::Create("q")->AddComponent<Quitter>();
    // The last pass above left the count at 10. Quit comes in the third frame from here, which
    // still counts, so the loop ends at 13 instead of 110.
    runtime->RunFrames(100);
    EXPECT_EQ(Time::frameCount(), 13);
    EXPECT_TRUE(Application::isQuitting());
    Application::SetTargetFrameRate(-1);
}

TEST_F(RuntimeTest, RunRealtimeStepsUntilToldToStop) {
    Application::SetTargetFrameRate(1000);
    int frames = 0;
    // The predicate is asked before each frame: calls 1 to 3 return true and call 4 returns false,
    // which makes three frames.
    runtime->RunRealtime([&] { return ++frames <= 3; });
    EXPECT_EQ(Time::frameCount(), 3);
    Application::SetTargetFrameRate(-1);
}

TEST_F(RuntimeTest, PostedTasksRunOnceNextFrameAndMayPostMore) {
    std::vector<int> ran;
    // Frame 1 records 1, queues the inner task and then throws. The throw is logged once and must
    // not stop the second task, which records -1 in the same frame. The inner task waits for frame
    // 2, and the third Step shows that nothing runs again.
    runtime->Post([&] {
        ran.push_back(Time::frameCount());
        runtime->Post([&] { ran.push_back(Time::frameCount()); });
        throw std::runtime_error("task failed");
    });
    runtime->Post([&] { ran.push_back(-Time::frameCount()); });
    EXPECT_EQ(runtime->pendingPosts(), 2u);
    Step();
    Step();
    Step();
    EXPECT_EQ(ran, (std::vector<int>{1, -1, 2}));
    EXPECT_EQ(Logs(LogType::Exception).size(), 1u);
}

TEST_F(RuntimeTest, StepInsideFrameIsRefused) {
    struct Nested : Behaviour {
        // If the nested call were accepted, it would reach this hook again and recurse without
        // end.
        void OnFrame() override { Runtime::Current()->Step(0.02f); }
    };
    SceneObject::Create("n")->AddComponent<Nested>();
    Step();
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_EQ(Logs(LogType::Error).size(), 1u);
}

TEST_F(RuntimeTest, RenderCallbacksCanBeRemoved) {
    int a = 0, b = 0;
    const int ia = runtime->AddRenderCallback([&] { ++a; });
    runtime->AddRenderCallback([&] { ++b; });
    EXPECT_EQ(runtime->AddRenderCallback(nullptr), -1);
    Step();
    runtime->RemoveRenderCallback(ia);
    Step();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

// While rendering, a removal takes effect at once (a callback may remove itself) and an
// addition from the next frame on.
TEST_F(RuntimeTest, RenderCallbacksChangedWhileRenderingTakeEffectInOrder) {
    using Calls = std::vector<std::string>;
    Calls calls;
    int self = 0;
    int later = 0;
    // Held on the heap by its callback: a callback moved while it runs would lose it.
    const std::string state(64, 's');
    // The ids are captured by reference because they are assigned only after registration, while
    // state is copied into the callback itself.
    self = runtime->AddRenderCallback([&, state] {
        calls.push_back("self");
        runtime->RemoveRenderCallback(self);
        runtime->RemoveRenderCallback(later);
        // Eight additions during the call are meant to make callback storage grow while this
        // callback is still running; reading state afterwards shows that its captures survived
        // both that and its own removal.
        for (int i = 0; i < 8; ++i) {
            runtime->AddRenderCallback(
                [&calls, i] { calls.push_back("added" + std::to_string(i)); });
        }
        calls.push_back(state.substr(0, 1));
    });
    runtime->AddRenderCallback([&] { calls.push_back("kept"); });
    later = runtime->AddRenderCallback([&] { calls.push_back("later"); });
    Step();
    EXPECT_EQ(calls, (Calls{"self", "s", "kept"}));
    calls.clear();
    Step();
    EXPECT_EQ(calls, (Calls{"kept", "added0", "added1", "added2", "added3", "added4", "added5",
                            "added6", "added7"}));
}

TEST_F(RuntimeTest, TeardownRunsDestroyCallbacksAndFreesAll) {
    struct Watched : Recorder {
        int* freed = nullptr;
        ~Watched() override { ++*freed; }
    };
    int freed = 0;
    auto* w = SceneObject::Create("w")->AddComponent<Watched>();
    // Set before teardown, since the destructor writes through this pointer.
    w->freed = &freed;
    auto* child = SceneObject::Create("c", w->sceneObject())->AddComponent<Watched>();
    child->freed = &freed;
    // Destroying the runtime frees parent and child, and the parent's OnDestroy comes before the
    // child's.
    runtime.reset();
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(journal.With("OnDestroy"), (std::vector<std::string>{"w.OnDestroy", "c.OnDestroy"}));
    EXPECT_EQ(Runtime::Current(), nullptr);
}

TEST_F(RuntimeTest, KeyEdgesLastOneFrame) {
    Input::SetKey("escape", true);
    EXPECT_TRUE(Input::GetKey("escape"));
    EXPECT_FALSE(Input::GetKeyDown("escape"));
    // The held state changes at once, but the edge appears only with the next frame and is gone in
    // the one after. A release follows the same path through GetKeyUp.
    Step();
    EXPECT_TRUE(Input::GetKeyDown("escape"));
    Step();
    EXPECT_FALSE(Input::GetKeyDown("escape"));
    Input::SetKey("escape", false);
    Step();
    EXPECT_TRUE(Input::GetKeyUp("escape"));
    EXPECT_FALSE(Input::GetKey("escape"));
}

}  // namespace
}  // namespace engine::test
