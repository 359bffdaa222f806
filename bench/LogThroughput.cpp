// Error-line throughput with the log file on, against plain writes of the same bytes, both from
// 8 threads. An error line goes out twice, to stdout and to the file, so the baseline writes
// both copies too, each flushed as the logger flushes it.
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

// What one error line writes: the console copy and the file entry.
struct Entry {
    std::string console;
    std::string file;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Entry OneEntry() {
    StartLogging();
    // Into a file instead of /dev/null for this one line.
    const std::string consolePath = Folder() + "console.txt";
    std::fflush(stdout);
    const int null = ::dup(1);
    const int file = ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, 1);
    ::close(file);
    qov::QOVLog::Error("Bench", "error line {0} value {1}", 1234, 3.5);
    std::fflush(stdout);
    ::dup2(null, 1);
    ::close(null);
    Entry e{ReadAll(consolePath), ReadAll(qov::QOVLog::LogFullPath())};
    std::remove(consolePath.c_str());
    StopLogging();
    return e;
}

FILE* g_plain = nullptr;

void BM_PlainFwriteSameBytes(benchmark::State& state) {
    static const Entry entry = OneEntry();
    if (state.thread_index() == 0) {
        g_plain = std::fopen((Folder() + "plain.log").c_str(), "ab");
        g_quiet = new QuietStdout();
    }
    for (auto _ : state) {
        std::fwrite(entry.console.data(), 1, entry.console.size(), stdout);
        std::fflush(stdout);
        std::fwrite(entry.file.data(), 1, entry.file.size(), g_plain);
        std::fflush(g_plain);
    }
    if (state.thread_index() == 0) {
        delete g_quiet;
        g_quiet = nullptr;
        std::fclose(g_plain);
        g_plain = nullptr;
        std::remove((Folder() + "plain.log").c_str());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(entry.console.size() + entry.file.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFwriteSameBytes)->Threads(8)->UseRealTime();

}  // namespace
