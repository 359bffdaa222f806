#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Logger.h"
#include "engine/runtime/Runtime.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/TempDir.h"

namespace qov::test {

// A fresh runtime on the virtual clock (so every registered global reset has run) with empty
// data and package folders set as the application's folders and fresh preferences; the
// engine log is captured and not echoed. The resets run again after the test.
class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Steps the virtual clock `frames` times by `dt`.
    void Step(int frames = 1, float dt = 1.0f / 30.0f);
    // Engine log conditions seen so far, in order.
    std::vector<std::string> Logs() const;
    // The logged conditions that start with `prefix`.
    std::vector<std::string> LogsStartingWith(const std::string& prefix) const;
    // The logged conditions that contain `part`.
    std::vector<std::string> LogsContaining(const std::string& part) const;
    void ClearLogs();

    engine::Runtime& runtime() { return *runtime_; }

    TempDir data_{"qov-data"};
    TempDir package_{"qov-package"};
    PackageBuilder packageBuilder_{package_};

private:
    std::unique_ptr<engine::Runtime> runtime_;
    int listener_ = -1;
    mutable std::mutex logMutex_;
    std::vector<std::string> logs_;
};

}  // namespace qov::test
