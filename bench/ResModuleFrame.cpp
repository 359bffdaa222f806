// The resource module's per-frame step (collection check, download progress poll, memory
// water-level check) with no download and with 100 downloads in flight (stalled on a
// loopback server), against a plain behaviour that polls the same requests on the same
// interval with the same callbacks. Both run inside the same engine frame. Heap
// allocations per frame are counted by the replaced global operator new (bench/support).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "core/base/QOVDef.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/net/HttpClient.h"
#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/Time.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/ResDownloader.h"
#include "resources/ResManager.h"
#include "resources/ResModule.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHttpServer.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

struct Env {
    qov::test::TestHttpServer server;
    qov::test::TempDir dir{"qov-bench-resmodule"};
    Env() {
        engine::Logger::SetConsoleEcho(false);
        for (int i = 0; i < 100; ++i) {
            server.Stall("/stall/" + std::to_string(i), "x", 1 << 20);
        }
    }
};

Env& Shared() {
    static Env env;
    return env;
}

// What every poll calls: a progress handler and the module's observer.
struct Counters {
    long progress = 0;
    long observed = 0;
};

// Starts `n` downloads that stay in flight; each has a progress handler.
std::vector<std::shared_ptr<qov::ResDownloader>> StartStalled(int n, Counters& c) {
    std::vector<std::shared_ptr<qov::ResDownloader>> out;
    for (int i = 0; i < n; ++i) {
        auto d = qov::ResDownloader::Loader(Shared().server.Url("/stall/" + std::to_string(i)), "",
                                            "p" + std::to_string(i), "", "", "", "", 0);
        d->AddProgressCallback([&c](qov::DownloadStatus, float, float) { ++c.progress; });
        d->Start();
        out.push_back(std::move(d));
    }
    return out;
}

// The competent plain loop: the collection's interval test, the progress poll of every
// download in flight on its interval, and the low-memory flag test.
struct PlainPoll : engine::Behaviour {
    struct Entry {
        std::shared_ptr<qov::ResDownloader> d;
        std::function<void(qov::DownloadStatus, float, float)> progress;
    };
    std::vector<Entry> entries;
    std::function<void(qov::DownloadStatus, float, const std::string&, const std::string&, float,
                       int64_t)>
        observer;
    float lastGC = -1.0f;
    double lastPoll = -1.0;
    bool lowMemory = false;
    int64_t trigger = 0;
    long checks = 0;

    void OnFrame() override {
        const float t = engine::Time::time();
        if (lastGC < 0.0f || t - lastGC >= qov::AbstractLoader::GCIntervalTime) {
            lastGC = t;
        }
        const double now = engine::Time::timeAsDouble();
        if (lastPoll < 0.0 || now - lastPoll >= 0.5) {
            for (Entry& e : entries) {
                if (e.d->IsCompleted || !e.d->IsDownloading) {
                    continue;
                }
                const float got = static_cast<float>(e.d->HttpRequest->downloaded());
                e.progress(qov::DownloadStatus::Progress, e.d->GetProgress(), got);
                observer(qov::DownloadStatus::Progress, e.d->GetProgress(), e.d->OrgPath, e.d->MD5,
                         got, e.d->TotalSize);
            }
            lastPoll = now;
        }
        if (lowMemory && trigger > 0) {
            ++checks;
        }
    }
};

void Run(benchmark::State& state, bool module) {
    const int downloads = static_cast<int>(state.range(0));
    engine::Runtime runtime;
    engine::Application::SetPersistentDataPath(Shared().dir.path());
    qov::QOVDef::Reset();
    Counters c;
    qov::ResModule* m = nullptr;
    PlainPoll* plain = nullptr;
    if (module) {
        m = engine::SceneObject::Create("ResModule")->AddComponent<qov::ResModule>();
        m->SetDownloadAssetCallback([&c](qov::DownloadStatus, float, const std::string&,
                                         const std::string&, float, int64_t) { ++c.observed; });
    }
    std::vector<std::shared_ptr<qov::ResDownloader>> ds = StartStalled(downloads, c);
    if (!module) {
        // Off the pool: nobody but the plain loop polls them.
        plain = engine::SceneObject::Create("Plain")->AddComponent<PlainPoll>();
        for (auto& d : ds) {
            plain->entries.push_back(
                {d, [&c](qov::DownloadStatus, float, float) { ++c.progress; }});
        }
        plain->observer = [&c](qov::DownloadStatus, float, const std::string&, const std::string&,
                               float, int64_t) { ++c.observed; };
    }
    for (int i = 0; i < 60; ++i) {
        runtime.Step(kFrame);  // warm: requests sent, lists grown, pools filled
    }
    const long before = bench::AllocationCount();
    long frames = 0;
    for (auto _ : state) {
        runtime.Step(kFrame);
        ++frames;
    }
    const long allocations = bench::AllocationCount() - before;
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
    state.counters["polls"] = static_cast<double>(c.progress);
    engine::HttpClient::Shared().AbortAll();
    qov::AbstractDownloader::ReleaseAll();
    qov::AbstractLoader::ResetAll();
    (void)m;
    (void)plain;
}

void BM_ResModuleFrame(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_ResModuleFrame)->Arg(0)->Arg(100);

void BM_PlainPollFrame(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_PlainPollFrame)->Arg(0)->Arg(100);

}  // namespace
