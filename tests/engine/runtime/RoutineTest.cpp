/*
 * Tests coroutine routines owned by a component: when each kind of wait resumes, in which order,
 * and how a routine ends. StartRoutine runs the body up to its first wait at once; Step() then
 * runs frames in which due routines go on. The default step is 0.02 s, and many expected frame
 * numbers rest on it. Probe objects inside the bodies count living coroutine frames, so alive
 * falling to 0 shows that a stopped, failed or finished routine was destroyed with its locals.
 */
#include "engine/runtime/Routine.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "engine/runtime/Time.h"
#include "tests/engine/object/EngineTestKit.h"

namespace engine::test {
namespace {

// Counts lives of routine locals, to see frames destroyed.
struct Probe {
    explicit Probe(int* alive) : alive_(alive) { ++*alive_; }
    ~Probe() { --*alive_; }
    int* alive_;
};

class Host : public Behaviour {};

class RoutineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        host = SceneObject::Create("host")->AddComponent<Host>();
    }
    Host* host = nullptr;
    std::vector<int> marks;  // frame numbers at which routine steps ran
    int alive = 0;
};

// Writes the frame number before and after one wait, so marks ends as {start, resume}. The
// parameters are copied into the coroutine's frame, but marks is a pointer: its vector must live
// until the routine ends.
Routine Waits(std::vector<int>* marks, int kind, double amount) {
    marks->push_back(Time::frameCount());
    switch (kind) {
        case 0:
            co_await NextFrame{};
            break;
        case 1:
            co_await WaitSeconds{amount};
            break;
        case 2:
            co_await WaitRealtime{amount};
            break;
        case 3:
            co_await EndOfFrame{};
            break;
        case 4:
            co_await NextPhysicsStep{};
            break;
        case 5:
            co_await WaitFrames{static_cast<int>(amount)};
            break;
    }
    marks->push_back(Time::frameCount());
}

TEST_F(RoutineTest, EachWaitResumesInItsFrame) {
    struct Case {
        const char* name;
        int kind;
        double amount;
        int resumeFrame;  // started between frames 0 and 1, dt 0.02 s
    };
    // A wait resumes in the first frame that reaches its amount, and at the earliest in the next
    // one. At 0.02 s per frame, 0.1 s needs 5 frames and 0.05 s needs 3, as two give just 0.04.
    // Zero, negative and NaN amounts fall back to frame 1. Fifty float steps may miss exactly 1 s,
    // yet frame 50 is required.
    for (const Case& c :
         {Case{"next frame", 0, 0, 1}, Case{"seconds 0", 1, 0.0, 1}, Case{"seconds 0.1", 1, 0.1, 5},
          Case{"seconds 1 (float sum)", 1, 1.0, 50}, Case{"seconds -1", 1, -1.0, 1},
          Case{"seconds NaN", 1, std::nan(""), 1}, Case{"realtime 0.05", 2, 0.05, 3},
          Case{"end of frame", 3, 0, 1}, Case{"physics step", 4, 0, 1}, Case{"frames 3", 5, 3, 3},
          Case{"frames 1", 5, 1, 1}, Case{"frames 0", 5, 0, 1}, Case{"frames -2", 5, -2, 1}}) {
        // A new runtime starts at frame 0 again, which the first mark relies on. The old host went
        // with the old runtime, so a new one is made.
        runtime = std::make_unique<Runtime>();
        host = SceneObject::Create("host")->AddComponent<Host>();
        marks.clear();
        EXPECT_TRUE(host->StartRoutine(Waits(&marks, c.kind, c.amount))) << c.name;
        // The cap lies above the longest wait, 50 frames, so a routine that fails to resume fails
        // the comparison instead of looping for ever.
        for (int i = 0; i < 60 && marks.size() < 2; ++i) {
            Step(1, 0.02f);
        }
        EXPECT_EQ(marks, (std::vector<int>{0, c.resumeFrame})) << c.name;
        EXPECT_EQ(runtime->routineCount(), 0u) << c.name;
    }
}

