// Cost of one frame over many behaviours with a frame callback, of routines resumed each
// frame, of routines that wait and are not due, of creating and destroying many objects, and
// of handle tests (the script binding layer tests a handle on every call).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/app/Logger.h"
#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"

namespace {

struct Ticker : engine::Behaviour {
    int ticks = 0;
    void OnFrame() override { ++ticks; }
};

void BM_StepBehaviours(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        engine::SceneObject::Create("t")->AddComponent<Ticker>();
    }
    runtime.Step(0.02f);
    for (auto _ : state) {
        runtime.Step(0.02f);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StepBehaviours)->Arg(100)->Arg(1000)->Arg(10000);

engine::Routine Forever() {
    for (;;) {
        co_await engine::NextFrame{};
    }
}

void BM_StepRoutines(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    auto* host = engine::SceneObject::Create("host")->AddComponent<Ticker>();
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        host->StartRoutine(Forever());
    }
    for (auto _ : state) {
        runtime.Step(0.02f);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StepRoutines)->Arg(1000);

// Routines waiting for a time far ahead: a frame should cost what is due, not what waits.
engine::Routine WaitLong() {
    co_await engine::WaitSeconds{1e9};
}

void BM_StepPendingRoutines(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    auto* host = engine::SceneObject::Create("host")->AddComponent<Ticker>();
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        host->StartRoutine(WaitLong());
    }
    runtime.Step(0.02f);
    for (auto _ : state) {
        runtime.Step(0.02f);
    }
}
BENCHMARK(BM_StepPendingRoutines)->Arg(0)->Arg(10000);

// N root objects with a behaviour each, created and started outside the timing.
std::vector<engine::SceneObject*> MakeRoots(engine::Runtime& runtime, int count) {
    std::vector<engine::SceneObject*> roots;
    roots.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        engine::SceneObject* so = engine::SceneObject::Create("r");
        so->AddComponent<Ticker>();
        roots.push_back(so);
    }
    runtime.Step(0.02f);
    return roots;
}

// Registration: N roots with a behaviour each. Flat time per object means linear growth.
void BM_CreateRoots(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            engine::SceneObject::Create("r")->AddComponent<Ticker>();
        }
        state.PauseTiming();
        for (engine::SceneObject* so : runtime.rootObjects()) {
            engine::Object::Destroy(so);
        }
        runtime.Step(0.02f);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateRoots)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Destruction of N roots at the end of a frame (one frame over them included).
void BM_DestroyRoots(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<engine::SceneObject*> roots = MakeRoots(runtime, count);
        state.ResumeTiming();
        for (engine::SceneObject* so : roots) {
            engine::Object::Destroy(so);
        }
        runtime.Step(0.02f);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DestroyRoots)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Destruction of one root holding N children with a behaviour each.
void BM_DestroyChildren(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        engine::SceneObject* root = engine::SceneObject::Create("root");
        for (int i = 0; i < count; ++i) {
            engine::SceneObject::Create("c", root)->AddComponent<Ticker>();
        }
        runtime.Step(0.02f);
        state.ResumeTiming();
        engine::Object::Destroy(root);
        runtime.Step(0.02f);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DestroyChildren)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_HandleTest(benchmark::State& state) {
    engine::Runtime runtime;
    std::vector<engine::Handle<Ticker>> handles;
    for (int i = 0; i < 1000; ++i) {
        handles.emplace_back(engine::SceneObject::Create("t")->AddComponent<Ticker>());
    }
    for (auto _ : state) {
        int live = 0;
        for (const auto& h : handles) {
            live += h ? 1 : 0;
        }
        benchmark::DoNotOptimize(live);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HandleTest);

void BM_HandleCopy(benchmark::State& state) {
    engine::Runtime runtime;
    engine::Handle<Ticker> h(engine::SceneObject::Create("t")->AddComponent<Ticker>());
    for (auto _ : state) {
        engine::Handle<Ticker> copy = h;
        benchmark::DoNotOptimize(copy.Get());
    }
}
BENCHMARK(BM_HandleCopy);

}  // namespace
