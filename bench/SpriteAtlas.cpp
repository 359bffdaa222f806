/*
 * Times finding a sprite by name among 2,000: in one atlas, in the same set split over four, in
 * one with repeated names, and in plain hash maps built over the same names. Each fixture is built
 * once, on first use, and then shared by the benchmarks that ask for it. A benchmark hands its
 * lookup to a common loop, which walks the shuffled names, counts heap allocations around each
 * call and reports their average next to the time.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/app/Logger.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "resources/MulSpriteAtlas.h"

namespace {

constexpr int kSprites = 2000;
constexpr int kAtlases = 4;

// One sprite atlas of 2,000 sprites, the same split over four atlases, and the names in a
// shuffled lookup order. With `repeats`, every tenth sprite repeats an earlier one's name
// (so the name index holds fewer entries than there are sprites).
struct Atlases {
    std::unique_ptr<engine::Runtime> runtime;
    qov::MulSpriteAtlas* one = nullptr;
    qov::MulSpriteAtlas* four = nullptr;
    std::vector<engine::Sprite*> sprites;
    std::vector<std::string> names;
    std::vector<std::string_view> order;

    explicit Atlases(bool repeats) {
        engine::Logger::SetConsoleEcho(false);
        runtime = std::make_unique<engine::Runtime>();
        auto* tex = engine::NewObject<engine::Texture2D>(64, 64);
        for (int i = 0; i < kSprites; ++i) {
            char name[32];
            // With repeats, index 19 takes the name of index 18, so both sprites are called
            // icon_0018 and the 2,000 sprites carry 1,800 different names.
            std::snprintf(name, sizeof name, "icon_%04d", repeats && i % 10 == 9 ? i - 1 : i);
            engine::Sprite* s = engine::Sprite::Create(tex, engine::Rect(0, 0, 4, 4));
            s->SetName(name);
            sprites.push_back(s);
            // The repeating sprites are left out here, so each name is looked up once per round.
            if (!repeats || i % 10 != 9) {
                names.emplace_back(name);
            }
        }
        one = engine::SceneObject::Create("one")->AddComponent<qov::MulSpriteAtlas>();
        four = engine::SceneObject::Create("four")->AddComponent<qov::MulSpriteAtlas>();
        one->mAtlases.resize(1);
        four->mAtlases.resize(kAtlases);
        // Sprites are dealt out in turn: sprite 5 goes to atlas 1 (5 % 4), and each of the four
        // ends up with 500.
        for (int i = 0; i < kSprites; ++i) {
            one->mAtlases[0].mSprites.emplace_back(sprites[static_cast<size_t>(i)]);
            four->mAtlases[static_cast<size_t>(i % kAtlases)].mSprites.emplace_back(
                sprites[static_cast<size_t>(i)]);
        }
        // The views point into the strings of `names`, so this runs only after that vector is
        // full; growing it later could move the strings and leave the views dangling.
        for (const std::string& n : names) {
            order.emplace_back(n);
        }
        // The fixed seed gives the same order on every run with the same standard library, which
        // keeps timings comparable.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    }
};

const Atlases& Plain() {
    static const Atlases a(false);
    return a;
}
const Atlases& Repeated() {
    static const Atlases a(true);
    return a;
}

// Takes the lookup as a template parameter, so the call can be inlined and no std::function cost
// is added to what is measured.
template <class Lookup>
void Run(benchmark::State& state, const Atlases& a, Lookup lookup) {
    (void)lookup(a.order[0]);  // the index is built on the first lookup
    size_t i = 0;
    long allocations = 0;
    for (auto _ : state) {
        // The counter is read right before and after the lookup, so only allocations made during
        // the call are added up.
        const long before = bench::AllocationCount();
        engine::Sprite* s = lookup(a.order[i]);
        allocations += bench::AllocationCount() - before;
        benchmark::DoNotOptimize(s);
        // Starts the order again after its last name, since the library may ask for far more
        // iterations than there are names.
        if (++i == a.order.size()) {
            i = 0;
        }
    }
    state.counters["allocsPerLookup"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_GetSprite(benchmark::State& state) {
    const Atlases& a = Plain();
    Run(state, a, [&](std::string_view n) { return a.one->GetSprite(n); });
}
BENCHMARK(BM_GetSprite);

void BM_GetSpriteFourAtlases(benchmark::State& state) {
    const Atlases& a = Plain();
    Run(state, a, [&](std::string_view n) { return a.four->GetSprite(n); });
}
BENCHMARK(BM_GetSpriteFourAtlases);

void BM_GetSpriteRepeatedNames(benchmark::State& state) {
    const Atlases& a = Repeated();
    Run(state, a, [&](std::string_view n) { return a.one->GetSprite(n); });
}
BENCHMARK(BM_GetSpriteRepeatedNames);

// The baseline: one hash map from name to sprite, looked up by view, as a hand-written
// cache of the same names would be.
struct ViewHash {
    using is_transparent = void;
    // Together with is_transparent and std::equal_to<>, this lets find() take a view without
    // building a std::string. Stored keys and looked-up views both pass through the same view
    // hash, so equal text gives equal hashes.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

void BM_NameToSpriteBaseline(benchmark::State& state) {
    const Atlases& a = Plain();
    std::unordered_map<std::string, engine::Sprite*, ViewHash, std::equal_to<>> map;
    // Room for all the names up front, so filling the map causes no rehash.
    map.reserve(a.sprites.size());
    for (engine::Sprite* s : a.sprites) {
        map.insert_or_assign(s->name(), s);
    }
    Run(state, a, [&](std::string_view n) {
        auto it = map.find(n);
        return it == map.end() ? nullptr : it->second;
    });
}
BENCHMARK(BM_NameToSpriteBaseline);

// The same map holding handles, so the lookup also tells a destroyed sprite, as the atlas
// must.
void BM_NameToHandleBaseline(benchmark::State& state) {
    const Atlases& a = Plain();
    std::unordered_map<std::string, engine::Handle<engine::Sprite>, ViewHash, std::equal_to<>> map;
    map.reserve(a.sprites.size());
    for (engine::Sprite* s : a.sprites) {
        map.insert_or_assign(s->name(), engine::Handle<engine::Sprite>(s));
    }
    Run(state, a, [&](std::string_view n) -> engine::Sprite* {
        auto it = map.find(n);
        return it == map.end() ? nullptr : it->second.Get();
    });
}
BENCHMARK(BM_NameToHandleBaseline);

}  // namespace