TEST_F(RoutineTest, EndlessWaitsNeverResumeButStillStop) {
    // No clock, scaled or real, reaches an infinite amount. Such a routine must still be found and
    // removed through its handle.
    const double forever = std::numeric_limits<double>::infinity();
    RoutineHandle scaled = host->StartRoutine(Waits(&marks, 1, forever));
    RoutineHandle real = host->StartRoutine(Waits(&marks, 2, forever));
    Step(200, 1000.0f);
    EXPECT_EQ(marks, (std::vector<int>{0, 0}));  // the first segments only
    EXPECT_TRUE(host->IsRoutineRunning(scaled));
    EXPECT_TRUE(host->IsRoutineRunning(real));
    host->StopRoutine(scaled);
    host->StopRoutine(real);
    EXPECT_EQ(runtime->routineCount(), 0u);
}

// Whatever they wait for and whenever they began their wait, routines due in the same phase
// resume in the order they were started.
TEST_F(RoutineTest, DueRoutinesResumeInStartOrder) {
    std::vector<std::string> order;
    // Captures such as note live in the lambda object, not in the coroutine's frame, so the
    // lambdas below must outlive the routines made from them, as named locals do here.
    auto note = [](std::vector<std::string>* order, std::string name) {
        order->push_back(name + "@" + std::to_string(Time::frameCount()));
    };
    // Begins its frame-2 wait last of all (at the end of frame 1).
    auto late = [note](std::vector<std::string>* order) -> Routine {
        co_await EndOfFrame{};
        co_await NextFrame{};
        note(order, "late");
    };
    // 0.03 s is past one frame (0.02) and within two (0.04), so this is due in frame 2 like the
    // others.
    auto timed = [note](std::vector<std::string>* order) -> Routine {
        co_await WaitSeconds{0.03};
        note(order, "timed");
    };
    auto counted = [note](std::vector<std::string>* order) -> Routine {
        co_await WaitFrames{2};
        note(order, "counted");
    };
    auto polled = [note](std::vector<std::string>* order) -> Routine {
        co_await Until([] { return Time::frameCount() >= 2; });
        note(order, "polled");
    };
    auto stepped = [note](std::vector<std::string>* order) -> Routine {
        co_await NextFrame{};
        co_await NextFrame{};
        note(order, "stepped");
    };
    host->StartRoutine(late(&order));
    host->StartRoutine(timed(&order));
    host->StartRoutine(counted(&order));
    host->StartRoutine(polled(&order));
    host->StartRoutine(stepped(&order));
    Step(3);
    EXPECT_EQ(order, (std::vector<std::string>{"late@2", "timed@2", "counted@2", "polled@2",
                                               "stepped@2"}));
}

