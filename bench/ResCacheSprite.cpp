// A warm background UI sprite set through the attachment cache (the atlas already loaded,
// the widget already holding its reference) beside a competent direct set of the same
// atlas and name with a map-based reference count doing the same counting. Heap
// allocations per call are counted by the replaced global operator new (bench/support).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/app/Logger.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UISprite.h"
#include "resources/AssetLoader.h"
#include "resources/ResCache.h"

namespace {

constexpr const char* kPath = "UI/Atlas/Common.prefab";
constexpr const char* kName = "icon";

engine::ObjectTemplate* AtlasTemplate() {
    engine::SceneObject* root = engine::SceneObject::CreateStored("Common");
    auto* atlas = root->AddComponent<engine::UIAtlas>();
    atlas->sprites.push_back({});
    atlas->sprites.back().name = kName;
    return engine::ObjectTemplate::Create("Common", root);
}

void BM_SetUISpriteAsyncWarm(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime rt;
    qov::ResCache::InstallToolkitHooks();
    engine::AssetRef<engine::ObjectTemplate> tmpl(AtlasTemplate());
    // The atlas's loader, finished and in the shared cache, as after a first load.
    auto loader = qov::AbstractLoader::AutoNew<qov::AssetLoader>(
        kPath, engine::ObjectTemplate::StaticType(), qov::LoaderMode::Sync);
    loader->OnFinish(tmpl.Get());
    auto* sprite = engine::SceneObject::Create("Icon")->AddComponent<engine::UISprite>();
    const std::string path = kPath;
    const std::string name = kName;
    for (int i = 0; i < 100; ++i) {
        qov::ResCache::SetUISpriteAsync(sprite, path, name);
    }
    const long before = bench::AllocationCount();
    for (auto _ : state) {
        qov::ResCache::SetUISpriteAsync(sprite, path, name);
    }
    const long allocs = bench::AllocationCount() - before;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_call"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations());
    if (loader->RefCount() != 2 || sprite->atlas() == nullptr) {
        state.SkipWithError("the sprite does not hold exactly one reference");
    }
    qov::AbstractLoader::ResetAll();
    engine::UIHooks::widgetDestroyed = nullptr;
    engine::UIHooks::contentSetDirectly = nullptr;
}
BENCHMARK(BM_SetUISpriteAsyncWarm);

// Baseline: the same atlas and name set directly, the atlas's count found by string view
// and raised, the widget's held list checked, and the duplicate given back.
void BM_DirectSetWithCountMap(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime rt;
    engine::AssetRef<engine::ObjectTemplate> tmpl(AtlasTemplate());
    auto* sprite = engine::SceneObject::Create("Icon")->AddComponent<engine::UISprite>();
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> counts{{kPath, 1}};
    std::unordered_map<int, std::vector<std::string_view>> held{{sprite->GetInstanceID(), {kPath}}};
    const std::string path = kPath;
    const std::string name = kName;
    const long before = bench::AllocationCount();
    for (auto _ : state) {
        auto* atlas = tmpl->GetComponent<engine::UIAtlas>();
        ++counts.find(std::string_view(path))->second;
        sprite->SetAtlas(atlas);
        sprite->SetSpriteName(name);
        auto& list = held[sprite->GetInstanceID()];
        bool dup = false;
        for (std::string_view k : list) {
            dup = dup || k == path;
        }
        if (dup) {
            --counts.find(std::string_view(path))->second;
        }
        benchmark::DoNotOptimize(counts);
    }
    const long allocs = bench::AllocationCount() - before;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_call"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DirectSetWithCountMap);

}  // namespace
