// MD5 of a 64 MiB file: the helper library's streamed digest, beside `openssl md5` run on
// the same file and beside a plain in-process OpenSSL loop with a 64 KiB buffer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util/QOVUtils.h"

// POSIX leaves this declaration to the program. It is passed on so that the child gets the
// parent's environment.
extern char** environ;

namespace {

// 64 << 20 is 67,108,864 bytes, a whole number of the 1 MiB blocks written below: 64 writes fill
// it exactly.
constexpr size_t kFileSize = 64u << 20;

// A plain buffer, so the clean-up at exit does not read a destroyed string.
char g_path[] = "/tmp/qov-bench-md5-XXXXXX";

// Creates the file on first use and gives the same path afterwards, so all three benchmarks read
// the same bytes. They call it before their timed loops.
const std::string& FilePath() {
    static const std::string path = [] {
        // mkstemp writes the real name over the X's in g_path, so the path is copied out only
        // after this call.
        int fd = ::mkstemp(g_path);
        std::vector<unsigned char> block(1 << 20);
        // A xorshift generator: the start must not be zero, since zero would stay zero for ever. A
        // fixed start gives the same content in every run.
        uint32_t x = 2463534242u;
        for (size_t written = 0; fd >= 0 && written < kFileSize; written += block.size()) {
            for (unsigned char& b : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                b = static_cast<unsigned char>(x);
            }
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                break;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        std::atexit([] { ::unlink(g_path); });
        return std::string(g_path);
    }();
    return path;
}

void BM_CalcMD5ByPath(benchmark::State& state) {
    const std::string& path = FilePath();
    for (auto _ : state) {
        std::string hex = qov::QOVUtils::CalcMD5ByPath(path);
        if (hex.size() != 32) {
            state.SkipWithError("no digest");
        }
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_CalcMD5ByPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// `openssl md5 <file>` without a shell; its output goes to a pipe that is read to the end.
void BM_OpensslMd5Command(benchmark::State& state) {
    const std::string& path = FilePath();
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end. The child has no use for the read end,
        // so that one is closed in it.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        char* argv[] = {const_cast<char*>("openssl"), const_cast<char*>("md5"),
                        const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string out;
        char buf[256];
        // The read returns 0 only when no write end is open, which is why the parent has closed
        // its own copy first. Reading before waitpid also keeps the child from blocking on a full
        // pipe.
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
            out.append(buf, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
        int status = 0;
        // A nonzero rc means that no child was started, and the test stops there, before waitpid
        // is given a pid of 0. Status 0 is a normal exit with code 0, and the output must have
        // room for the 32 hex digits of an MD5.
        if (rc != 0 || ::waitpid(pid, &status, 0) != pid || status != 0 || out.size() < 32) {
            state.SkipWithError("openssl md5 failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
// Wall-clock time is needed here, because the hashing is done in another process and this thread's
// CPU time would leave it out.
BENCHMARK(BM_OpensslMd5Command)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvpLoop64KiB(benchmark::State& state) {
    const std::string& path = FilePath();
    // 64 << 10 is 65,536 bytes, allocated once outside the timed loop.
    std::vector<unsigned char> buffer(64 << 10);
    for (auto _ : state) {
        // Opening the file again puts each iteration back at offset 0. A full pass is 1024 reads
        // of 64 KiB and a last one that returns 0.
        int fd = ::open(path.c_str(), O_RDONLY);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, digest, &len);
        EVP_MD_CTX_free(ctx);
        ::close(fd);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_EvpLoop64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
