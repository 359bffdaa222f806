// Bundles at scale: 2,000 assets over 200 bundles, built by the bundle builder, then opened
// and loaded in the background at a paced 60 frames per second, by the bare bundle service
// and through the resource loaders (one request per asset, as the game asks); beside plain
// reads of the same files, and the builder's throughput beside the lz4 and md5sum tools on
// the same sources.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "resources/AbstractLoaded.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"
#include "resources/ResModule.h"
#include "tools/bundler/BundleBuilder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 200;
// Must equal the 4 images, 4 texts and 2 templates GetTree writes per folder, since the
// bare-service benchmark cuts the asset list into runs of this length.
constexpr int kPerBundle = 10;

struct Tree {
    fs::path root;
    fs::path src;
    fs::path data;  // a persistent-data folder whose bundle folder is `out`
    fs::path out;
    // Entry b is the bundle of folder Set b, so an index here also picks that folder's run of
    // TreeAssets.
    std::vector<std::string> bundleFiles;
    // Size of everything under src, the byte count behind the throughput of the builder and of the
    // command-line tools.
    uint64_t sourceBytes = 0;
};

void WritePng(const fs::path& p, int seed) {
    constexpr int kSize = 64;
    std::vector<unsigned char> px(kSize * kSize * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        // Repeatable bytes that differ by seed and position without being random. Only the low 8
        // bits of seed * 13 count, so seeds 256 apart give the same picture.
        px[i] = static_cast<unsigned char>((i * 7 + static_cast<size_t>(seed) * 13) ^ (i >> 6));
    }
    stbi_write_png(p.c_str(), kSize, kSize, 4, px.data(), kSize * 4);
}

// 200 folders of 4 images, 4 texts and 2 templates; each folder is one bundle.
const Tree& GetTree() {
    // Built once, on the first call, and shared by the benchmarks. Each of them calls GetTree
    // before its timed loop and before any Runtime of its own, so the cost of the build stays out
    // of the results and the two runtimes do not overlap.
    static const Tree tree = [] {
        engine::Logger::SetConsoleEcho(false);
        Tree t;
        t.root = fs::temp_directory_path() / ("qov-bench-bundles-" + std::to_string(::getpid()));
        t.src = t.root / "src";
        t.data = t.root / "data";
        t.out = t.data / "Bundles" / "Android";
        for (int b = 0; b < kBundles; ++b) {
            const fs::path dir = t.src / "UI" / ("Set" + std::to_string(b));
            fs::create_directories(dir);
            for (int i = 0; i < 4; ++i) {
                WritePng(dir / ("Image" + std::to_string(i) + ".png"), b * 10 + i);
            }
            for (int i = 0; i < 4; ++i) {
                // One letter repeated 4096 times, which compresses very well. The temporary stream
                // closes at the end of the statement, so the file is complete before it is
                // measured and built.
                std::ofstream(dir / ("Text" + std::to_string(i) + ".txt"))
                    << std::string(4096, static_cast<char>('a' + (b + i) % 26));
            }
            for (int i = 0; i < 2; ++i) {
                std::ofstream(dir / ("Window" + std::to_string(i) + ".prefab"))
                    << R"({"name": "W", "components": [{"type": "Engine.UILabel",
                        "fields": {"text": "label"}}], "children": [{"name": "A"}, {"name": "B",
                        "children": [{"name": "C"}]}]})";
            }
            // Written out by hand, in lower case: folder UI/Set12 gives ui/set12.bytes. The list
            // has to follow the builder's naming, as the loads open these paths directly.
            t.bundleFiles.push_back(
                (t.out / "ui" / ("set" + std::to_string(b) + ".bytes")).string());
        }
        std::ofstream(t.root / "map.json")
            << R"({"ab_dirs": ["UI"], "bundles": [{"paths": ["**"]}]})";
        // Runs after the last source is written. The map lies outside src and is not counted.
        for (const auto& e : fs::recursive_directory_iterator(t.src)) {
            if (e.is_regular_file()) {
                t.sourceBytes += e.file_size();
            }
        }
        engine::Runtime rt;
        qov::bundler::BuildOptions o;
        o.source = t.src.string();
        o.map = (t.root / "map.json").string();
        o.out = t.out.string();
        const auto r = qov::bundler::BundleBuilder::Build(o);
        if (!r.ok) {
            std::fprintf(stderr, "bench: bundle build failed: %s\n", r.error.c_str());
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(GetTree().root, ec);
        });
        return t;
    }();
    return tree;
}

