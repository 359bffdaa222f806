// Heap allocations of one steady frame: behaviours with every frame callback, routines on
// every kind of wait, the end-of-frame scheduler with pending named waits, and a render
// callback. Counted by the replaced global operator new (bench/support); the aim is zero.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>

#include "bench/support/AllocationCounter.h"
#include "core/waits/QOVCo.h"
#include "core/waits/QOVScheduler.h"
#include "engine/app/Logger.h"
#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"

namespace {

// The callbacks only add to a member integer, so they allocate nothing themselves and a counted
// allocation comes from elsewhere in the frame.
struct Busy : engine::Behaviour {
    int calls = 0;
    void OnStart() override { ++calls; }
    void OnFrame() override { ++calls; }
    void OnLateFrame() override { ++calls; }
    void OnPhysicsStep() override { ++calls; }
};

// Never returns, so its coroutine frame is created once during setup rather than inside the
// measured loop. The pointed-to count must outlive every resume.
engine::Routine EveryFrame(int* count) {
    for (;;) {
        co_await engine::NextFrame{};
        ++*count;
    }
}
engine::Routine EveryEndOfFrame(int* count) {
    for (;;) {
        co_await engine::EndOfFrame{};
        ++*count;
    }
}
engine::Routine EveryPhysicsStep(int* count) {
    for (;;) {
        co_await engine::NextPhysicsStep{};
        ++*count;
    }
}
engine::Routine EveryTenthSecond(int* count) {
    for (;;) {
        co_await engine::WaitSeconds{0.1};
        ++*count;
    }
}
// The predicate changes what it tests: from 4 it sees an even value, leaves 5 and keeps waiting;
// from 5 it passes and leaves 6. Other routines advance the same count, so the real wait varies.
engine::Routine EveryOtherFrame(int* count) {
    for (;;) {
        engine::Until odd([count] { return (*count)++ % 2 == 1; });
        co_await odd;
    }
}

void BM_SteadyFrameAllocations(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    engine::SceneObject::Create("QOVApp")->AddComponent<qov::QOVScheduler>();
    int count = 0;
    for (int i = 0; i < 100; ++i) {
        Busy* b = engine::SceneObject::Create("busy")->AddComponent<Busy>();
        b->StartRoutine(EveryFrame(&count));
        // Ten of the hundred objects get the four extra routines, making 100 + 10 * 4 = 140 in
        // all.
        if (i % 10 == 0) {
            b->StartRoutine(EveryEndOfFrame(&count));
            b->StartRoutine(EveryPhysicsStep(&count));
            b->StartRoutine(EveryTenthSecond(&count));
            b->StartRoutine(EveryOtherFrame(&count));
        }
    }
    for (int i = 0; i < 100; ++i) {
        // Both delays are far longer than the run, so these waits stay pending; the index gives
        // each its own name.
        qov::QOVCo::WaitForTime(
            1e6f, [&count] { ++count; }, "wait" + std::to_string(i));
        qov::QOVCo::WaitForFrame(
            1 << 30, [&count] { ++count; }, "frames" + std::to_string(i));
    }
    runtime.AddRenderCallback([&count] { ++count; });
    // Warm up: buffers reach their steady size.
    for (int i = 0; i < 60; ++i) {
        // Sixty steps cover about two simulated seconds, so the 0.1 second waits come due many
        // times before counting begins.
        runtime.Step(1.0f / 30.0f);
    }
    const long before = bench::AllocationCount();
    for (auto _ : state) {
        runtime.Step(1.0f / 30.0f);
    }
    // Taken before the counters map is touched, since inserting an entry there allocates.
    const long made = bench::AllocationCount() - before;
    // An average: 5 allocations over 1000 frames would show as 0.005, so rare ones still appear.
    state.counters["allocs_per_frame"] =
        static_cast<double>(made) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(count);
    qov::QOVCo::Reset();
}
BENCHMARK(BM_SteadyFrameAllocations);

}  // namespace
