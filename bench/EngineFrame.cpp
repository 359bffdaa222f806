// Cost of one frame over many behaviours with a frame callback, of routines resumed each
// frame, and of handle tests (the script binding layer tests a handle on every call).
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
