/*
 * Drives a running game server through raw loopback sockets and compares its answers byte for byte
 * with frames built by the peer helpers. The small client writes chosen bytes in chosen pieces and
 * reads under a deadline, so a silent server fails a test instead of hanging it. Each test gets a
 * freshly started server from the fixture and opens its own connections. Together they check how a
 * byte stream is split into frames, how answers are counted, and when connections are closed.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/GameServerPeer.h"
#include "tools/demo-server/GameServer.h"

namespace qov::test {
namespace {

using demo::GameServer;

// A plain loopback client: writes what it is given, reads with a deadline.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        // A failed connect leaves the object in a defined state with fd_ at -1, which ok() reports
        // and the destructor skips.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }

    bool Write(const std::string& bytes) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test process. A short send counts as failure, since the rest
        // is not retried.
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Reads until `size` bytes arrived, the server closed, or 5 s passed.
    std::string Read(size_t size) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < size && !closed_) {
            // The wait is worked out again on each round, so many small arrivals share one 5 s
            // limit and cannot extend it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buf[4096];
            // Up to 4096 bytes are taken whatever `size` is, so the result can be longer than
            // asked for; comparing it with the expected frames therefore also reveals surplus
            // bytes.
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                // End of stream and a receive error such as a reset both count as closed. The flag
                // stays set, so later reads return at once with nothing.
                closed_ = true;
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    // True when the server closed the connection within 5 s (bytes before it are dropped).
    bool WaitClosed() {
        // SIZE_MAX bytes never arrive, so this ends only on a close or at the deadline, and
        // closed_ tells the two apart.
        Read(SIZE_MAX);
        return closed_;
    }

private:
    int fd_ = -1;
    bool closed_ = false;
};

class GameServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start(0, error)) << error;
        ASSERT_NE(server_.port(), 0);
    }
    GameServer server_;
};

struct EchoCase {
    const char* name;
    // The frames the client sends, as (type, sequence, payload).
    std::vector<ClientFrameData> frames;
    // Where the byte stream is cut into separate writes.
    std::vector<size_t> cuts;
};

TEST_F(GameServerTest, AnswersEveryFrameWithItsSequenceAndARunningCount) {
    // Sequence 70000 does not fit in 16 bits: cut to two bytes it would come back as 4464. The
    // cases also use gaps such as 2 then 9, so the echoed sequence cannot be confused with the
    // running count.
    const std::vector<EchoCase> cases = {
        {"one frame", {{7, 41, "hello"}}, {}},
        {"three frames in one write", {{1, 1, "a"}, {2, 2, "bb"}, {3, 9, "ccc"}}, {}},
        {"empty payload", {{1, 5, ""}}, {}},
        {"header and payload cut apart", {{4, 70000, std::string("x\0y", 3)}}, {1, 9, 10, 11}},
        {"two frames cut mid-header", {{1, 1, "first"}, {1, 2, "second"}}, {17}},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(server_.port());
        ASSERT_TRUE(client.ok());
        std::string stream;
        std::string expected;
        // Restarted for each connection and raised before use, so the first answer carries 1.
        uint32_t answer = 0;
        for (const ClientFrameData& f : c.frames) {
            stream += ClientFrame(f.type, f.sequence, f.payload);
            expected += ServerFrame(f.type, f.sequence, ++answer, f.payload);
        }
        size_t at = 0;
        // Cuts are ascending offsets into the whole stream, not piece lengths: {1, 9, 10, 11}
        // writes bytes 0, 1 to 8, 9 and 10, and the rest follows after the loop. TCP may still
        // join neighbouring writes, so the server has to cope with any grouping.
        for (size_t cut : c.cuts) {
            ASSERT_TRUE(client.Write(stream.substr(at, cut - at)));
            at = cut;
        }
        ASSERT_TRUE(client.Write(stream.substr(at)));
        EXPECT_EQ(client.Read(expected.size()), expected);
    }
}

TEST_F(GameServerTest, EachConnectionCountsItsOwnAnswers) {
    // Both connections are open before either sends, so a counter shared between them would give
    // the second one 3 where 1 is expected.
    Client first(server_.port());
    Client second(server_.port());
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.Write(ClientFrame(1, 10, "a") + ClientFrame(1, 11, "b")));
    // A server frame puts 14 bytes before its payload, so a one-byte payload makes 15.
    EXPECT_EQ(first.Read(2 * 15), ServerFrame(1, 10, 1, "a") + ServerFrame(1, 11, 2, "b"));
    ASSERT_TRUE(second.Write(ClientFrame(1, 3, "c")));
    EXPECT_EQ(second.Read(15), ServerFrame(1, 3, 1, "c"));
}

// The reconnect path of a game: frames before the request are answered, the rest of the
// stream is not, and the next connection is served as a new one.
TEST_F(GameServerTest, ACloseRequestClosesThatConnectionOnly) {
    Client other(server_.port());
    ASSERT_TRUE(other.ok());
    {
        Client client(server_.port());
        ASSERT_TRUE(client.ok());
        // The three frames go out in one write, so the server may already hold the last one when
        // it handles the request.
        ASSERT_TRUE(client.Write(ClientFrame(1, 1, "before") +
                                 ClientFrame(GameServer::kCloseRequest, 2, "") +
                                 ClientFrame(1, 3, "after")));
        const std::string answer = ServerFrame(1, 1, 1, "before");
        // One byte more than the answer is requested, so the read goes on until the close and
        // would pick up an answer to the request or to "after".
        EXPECT_EQ(client.Read(answer.size() + 1), answer);
        EXPECT_TRUE(client.WaitClosed());
    }
    ASSERT_TRUE(other.Write(ClientFrame(1, 8, "still here")));
    EXPECT_EQ(other.Read(24), ServerFrame(1, 8, 1, "still here"));
    Client again(server_.port());
    ASSERT_TRUE(again.Write(ClientFrame(1, 1, "again")));
    EXPECT_EQ(again.Read(19), ServerFrame(1, 1, 1, "again"));
    // Counts `other`, `client` and `again`. The answer just read from `again` proves that it was
    // accepted before the count is taken.
    EXPECT_EQ(server_.accepted(), 3);
}

// A length above the limit cannot be followed: the connection is closed unanswered, and
// the server is not left waiting for a payload that large.
TEST_F(GameServerTest, AnOversizedFrameClosesTheConnection) {
    Client client(server_.port());
    ASSERT_TRUE(client.ok());
    // An empty payload leaves the bare header, whose first four bytes hold the payload length,
    // lowest byte first; the loop below overwrites them with a length one above the limit.
    std::string header = ClientFrame(1, 1, "");
    const uint32_t length = GameServer::kMaxPayload + 1;
    for (int i = 0; i < 4; ++i) {
        header[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    ASSERT_TRUE(client.Write(header));
    // An empty result could also mean that the deadline passed; the WaitClosed check that follows
    // rules this out.
    EXPECT_EQ(client.Read(1), "");
    EXPECT_TRUE(client.WaitClosed());
    Client next(server_.port());
    ASSERT_TRUE(next.Write(ClientFrame(2, 2, "ok")));
    EXPECT_EQ(next.Read(16), ServerFrame(2, 2, 1, "ok"));
}

TEST_F(GameServerTest, StopClosesOpenConnectionsAndATakenPortIsRefused) {
    Client client(server_.port());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Write(ClientFrame(1, 1, "x")));
    // Waiting for the answer makes sure the server is already serving this connection when Stop is
    // called, so the close below concerns an active connection.
    ASSERT_EQ(client.Read(15).size(), 15u);

    GameServer second;
    std::string error;
    EXPECT_FALSE(second.Start(server_.port(), error));
    EXPECT_NE(error.find(std::to_string(server_.port())), std::string::npos) << error;

    server_.Stop();
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_FALSE(Client(server_.port()).ok());
}

}  // namespace
}  // namespace qov::test