// One paced frame: the runtime's work, then the rest of a 60 fps interval.
void Frame(engine::Runtime& rt, Clock::time_point& next) {
    rt.Step(1.0f / 60.0f);
    // The deadline moves on from the last deadline, not from now, so a late frame is made up for
    // by shorter sleeps: after 20 ms of work the next frame has about 13.3 ms left. A deadline
    // already past returns at once.
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
}

void BM_OpenAndLoadAllInBackground(benchmark::State& state) {
    const Tree& t = GetTree();
    int frames = 0;
    size_t loaded = 0;
    for (auto _ : state) {
        engine::Runtime rt;
        auto next = Clock::now();
        std::vector<std::shared_ptr<engine::BundleOpenRequest>> opens;
        for (const auto& f : t.bundleFiles) {
            opens.push_back(engine::Bundle::LoadFromFileAsync(f));
        }
        frames = 0;
        std::vector<std::shared_ptr<engine::BundleLoadRequest>> loads;
        // Number of opens handled so far, counted from the front. It stops at the first open still
        // pending, so a bundle that finishes early waits for those asked for before it.
        size_t opened = 0;
        size_t done = 0;
        while (done < opens.size()) {
            Frame(rt, next);
            ++frames;
            // Each bundle's loads start in the frame its open completed.
            for (; opened < opens.size() && opens[opened]->isDone(); ++opened) {
                // A failed open gives no bundle and no load, yet the cursor moves past it, so the
                // loop can still end.
                if (engine::Bundle* b = opens[opened]->bundle()) {
                    loads.push_back(b->LoadAllAssetsAsync(engine::Object::StaticType()));
                }
            }
            // Reaches 200 only when every open is handled; one unfinished load sets it back to 0,
            // so the wait ends when both stages are complete.
            done = opened;
            for (const auto& l : loads) {
                if (!l->isDone()) {
                    done = 0;
                    break;
                }
            }
        }
        loaded = 0;
        for (const auto& l : loads) {
            loaded += l->allAssets().size();
        }
        // Inside the timed loop, so unloading is part of the result; it leaves the next iteration
        // no bundle already open.
        engine::Bundle::UnloadAllBundles(true);
    }
    state.counters["frames"] = frames;
    state.counters["assets"] = static_cast<double>(loaded);
}
BENCHMARK(BM_OpenAndLoadAllInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work on the main thread, no frames.
void BM_OpenAndLoadAllAtOnce(benchmark::State& state) {
    const Tree& t = GetTree();
    size_t loaded = 0;
    for (auto _ : state) {
        engine::Runtime rt;
        loaded = 0;
        for (const auto& f : t.bundleFiles) {
            if (engine::Bundle* b = engine::Bundle::LoadFromFile(f)) {
                loaded += b->LoadAllAssets(engine::Object::StaticType()).size();
            }
        }
        engine::Bundle::UnloadAllBundles(true);
    }
    state.counters["assets"] = static_cast<double>(loaded);
}
BENCHMARK(BM_OpenAndLoadAllAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

// One asset of the tree: its resource path, type, bundle file and name inside it.
struct TreeAsset {
    std::string path;
    const engine::TypeInfo* type;
    size_t bundle;
    std::string name;
};

std::vector<TreeAsset> TreeAssets() {
    std::vector<TreeAsset> out;
    // The order matters to the callers: ten entries per bundle, in bundle order, so bundle 3 owns
    // entries 30 to 39. The path keeps the source's case and extension for the loaders, while the
    // name is in lower case without extension, as used to ask the bundle itself.
    for (size_t b = 0; b < kBundles; ++b) {
        const std::string dir = "UI/Set" + std::to_string(b) + "/";
        for (int i = 0; i < 4; ++i) {
            out.push_back({dir + "Image" + std::to_string(i) + ".png",
                           &engine::Texture2D::StaticType(), b, "image" + std::to_string(i)});
            out.push_back({dir + "Text" + std::to_string(i) + ".txt",
                           &engine::TextAsset::StaticType(), b, "text" + std::to_string(i)});
        }
        for (int i = 0; i < 2; ++i) {
            out.push_back({dir + "Window" + std::to_string(i) + ".prefab",
                           &engine::ObjectTemplate::StaticType(), b, "window" + std::to_string(i)});
        }
    }
    return out;
}

// Each asset loaded on its own through the bare service: the bundles opened in the
// background, each bundle's assets asked for in the frame its open completed.
void BM_AssetsOneByOneOnTheBareService(benchmark::State& state) {
    const Tree& t = GetTree();
    const std::vector<TreeAsset> assets = TreeAssets();
    int frames = 0;
    size_t loaded = 0;
    for (auto _ : state) {
        engine::Runtime rt;
        auto next = Clock::now();
        std::vector<std::shared_ptr<engine::BundleOpenRequest>> opens;
        for (const auto& f : t.bundleFiles) {
            opens.push_back(engine::Bundle::LoadFromFileAsync(f));
        }
        // Marks bundles already dealt with, so that each one's assets are requested once although
        // later frames look at the same open again.
        std::vector<bool> asked(opens.size(), false);
        std::vector<std::shared_ptr<engine::BundleLoadRequest>> loads;
        frames = 0;
        for (bool pending = true; pending;) {
            Frame(rt, next);
            ++frames;
            // Cleared each frame and set again by a bundle not yet asked or a load not yet done,
            // in whatever order they complete.
            pending = false;
            for (size_t b = 0; b < opens.size(); ++b) {
                if (!asked[b] && opens[b]->isDone()) {
                    asked[b] = true;
                    if (engine::Bundle* bundle = opens[b]->bundle()) {
                        for (size_t a = b * kPerBundle; a < (b + 1) * kPerBundle; ++a) {
                            loads.push_back(
                                bundle->LoadAssetAsync(assets[a].name, *assets[a].type));
                        }
                    }
                }
                pending = pending || !asked[b];
            }
            for (const auto& l : loads) {
                pending = pending || !l->isDone();
            }
        }
        loaded = 0;
        for (const auto& l : loads) {
            loaded += l->asset() ? 1 : 0;
        }
        engine::Bundle::UnloadAllBundles(true);
    }
    state.counters["frames"] = frames;
    state.counters["assets"] = static_cast<double>(loaded);
}
BENCHMARK(BM_AssetsOneByOneOnTheBareService)->Unit(benchmark::kMillisecond)->UseRealTime();

// A completion handler that keeps the request's reference, as a lifetime holder does, and
// counts the ends.
class KeepLoaded : public qov::AbstractLoaded {
public:
    // Static, so that one total covers the separate handlers made for each asset; both must be
    // cleared before each round.
    static inline int done = 0;
    static inline int loaded = 0;
    void OnLoaded(const std::string&, bool isSuccess, const qov::LoadResult&,
                  const std::shared_ptr<qov::AbstractLoader>&) override {
        // Failures count as done too; otherwise the wait for all 2,000 would never end. The assets
        // counter then shows how many succeeded.
        ++done;
        loaded += isSuccess ? 1 : 0;
    }
};

// The same 2,000 requests through the loaders in the background mode: each asset loader
// waits for its shared bundle loader, which waits for the table bundle, opens its file and
// reads its dependency table.
void BM_AssetsThroughTheLoadersInBackground(benchmark::State& state) {
    const Tree& t = GetTree();
    const std::vector<TreeAsset> assets = TreeAssets();
    int frames = 0;
    int loaded = 0;
    for (auto _ : state) {
        engine::Runtime rt;
        engine::Application::SetPersistentDataPath(t.data.string());
        // GetTree makes no such folder, so the bundles can come only from the data folder.
        engine::Application::SetPackagePath((t.root / "package").string());
        qov::QOVDef::InitResSetting();
        // The same folder list as ab_dirs in the tree's map.json.
        qov::QOVConf::ABDirs = std::set<std::string>{"UI"};
        engine::SceneObject::Create("ResModule")->AddComponent<qov::ResModule>();
        if (!qov::AssetBundleLoader::ReloadManifest()) {
            state.SkipWithError("no manifest");
            return;
        }
        // Taken after the set-up, so the first frames do not rush to catch up on it.
        auto next = Clock::now();
        KeepLoaded::done = KeepLoaded::loaded = 0;
        for (const TreeAsset& a : assets) {
            auto loader = qov::AssetLoader::Loader(a.path, *a.type, qov::LoaderMode::Async);
            // Attached before Start, so an end reached inside Start would still be counted.
            loader->AddLoaded(qov::AbstractLoaded::AutoNew<KeepLoaded>(a.path, true, nullptr));
            loader->Start();
        }
        frames = 0;
        while (KeepLoaded::done < static_cast<int>(assets.size())) {
            Frame(rt, next);
            ++frames;
        }
        loaded = KeepLoaded::loaded;
        qov::ResModule::Reset();
    }
    state.counters["frames"] = frames;
    state.counters["assets"] = loaded;
}
BENCHMARK(BM_AssetsThroughTheLoadersInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same files' bytes with plain read.
void BM_PlainReadOfTheSameFiles(benchmark::State& state) {
    const Tree& t = GetTree();
    std::vector<char> buffer(1 << 20);
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& f : t.bundleFiles) {
            const int fd = ::open(f.c_str(), O_RDONLY);
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
                bytes += static_cast<uint64_t>(n);
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PlainReadOfTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BundleBuilder(benchmark::State& state) {
    const Tree& t = GetTree();
    engine::Runtime rt;
    for (auto _ : state) {
        qov::bundler::BuildOptions o;
        o.source = t.src.string();
        o.map = (t.root / "map.json").string();
        // A folder of its own: the build replaces its output, and t.out must stay as it is for the
        // benchmarks that load from it.
        o.out = (t.root / "rebuilt").string();
        const auto r = qov::bundler::BundleBuilder::Build(o);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
    }
    // Counted in source bytes, not bundle bytes, so the rate compares directly with the tools
    // below.
    state.SetBytesProcessed(static_cast<int64_t>(t.sourceBytes) * state.iterations());
}
BENCHMARK(BM_BundleBuilder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines on the same sources: the lz4 and md5sum programs over every file.
void RunTool(benchmark::State& state, const std::string& tool) {
    const Tree& t = GetTree();
    // The tool text is pasted after xargs, so it may hold a pipe: cat | lz4 compresses all files
    // as one stream, while md5sum takes the names as arguments. The pipeline's status is that of
    // its last command. Process start-up is part of the time.
    const std::string cmd =
        "cd '" + t.src.string() + "' && find . -type f -print0 | xargs -0 " + tool + " >/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError(("failed: " + tool).c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(t.sourceBytes) * state.iterations());
}
void BM_Lz4ToolOnTheSources(benchmark::State& state) {
    RunTool(state, "cat | lz4 -q -1 -c");
}
// The work runs in child processes, whose CPU time is not this process's, so only real time tells.
BENCHMARK(BM_Lz4ToolOnTheSources)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Md5sumToolOnTheSources(benchmark::State& state) {
    RunTool(state, "md5sum");
}
BENCHMARK(BM_Md5sumToolOnTheSources)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
