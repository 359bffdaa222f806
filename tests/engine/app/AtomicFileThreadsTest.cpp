#include "engine/app/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// The first write into a folder removes leftovers; writers on other threads that start at
// the same moment must never lose their own temporary file to it.
TEST(AtomicFileThreadsTest, WritersRacingTheFirstSweepOfAFolderAllLand) {
    constexpr int kThreads = 8;
    constexpr int kFiles = 20;
    for (int round = 0; round < 5; ++round) {
        qov::test::TempDir dir{"qov-atomic"};
        std::atomic<int> failed{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                while (!go.load()) {
                }
                for (int i = 0; i < kFiles; ++i) {
                    const std::string name = std::to_string(t) + "_" + std::to_string(i);
                    if (!AtomicFile::Write(dir.At(name), name)) {
                        ++failed;
                    }
                }
            });
        }
        go = true;
        for (auto& w : writers) {
            w.join();
        }
        EXPECT_EQ(failed.load(), 0);
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_FALSE(AtomicFile::IsTemporaryName(e.path().filename().string()));
            ++files;
        }
        EXPECT_EQ(files, kThreads * kFiles);
    }
}

}  // namespace
}  // namespace engine::test
