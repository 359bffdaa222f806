#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/diag/QOVReporter.h"
#include "tests/support/LuaHostFixture.h"

namespace qov::test {
namespace {

using ::testing::Each;
using ::testing::EndsWith;
using ::testing::SizeIs;

class QOVReporterThreadsTest : public LuaHostFixture {};

// Reports from workers never touch the state or the host, and each thread has its own guard.
TEST_F(QOVReporterThreadsTest, WorkerReportsFallBackWithoutTouchingTheState) {
    StartLua();
    ASSERT_TRUE(Run("handled = 0\nfunction __G__TRACKBACK_ERROR__() handled = handled + 1 end"));
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                QOVReporter::ERROR("worker " + std::to_string(t), "st");
                QOVReporter::ERROR(engine::LuaError{"script on worker", "tb"});
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    std::vector<std::string> warnings = LogsStartingWith("[QOVReporter] ");
    EXPECT_THAT(warnings, SizeIs(2 * kThreads * kEach));
    EXPECT_THAT(warnings, Each(EndsWith("Lua state is unavailable.")));
    EXPECT_EQ(Number("handled"), 0);
    EXPECT_FALSE(host_->luaCallHasError);
    QOVReporter::ERROR("main", "st");
    EXPECT_EQ(Number("handled"), 1);
}

}  // namespace
}  // namespace qov::test