// Slots of finished routines are reused; a handle kept from before must not reach the new one.
TEST_F(RoutineTest, StoppedRoutinesLeaveNoTraceAndTheirHandlesMissNewOnes) {
    // The four kinds come due together in frame 50: 1 s at 0.02 s per frame, 50 frames, or a frame
    // count of 50. fired counts the routines that get past their wait.
    auto wait = [](int kind, int* fired) -> Routine {
        switch (kind) {
            case 0:
                co_await WaitSeconds{1.0};
                break;
            case 1:
                co_await WaitFrames{50};
                break;
            case 2:
                co_await Until([] { return Time::frameCount() >= 50; });
                break;
            case 3:
                co_await WaitRealtime{1.0};
                break;
        }
        ++*fired;
    };
    int fired = 0;
    std::vector<RoutineHandle> stopped;
    std::vector<RoutineHandle> kept;
    // Enough stopped ones that every queue closes up over them.
    for (int i = 0; i < 800; ++i) {
        // Of each 8 routines 6 are stopped later and 2 kept, which makes 600 and 200.
        RoutineHandle h = host->StartRoutine(wait(i % 4, &fired));
        (i % 8 < 6 ? stopped : kept).push_back(h);
    }
    for (RoutineHandle h : stopped) {
        host->StopRoutine(h);
    }
    EXPECT_EQ(runtime->routineCount(), kept.size());
    // New routines take the freed slots; old handles leave them alone.
    std::vector<RoutineHandle> fresh;
    for (size_t i = 0; i < stopped.size(); ++i) {
        fresh.push_back(host->StartRoutine(wait(static_cast<int>(i % 4), &fired)));
    }
    // Stopping again through an old handle must not hit the routine now in that slot; the loop
    // after this one checks that the 600 new ones still run.
    for (RoutineHandle h : stopped) {
        EXPECT_FALSE(host->IsRoutineRunning(h));
        host->StopRoutine(h);
    }
    for (RoutineHandle h : fresh) {
        EXPECT_TRUE(host->IsRoutineRunning(h));
    }
    // Ends at frame 49, one short of the due frame. The next two frames must release the 200 kept
    // and 600 new ones, 800 in total, with none counted twice.
    Step(49);
    EXPECT_EQ(fired, 0);
    Step(2);
    EXPECT_EQ(fired, static_cast<int>(kept.size() + fresh.size()));
    EXPECT_EQ(runtime->routineCount(), 0u);
}

TEST_F(RoutineTest, FirstSegmentRunsInsideStart) {
    bool ran = false;
    auto body = [](bool* ran) -> Routine {
        *ran = true;
        co_return;
    };
    RoutineHandle h = host->StartRoutine(body(&ran));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(h);  // finished in its first segment
    EXPECT_EQ(runtime->routineCount(), 0u);
}

TEST_F(RoutineTest, TimeScaleZeroFreezesScaledWaitsOnly) {
    Time::SetTimeScale(0.0f);
    std::vector<int> scaled, real;
    host->StartRoutine(Waits(&scaled, 1, 0.05));
    host->StartRoutine(Waits(&real, 2, 0.05));
    // After 10 frames the real clock stands at 0.2 s and its wait has ended in frame 3, while the
    // scaled clock has not moved. Back at scale 1, 0.05 s takes three more frames, hence 13.
    Step(10);
    EXPECT_EQ(scaled.size(), 1u);
    EXPECT_EQ(real, (std::vector<int>{0, 3}));
    EXPECT_EQ(Time::time(), 0.0f);
    EXPECT_NEAR(Time::realTime(), 0.2f, 1e-5f);
    Time::SetTimeScale(1.0f);
    Step(3);
    EXPECT_EQ(scaled, (std::vector<int>{0, 13}));
}

TEST_F(RoutineTest, UntilChecksFromNextFrame) {
    int calls = 0;
    bool open = false;
    auto body = [](std::function<bool()> pred, std::vector<int>* marks) -> Routine {
        co_await Until{std::move(pred)};
        marks->push_back(Time::frameCount());
    };
    host->StartRoutine(body(
        [&] {
            ++calls;
            return open;
        },
        &marks));
    EXPECT_EQ(calls, 0);
    // One call per frame and none at the start: frames 1 to 3 see false, frame 4 sees true and
    // resumes the routine, and frame 5 asks no more. That makes 4 calls.
    Step(3);
    EXPECT_EQ(calls, 3);
    open = true;
    Step(2);
    EXPECT_EQ(marks, (std::vector<int>{4}));
    EXPECT_EQ(calls, 4);
}

TEST_F(RoutineTest, StoppingDestroysTheFrameAndItsLocals) {
    auto body = [](int* alive) -> Routine {
        Probe p(alive);
        for (;;) {
            co_await NextFrame{};
        }
    };
    RoutineHandle a = host->StartRoutine(body(&alive));
    RoutineHandle b = host->StartRoutine(body(&alive));
    EXPECT_EQ(alive, 2);
    host->StopRoutine(a);
    EXPECT_EQ(alive, 1);
    EXPECT_FALSE(host->IsRoutineRunning(a));
    EXPECT_TRUE(host->IsRoutineRunning(b));
    host->StopRoutine(a);  // stopping twice is harmless
    host->StopAllRoutines();
    EXPECT_EQ(alive, 0);
}

