// Error-line throughput with the log file on, against plain fwrite of the same file bytes,
// both from 8 threads.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/QOVLog.h"
#include "engine/app/Logger.h"

namespace {

std::string& Folder() {
    static std::string folder = [] {
        char tmpl[] = "/tmp/qov-bench-log-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp") + "/";
    }();
    return folder;
}

std::string BenchLogPath() {
    return Folder() + "Logs/";
}

// Sends stdout to /dev/null while a run writes its console copies; results print after.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

QuietStdout* g_quiet = nullptr;

void StartLogging() {
    engine::Logger::SetConsoleEcho(false);
    qov::QOVLog::SetLogPathProvider(&BenchLogPath);
    qov::QOVLog::IsLogFile(true);
    g_quiet = new QuietStdout();
}

void StopLogging() {
    delete g_quiet;
    g_quiet = nullptr;
    qov::QOVLog::IsLogFile(false);
    qov::QOVLog::CloseLogFile();
    std::error_code ec;
    std::filesystem::remove_all(BenchLogPath(), ec);
    while (qov::QOVLog::HasPendingErrors()) {
        qov::QOVLog::FlushPendingErrors();
    }
}

void BM_ErrorLinesToFile(benchmark::State& state) {
    if (state.thread_index() == 0) {
        StartLogging();
    }
    int64_t i = 0;
    for (auto _ : state) {
        qov::QOVLog::Error("Bench", "error line {0} value {1}", i++, 3.5);
    }
    if (state.thread_index() == 0) {
        StopLogging();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ErrorLinesToFile)->Threads(8)->UseRealTime();

// The bytes one error line puts in the file.
std::string OneEntry() {
    StartLogging();
    qov::QOVLog::Error("Bench", "error line {0} value {1}", 1234, 3.5);
    std::string path = qov::QOVLog::LogFullPath();
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    StopLogging();
    return ss.str();
}

FILE* g_plain = nullptr;

void BM_PlainFwriteSameBytes(benchmark::State& state) {
    static const std::string entry = OneEntry();
    if (state.thread_index() == 0) {
        g_plain = std::fopen((Folder() + "plain.log").c_str(), "ab");
    }
    for (auto _ : state) {
        std::fwrite(entry.data(), 1, entry.size(), g_plain);
        std::fflush(g_plain);
    }
    if (state.thread_index() == 0) {
        std::fclose(g_plain);
        g_plain = nullptr;
        std::remove((Folder() + "plain.log").c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(entry.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFwriteSameBytes)->Threads(8)->UseRealTime();

}  // namespace
