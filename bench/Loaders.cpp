// The loaders' hot paths: a factory call with its Release for 10,000 warm keys beside a
// bare counter map doing the same counting (heap allocations per pair counted by the
// replaced global operator new (bench/support)), and one collection pass over N unused loaders.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/app/Logger.h"
#include "engine/assets/TextAsset.h"
#include "engine/runtime/Runtime.h"
#include "resources/AbstractLoader.h"

namespace {

constexpr int kKeys = 10000;

// A loader whose immediate load finishes with one shared text asset.
class BenchLoader : public qov::AbstractLoader {
public:
    static inline engine::Object* result = nullptr;
    void Load() override { OnFinish(result); }
    const char* ClassName() const override { return "BenchLoader"; }
};

std::vector<std::string> Keys(int n = kKeys) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        keys.push_back("UI/Icons/Set" + std::to_string(i / 100) + "/icon_" + std::to_string(i) +
                       ".png");
    }
    return keys;
}

// A collection setting that keeps every unused loader: the pairs measure the bookkeeping.
void KeepEverything() {
    qov::AbstractLoader::GCStrategy = "none";
}

void BM_FactoryAndReleasePair(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime rt;
    KeepEverything();
    engine::AssetRef<engine::TextAsset> hold(engine::NewObject<engine::TextAsset>("x"));
    BenchLoader::result = hold.Get();
    const std::vector<std::string> keys = Keys();
    const engine::TypeInfo& type = engine::TextAsset::StaticType();
    for (const std::string& k : keys) {
        auto l = qov::AbstractLoader::AutoNew<BenchLoader>(k, type, qov::LoaderMode::Sync);
        l->Start();
        l->Release();
    }
    // One warm round so every pool and list has its capacity.
    for (const std::string& k : keys) {
        qov::AbstractLoader::AutoNew<BenchLoader>(k, type, qov::LoaderMode::Sync)->Release();
    }
    const long before = bench::AllocationCount();
    for (auto _ : state) {
        for (const std::string& k : keys) {
            auto l = qov::AbstractLoader::AutoNew<BenchLoader>(k, type, qov::LoaderMode::Sync);
            l->Release();
        }
    }
    const long allocs = bench::AllocationCount() - before;
    state.SetItemsProcessed(state.iterations() * kKeys);
    state.counters["allocs_per_pair"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations() * kKeys);
    state.counters["unused"] = static_cast<double>(qov::AbstractLoader::UnusedLoaderCount());
    qov::AbstractLoader::ResetAll();
}
BENCHMARK(BM_FactoryAndReleasePair)->Unit(benchmark::kMicrosecond);

// Baseline: the same keys counted up and down in a map found by string view.
void BM_BareCounterMapPair(benchmark::State& state) {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> counts;
    const std::vector<std::string> keys = Keys();
    for (const std::string& k : keys) {
        counts.emplace(k, 0);
    }
    const long before = bench::AllocationCount();
    for (auto _ : state) {
        for (const std::string& k : keys) {
            ++counts.find(std::string_view(k))->second;
            --counts.find(std::string_view(k))->second;
        }
        benchmark::DoNotOptimize(counts);
    }
    const long allocs = bench::AllocationCount() - before;
    state.SetItemsProcessed(state.iterations() * kKeys);
    state.counters["allocs_per_pair"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations() * kKeys);
}
BENCHMARK(BM_BareCounterMapPair)->Unit(benchmark::kMicrosecond);

// One strategy-C pass over N unused loaders (each with its ledger record); made afresh,
// untimed, for every pass.
void BM_CollectionPass(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime rt;
    // Held here: the unloading of unreferenced assets that strategy C asks for leaves it.
    engine::AssetRef<engine::TextAsset> hold(engine::NewObject<engine::TextAsset>("x"));
    BenchLoader::result = hold.Get();
    const engine::TypeInfo& type = engine::TextAsset::StaticType();
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = Keys(n);
    for (auto _ : state) {
        state.PauseTiming();
        KeepEverything();
        for (const std::string& k : keys) {
            auto l = qov::AbstractLoader::AutoNew<BenchLoader>(k, type, qov::LoaderMode::Sync);
            l->Start();
            l->Release();
        }
        rt.Step(0.0f);  // the posted memory measurements run
        qov::AbstractLoader::GCStrategy = "C";
        state.ResumeTiming();
        // Strategy C asks the engine to unload unreferenced assets too; the world holds the
        // one result only, so that part stays small and alike for every N.
        if (!qov::AbstractLoader::DoGarbageCollectNew()) {
            state.SkipWithError("nothing was collected");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
    qov::AbstractLoader::ResetAll();
}
BENCHMARK(BM_CollectionPass)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