TEST_F(RoutineTest, RoutinesStopWhenOwnerDisabledDeactivatedOrDestroyed) {
    auto body = [](int* alive) -> Routine {
        Probe p(alive);
        for (;;) {
            // Far longer than the single step below, so the routine cannot end by itself and alive
            // at 0 is due to the act.
            co_await WaitSeconds{10};
        }
    };
    struct Case {
        const char* name;
        std::function<void(Host*)> act;
    };
    for (const Case& c :
         {Case{"disable", [](Host* h) { h->enabled = false; }},
          Case{"deactivate", [](Host* h) { h->sceneObject()->SetActive(false); }},
          Case{"deactivate parent",
               [](Host* h) {
                   SceneObject* p = SceneObject::Create("p");
                   h->sceneObject()->SetParent(p);
                   p->SetActive(false);
               }},
          Case{"destroy", [](Host* h) { Object::Destroy(h); }},
          Case{"destroy object", [](Host* h) { Object::DestroyImmediate(h->sceneObject()); }}}) {
        Host* h = SceneObject::Create(c.name)->AddComponent<Host>();
        h->StartRoutine(body(&alive));
        ASSERT_EQ(alive, 1) << c.name;
        c.act(h);
        // Object::Destroy takes effect at the end of the frame, so the step comes before the
        // check. alive must be back at 0 for the next case, which expects 1.
        Step();
        EXPECT_EQ(alive, 0) << c.name;
    }
}

TEST_F(RoutineTest, InactiveOwnerRefusesRoutineAndDropsItsFrame) {
    auto body = [](int* alive) -> Routine {
        Probe p(alive);
        co_await NextFrame{};
    };
    host->enabled = false;
    // A refusal gives an empty handle and logs an error; the coroutine already made for the call
    // must be dropped too, or its frame would leak.
    EXPECT_FALSE(host->StartRoutine(body(&alive)));
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(Logs(LogType::Error).size(), 1u);
}

TEST_F(RoutineTest, RoutineMayStopItselfAndStartOrStopOthers) {
    // The handles are known only after StartRoutine has returned. killer reads them after its
    // first wait, by which time both are filled in.
    struct State {
        Host* host;
        RoutineHandle self;
        RoutineHandle victim;
        int* alive;
        std::vector<std::string> log;
    };
    auto victim = [](State* s) -> Routine {
        Probe p(s->alive);
        for (;;) {
            co_await NextFrame{};
            s->log.push_back("victim");
        }
    };
    auto child = [](State* s) -> Routine {
        s->log.push_back("child");
        co_await NextFrame{};
        s->log.push_back("child2");
    };
    auto killer = [victim, child](State* s) -> Routine {
        Probe p(s->alive);
        co_await NextFrame{};
        s->host->StopRoutine(s->victim);  // a suspended one: gone at once
        s->host->StartRoutine(child(s));  // first segment runs right here
        s->host->StopRoutine(s->self);    // itself: gone after this segment
        s->log.push_back("after self-stop");
        co_await NextFrame{};
        s->log.push_back("never");
        (void)victim;
    };
    State s{host, {}, {}, &alive, {}};
    s.victim = host->StartRoutine(victim(&s));
    s.self = host->StartRoutine(killer(&s));
    EXPECT_EQ(alive, 2);
    // victim was started first, so it logs once before killer stops it. child logs at once inside
    // killer, and killer runs on to its next wait and is destroyed there; child2 follows in the
    // second step.
    Step();
    EXPECT_EQ(alive, 0);
    Step();
    EXPECT_EQ(s.log, (std::vector<std::string>{"victim", "child", "after self-stop", "child2"}));
}

