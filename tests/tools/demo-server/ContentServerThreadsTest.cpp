/*
 * Runs a real content server on a loopback port and fetches from it over HTTP, so paths, status
 * codes and bodies are checked as a client sees them. The fixture builds a temporary tree with one
 * file placed beside the served folder, starts the server on it, and hands each test a fetch
 * helper. Tests then cover exact bytes, requests that climb out of the folder, failed starts, and
 * stopping. The rate test sets up its own folder and server because the rate is set before the
 * start.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/TempDir.h"
#include "tools/demo-server/ContentServer.h"

namespace qov::test {
namespace {

using demo::ContentServer;

class ContentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The explicit length 4 keeps the bytes after the embedded NUL; built from the bare
        // literal, the string would end after "B".
        root_.Write("content/windows/text/lobby.bytes.0123abcd", std::string("B\0\xff\n", 4));
        root_.Write("content/notice.txt", "Maintenance is over.\n");
        root_.Write("secret.txt", "outside the content folder");
        std::string error;
        ASSERT_TRUE(server_.Start(root_.At("content"), 0, error)) << error;
        // Port 0 was requested, so the port to connect to is known only from the server after a
        // successful start.
        ASSERT_NE(server_.port(), 0);
    }

    httplib::Result Get(const std::string& path) {
        // A new client for each request means no connection is carried over from one request to
        // the next.
        httplib::Client client("127.0.0.1", server_.port());
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        return client.Get(path.c_str());
    }

    // Members are destroyed in reverse order, so the server goes before the folder it serves; keep
    // this declaration order.
    TempDir root_{"qov-demo-content"};
    ContentServer server_;
};

TEST_F(ContentServerTest, ServesTheFilesOfItsFolderByteForByte) {
    struct Case {
        const char* path;
        std::string body;
    };
    const Case cases[] = {
        {"/windows/text/lobby.bytes.0123abcd", std::string("B\0\xff\n", 4)},
        {"/notice.txt", "Maintenance is over.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        httplib::Result r = Get(c.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, c.body);
    }
}

TEST_F(ContentServerTest, MissingFilesAndNamesOutsideTheFolderAreNotServed) {
    // The first path is a stored name without its ".0123abcd" ending; the others aim at
    // secret.txt, one with its dots percent-encoded and one climbing from a subfolder.
    for (const char* path : {"/windows/text/lobby.bytes", "/../secret.txt", "/%2e%2e/secret.txt",
                             "/windows/../../secret.txt"}) {
        SCOPED_TRACE(path);
        httplib::Result r = Get(path);
        // A dropped connection does not count as a refusal here: the server must answer with an
        // error status.
        ASSERT_TRUE(r);
        EXPECT_GE(r->status, 400);
        EXPECT_EQ(r->body.find("outside"), std::string::npos);
    }
}

TEST_F(ContentServerTest, AMissingFolderOrATakenPortIsRefusedWithTheReason) {
    ContentServer other;
    std::string error;
    EXPECT_FALSE(other.Start(root_.At("nowhere"), 0, error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
    // Cleared so that the port check below cannot pass on text left by the first failure.
    error.clear();
    EXPECT_FALSE(other.Start(root_.At("content"), server_.port(), error));
    EXPECT_NE(error.find(std::to_string(server_.port())), std::string::npos) << error;
}

// A limited rate hands the same bytes out over time (a download shows its progress).
TEST(ContentServerRateTest, ALimitedRateSendsTheSameBytesSpreadOverTime) {
    TempDir root("qov-demo-content");
    std::string body;
    for (int i = 0; i < 3000; ++i) {
        // 7 is odd, so 256 successive values of i give 256 different bytes, NUL included; a slice
        // lost or sent out of order would change the body.
        body.push_back(static_cast<char>(i * 7));
    }
    root.Write("bundle.bytes", body);
    ContentServer server;
    server.SetRate(10000);
    std::string error;
    ASSERT_TRUE(server.Start(root.path(), 0, error)) << error;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5);
    const auto start = std::chrono::steady_clock::now();
    httplib::Result r = client.Get("/bundle.bytes");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, body);
    // 3000 bytes at 10000 a second: three slices with a pause after each but the last.
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_EQ(r->get_header_value_count("Content-Type"), 1u);
}

TEST_F(ContentServerTest, StopEndsServing) {
    server_.Stop();
    // A Result is false when no response arrived at all, which an error status would not satisfy.
    EXPECT_FALSE(Get("/notice.txt"));
}

}  // namespace
}  // namespace qov::test
