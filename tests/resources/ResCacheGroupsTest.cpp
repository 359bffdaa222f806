/*
 * Checks the limits for pool threads and HTTP connections: a refused call answers false and
 * changes nothing, an accepted one can be read back. The limits are shared by the process, so the
 * test derives its values from the current ones and puts the worker maximum and the connection
 * count back.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/net/HttpClient.h"
#include "resources/ResCacheGroups.h"

namespace qov {
namespace {

TEST(ResourceLimits, CountsBelowOneAreRefused) {
    int worker = 0;
    int port = 0;
    ResCacheGroups::GetThreadPoolMinNum(worker, port);
    const int minWorker = worker;
    const int minPort = port;
    ResCacheGroups::GetThreadPoolMaxNum(worker, port);
    const int maxWorker = worker;
    // Each pair has one count below one, in either place, and the other count does not save it.
    for (auto [w, p] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-4, 4}, {4, -1}}) {
        SCOPED_TRACE(std::to_string(w) + "," + std::to_string(p));
        EXPECT_FALSE(ResCacheGroups::SetThreadPoolMinNum(w, p));
        EXPECT_FALSE(ResCacheGroups::SetThreadPoolMaxNum(w, p));
    }
    // With a minimum of 8 this asks for 7; with a minimum of 1 it asks for 0, which is refused as
    // a count below one.
    EXPECT_FALSE(ResCacheGroups::SetThreadPoolMaxNum(minWorker - 1 > 0 ? minWorker - 1 : 0, 1))
        << "below the threads running";
    EXPECT_FALSE(ResCacheGroups::SetThreadPoolMinNum(maxWorker + 1, 1)) << "above the maximum";
    ResCacheGroups::GetThreadPoolMinNum(worker, port);
    EXPECT_EQ(worker, minWorker);
    EXPECT_EQ(port, minPort);
    EXPECT_TRUE(ResCacheGroups::SetThreadPoolMaxNum(maxWorker + 8, 100));
    ResCacheGroups::GetThreadPoolMaxNum(worker, port);
    EXPECT_EQ(worker, maxWorker + 8);
    EXPECT_EQ(port, 100);
    EXPECT_TRUE(ResCacheGroups::SetThreadPoolMaxNum(maxWorker, maxWorker));

    const int connections = engine::HttpClient::Shared().settings().maxConnectionsPerHost;
    EXPECT_FALSE(ResCacheGroups::SetHttpMaxConnection(0));
    EXPECT_FALSE(ResCacheGroups::SetHttpMaxConnection(-1));
    EXPECT_EQ(engine::HttpClient::Shared().settings().maxConnectionsPerHost, connections);
    EXPECT_TRUE(ResCacheGroups::SetHttpMaxConnection(connections + 2));
    EXPECT_EQ(engine::HttpClient::Shared().settings().maxConnectionsPerHost, connections + 2);
    ResCacheGroups::SetHttpMaxConnection(connections);
}

}  // namespace
}  // namespace qov