TEST_F(RoutineTest, ExceptionInRoutineIsLoggedAndEndsIt) {
    auto body = [](int* alive) -> Routine {
        Probe p(alive);
        co_await NextFrame{};
        throw std::runtime_error("routine boom");
    };
    host->StartRoutine(body(&alive));
    // The throw unwinds the coroutine's locals, Probe among them. The exception must end up in the
    // log and not come out of Step().
    Step();
    EXPECT_EQ(alive, 0);
    auto ex = Logs(LogType::Exception);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].condition, "Exception: std::runtime_error: routine boom");
    Step();  // the frame loop goes on
    EXPECT_EQ(runtime->routineCount(), 0u);
}

TEST_F(RoutineTest, EndOfFrameComesAfterLateFrameAndRender) {
    std::vector<std::string> order;
    struct Late : Behaviour {
        std::vector<std::string>* order;
        void OnLateFrame() override { order->push_back("late"); }
    };
    auto* late = SceneObject::Create("late")->AddComponent<Late>();
    // OnLateFrame writes through this pointer, so it has to be set before the first Step().
    late->order = &order;
    runtime->AddRenderCallback([&] { order.push_back("render"); });
    auto body = [](std::vector<std::string>* order) -> Routine {
        for (int i = 0; i < 2; ++i) {
            co_await EndOfFrame{};
            order->push_back("eof");
        }
    };
    host->StartRoutine(body(&order));
    Step();
    Step();
    EXPECT_EQ(order, (std::vector<std::string>{"late", "render", "eof", "late", "render", "eof"}));
}

TEST_F(RoutineTest, UntilPredicateMayStopItsOwnRoutineOrDestroyItsOwner) {
    struct Case {
        const char* name;
        bool destroyOwner;  // else stop by handle
    };
    for (const Case& c : {Case{"stop by handle", false}, Case{"destroy owner", true}}) {
        SCOPED_TRACE(c.name);
        Host* h = SceneObject::Create("h")->AddComponent<Host>();
        RoutineHandle self;
        std::string seen;
        // The predicate lives in the routine's frame; it must survive its own call.
        const std::string label(40, 'x');
        // Stopping the routine gives up the frame that holds this predicate while it is still
        // running. label is read after that: 40 characters exceed the usual in-object buffer of
        // std::string, so the text lies on the heap and a freed copy would be likely to show.
        auto pred = [h, &self, &seen, label, destroy = c.destroyOwner] {
            if (destroy) {
                Object::DestroyImmediate(h);
            } else {
                h->StopRoutine(self);
            }
            seen = label;
            return true;
        };
        auto body = [](std::function<bool()> p, int* alive) -> Routine {
            Probe probe(alive);
            co_await Until{std::move(p)};
            ADD_FAILURE() << "resumed after being stopped";
        };
        // The predicate is first asked in the next frame, so self is assigned by the time it is
        // read through the reference.
        self = h->StartRoutine(body(pred, &alive));
        ASSERT_TRUE(self);
        Step();
        EXPECT_EQ(seen, label);
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(runtime->routineCount(), 0u);
        Step();
    }
}

TEST_F(RoutineTest, UntilReleasesAnOwningPredicateOnceWhetherItEndsOrIsStopped) {
    auto body = [](std::function<bool()> p, int* alive) -> Routine {
        Probe probe(alive);
        co_await Until{std::move(p)};
    };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while waiting" : "ran to its end");
        // The pointer is moved on into the predicate, so the routine ends up with the sole owner
        // and watch expires when the predicate is destroyed.
        auto owned = std::make_shared<std::string>(40, 'x');
        std::weak_ptr<std::string> watch = owned;
        RoutineHandle h =
            host->StartRoutine(body([owned = std::move(owned), stop] { return !stop; }, &alive));
        ASSERT_TRUE(h);
        EXPECT_FALSE(watch.expired());
        if (stop) {
            host->StopRoutine(h);
        } else {
            Step();
        }
        EXPECT_EQ(alive, 0);
        EXPECT_TRUE(watch.expired());
    }
}

}  // namespace
}  // namespace engine::test
