// Bundles at scale: 2,000 assets over 200 bundles, built by the bundle builder, then opened
// and loaded in the background at a paced 60 frames per second; beside plain reads of the
// same files, and the builder's throughput beside the lz4 and md5sum tools on the same
// sources.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include "engine/app/Logger.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "engine/runtime/Runtime.h"
#include "tools/bundler/BundleBuilder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 200;
constexpr int kPerBundle = 10;

struct Tree {
    fs::path root;
    fs::path src;
    fs::path out;
    std::vector<std::string> bundleFiles;
    uint64_t sourceBytes = 0;
};

void WritePng(const fs::path& p, int seed) {
    constexpr int kSize = 64;
    std::vector<unsigned char> px(kSize * kSize * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<unsigned char>((i * 7 + static_cast<size_t>(seed) * 13) ^ (i >> 6));
    }
    stbi_write_png(p.c_str(), kSize, kSize, 4, px.data(), kSize * 4);
}

// 200 folders of 4 images, 4 texts and 2 templates; each folder is one bundle.
const Tree& GetTree() {
    static const Tree tree = [] {
        engine::Logger::SetConsoleEcho(false);
        Tree t;
        t.root = fs::temp_directory_path() / ("qov-bench-bundles-" + std::to_string(::getpid()));
        t.src = t.root / "src";
        t.out = t.root / "out";
        for (int b = 0; b < kBundles; ++b) {
            const fs::path dir = t.src / "UI" / ("Set" + std::to_string(b));
            fs::create_directories(dir);
            for (int i = 0; i < 4; ++i) {
                WritePng(dir / ("Image" + std::to_string(i) + ".png"), b * 10 + i);
            }
            for (int i = 0; i < 4; ++i) {
                std::ofstream(dir / ("Text" + std::to_string(i) + ".txt"))
                    << std::string(4096, static_cast<char>('a' + (b + i) % 26));
            }
            for (int i = 0; i < 2; ++i) {
                std::ofstream(dir / ("Window" + std::to_string(i) + ".prefab"))
                    << R"({"name": "W", "components": [{"type": "Engine.UILabel",
                        "fields": {"text": "label"}}], "children": [{"name": "A"}, {"name": "B",
                        "children": [{"name": "C"}]}]})";
            }
            t.bundleFiles.push_back(
                (t.out / "ui" / ("set" + std::to_string(b) + ".bytes")).string());
        }
        std::ofstream(t.root / "map.json")
            << R"({"ab_dirs": ["UI"], "bundles": [{"paths": ["**"]}]})";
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
        size_t opened = 0;
        size_t done = 0;
        while (done < opens.size()) {
            Frame(rt, next);
            ++frames;
            // Each bundle's loads start in the frame its open completed.
            for (; opened < opens.size() && opens[opened]->isDone(); ++opened) {
                if (engine::Bundle* b = opens[opened]->bundle()) {
                    loads.push_back(b->LoadAllAssetsAsync(engine::Object::StaticType()));
                }
            }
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
        o.out = (t.root / "rebuilt").string();
        const auto r = qov::bundler::BundleBuilder::Build(o);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(t.sourceBytes) * state.iterations());
}
BENCHMARK(BM_BundleBuilder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines on the same sources: the lz4 and md5sum programs over every file.
void RunTool(benchmark::State& state, const std::string& tool) {
    const Tree& t = GetTree();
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
BENCHMARK(BM_Lz4ToolOnTheSources)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Md5sumToolOnTheSources(benchmark::State& state) {
    RunTool(state, "md5sum");
}
BENCHMARK(BM_Md5sumToolOnTheSources)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
