// A 256 MiB download from a loopback server through the resource downloader, written on the
// main thread (direct) or on the pool (thread), beside the curl program fetching the same
// body from the same server (alone, and with the file flushed to the device as the
// downloader does before its rename); frames run back to back and the slowest one is kept.
// Then the download's MD5: computed beside the writes, or by reading the file again after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/QOVDef.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/app/Md5.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/ThreadPool.h"
#include "resources/AbstractDownloader.h"
#include "resources/ResDownloader.h"
#include "resources/ResModule.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kSize = int64_t(256) << 20;
constexpr size_t kFragment = size_t(1) << 20;

struct Env {
    qov::test::TempDir dir{"qov-bench-download"};
    qov::test::TestHttpServer server;
    std::string md5;
    Env() {
        engine::Logger::SetConsoleEcho(false);
        server.ServeGenerated("/big", kSize);
        md5 = qov::test::TestHttpServer::GeneratedMd5(kSize);
    }
};

Env& Shared() {
    static Env env;
    return env;
}

void Curl(benchmark::State& state, bool sync) {
    Env& env = Shared();
    const std::string out = env.dir.At("curl.bin");
    std::string cmd = "curl -s -f -o '" + out + "' '" + env.server.Url("/big") + "'";
    if (sync) {
        cmd += " && sync '" + out + "'";
    }
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_CurlOutput(benchmark::State& state) {
    Curl(state, false);
}
BENCHMARK(BM_CurlOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_CurlOutputThenSync(benchmark::State& state) {
    Curl(state, true);
}
BENCHMARK(BM_CurlOutputThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void Download(benchmark::State& state, bool threadMode) {
    Env& env = Shared();
    double worstFrame = 0.0;
    for (auto _ : state) {
        engine::Runtime runtime;
        engine::Application::SetPersistentDataPath(env.dir.path());
        qov::QOVDef::Reset();
        engine::SceneObject::Create("ResModule")->AddComponent<qov::ResModule>();
        qov::AbstractDownloader::SetUseThreadDownload(threadMode);
        const std::string target = qov::QOVDef::DataResPathNoFileProtocol() + "big.bytes";
        auto d = qov::ResDownloader::Loader(env.server.Url("/big"), env.md5, "big", target, "", "",
                                            "", static_cast<int>(kSize));
        bool done = false;
        bool ok = false;
        d->AddCallback([&](qov::DownloadStatus s, const std::optional<qov::Bytes>&) {
            done = true;
            ok = s == qov::DownloadStatus::Success;
        });
        const auto start = Clock::now();
        d->Start();
        while (!done) {
            const auto f0 = Clock::now();
            runtime.Step(1.0f / 30.0f);
            worstFrame = std::max(
                worstFrame, std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("download failed");
            break;
        }
        std::filesystem::remove(target);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.counters["worst_frame_ms"] = worstFrame;
}

void BM_DownloadDirect(benchmark::State& state) {
    Download(state, false);
}
BENCHMARK(BM_DownloadDirect)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_DownloadThread(benchmark::State& state) {
    Download(state, true);
}
BENCHMARK(BM_DownloadThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The thread mode's file work on a body: fragments written one after another on a pool
// queue, and the digest either computed on a second queue beside the writes (as the
// downloader does) or by reading the file again once it is written.
std::string WriteAndDigest(const std::string& path, bool whileWriting) {
    const auto block = std::make_shared<const std::string>(
        qov::test::TestHttpServer::GeneratedBytes(0, kFragment));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    engine::SerialQueue writer;
    engine::SerialQueue hasher;
    engine::Md5 md5;
    for (int64_t at = 0; at < kSize; at += static_cast<int64_t>(kFragment)) {
        writer.Post([fd, block] {
            if (::write(fd, block->data(), block->size()) < 0) {
                std::abort();
            }
        });
        if (whileWriting) {
            hasher.Post([&md5, block] { md5.Update(*block); });
        }
    }
    writer.WaitIdle();
    hasher.WaitIdle();
    ::close(fd);
    return whileWriting ? md5.FinishHex() : engine::Md5::FileHex(path);
}

void BM_Md5WhileWriting(benchmark::State& state) {
    const std::string path = Shared().dir.At("md5.bin");
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteAndDigest(path, true));
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Md5WhileWriting)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Md5ReadingTheFileAgain(benchmark::State& state) {
    const std::string path = Shared().dir.At("md5.bin");
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteAndDigest(path, false));
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Md5ReadingTheFileAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
