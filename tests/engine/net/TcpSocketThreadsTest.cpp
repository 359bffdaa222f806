/*
 * Drives TcpSocket over real loopback connections, mostly against a peer that can be told to stop
 * reading. It covers the ways a blocking call can end: success, refusal, a time limit, a cancel
 * from another thread and a shutdown. Threads share one socket through a shared_ptr, and the
 * descriptor is closed when the last owner lets go, not at Shutdown. Several tests depend on
 * filling a queue or buffer first, so that the call under test really has to wait.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/net/CancelToken.h"
#include "engine/net/TcpSocket.h"
#include "tests/support/GameServerPeer.h"

namespace engine {
namespace {

using qov::test::GameServerPeer;

// Returns null if no socket could be opened, so callers assert on the result. A failed connect is
// recorded as a test failure, but the socket is still returned.
std::shared_ptr<TcpSocket> ConnectedTo(const GameServerPeer& peer) {
    int error = 0;
    auto s = TcpSocket::Open(AF_INET, &error);
    EXPECT_TRUE(s) << error;
    if (!s) {
        return nullptr;
    }
    EXPECT_EQ(s->ConnectWithin(*IpAddress::Parse("127.0.0.1"), peer.port(), 5.0, nullptr, &error),
              TcpSocket::ConnectStatus::Connected)
        << error;
    return s;
}

TEST(TcpSocketThreadsTest, ConnectReportsRefusalAndSuccess) {
    GameServerPeer peer;
    int error = 0;
    auto refused = TcpSocket::Open(AF_INET, &error);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->ConnectWithin(*IpAddress::Parse("127.0.0.1"),
                                     GameServerPeer::UnusedPort(AF_INET), 5.0, nullptr, &error),
              TcpSocket::ConnectStatus::Failed);
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_FALSE(refused->IsConnected());
    auto s = ConnectedTo(peer);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->IsConnected());
    // Blocking again for the reader.
    EXPECT_EQ(fcntl(s->fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(TcpSocketThreadsTest, AConnectNobodyAnswersTimesOutOrIsCancelled) {
    // A listener that never accepts, with the smallest queue: once it is full the system
    // drops further handshakes, so a connect just waits.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed structure leaves the port at 0, which makes the system choose a free one;
    // getsockname below reads back which.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const uint16_t port = ntohs(sa.sin_port);
    std::vector<std::shared_ptr<TcpSocket>> filling;
    bool timedOut = false;
    // Each try waits 0.2 s at most, and the first that times out shows the queue is full. Eight
    // tries bound the setup at about 1.6 s.
    for (int i = 0; i < 8 && !timedOut; ++i) {
        int error = 0;
        auto s = TcpSocket::Open(AF_INET, &error);
        ASSERT_TRUE(s);
        auto st = s->ConnectWithin(*IpAddress::Parse("127.0.0.1"), port, 0.2, nullptr, &error);
        timedOut = st == TcpSocket::ConnectStatus::TimedOut;
        // Kept open until the test ends, since closing them could give room in the queue again.
        filling.push_back(s);
    }
    if (!timedOut) {
        close(listener);
        GTEST_SKIP() << "this system answers handshakes past a full queue";
    }
    CancelToken cancel;
    int error = 0;
    auto s = TcpSocket::Open(AF_INET, &error);
    // Waits 50 ms so that the connect is normally under way when the cancel comes from the other
    // thread.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel.Cancel();
    });
    // Far longer than the test may take: only the cancel can end it.
    EXPECT_EQ(s->ConnectWithin(*IpAddress::Parse("127.0.0.1"), port, 3600.0, &cancel, &error),
              TcpSocket::ConnectStatus::Cancelled);
    // Joined before cancel goes out of scope, because the thread uses it by reference.
    canceller.join();
    close(listener);
}

TEST(TcpSocketThreadsTest, ASendToAPeerThatStopsReadingTimesOutWithTheCountSent) {
    GameServerPeer peer(AF_INET, 4096);
    peer.PauseReading(true);
    auto s = ConnectedTo(peer);
    ASSERT_TRUE(s);
    ASSERT_TRUE(peer.WaitForClients(1));
    // A small send buffer fills quickly, so most of the 1 MiB cannot be handed over while the peer
    // is paused.
    s->SetSendBufferSize(8192);
    const std::string data(1 << 20, 'd');
    TcpSocket::SendResult r = s->Send(data.data(), data.size(), 100);
    EXPECT_EQ(r.status, TcpSocket::SendStatus::TimedOut);
    EXPECT_EQ(r.error, ETIMEDOUT);
    // The count tells the caller where to resume: some bytes were taken, but not all of them.
    EXPECT_GT(r.sent, 0u);
    EXPECT_LT(r.sent, data.size());
    // The rest goes once the peer reads again, and the stream is whole.
    peer.PauseReading(false);
    // Continues exactly after the bytes already taken; starting at the front again would repeat
    // them in the stream.
    TcpSocket::SendResult rest = s->Send(data.data() + r.sent, data.size() - r.sent, 5000);
    EXPECT_EQ(rest.status, TcpSocket::SendStatus::Ok);
    EXPECT_EQ(r.sent + rest.sent, data.size());
    ASSERT_TRUE(peer.WaitForReceived(data.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 1 MiB.
    EXPECT_TRUE(peer.received() == data);
}

TEST(TcpSocketThreadsTest, ShutdownWakesBlockedThreadsAndTheDescriptorOutlivesIt) {
    GameServerPeer peer(AF_INET, 4096);
    peer.PauseReading(true);
    auto s = ConnectedTo(peer);
    ASSERT_TRUE(s);
    // Starts at a value other than the expected 0, so the check proves that Receive returned and
    // set it.
    ssize_t received = 1;
    TcpSocket::SendResult sent;
    std::thread reader([&] {
        int error = 0;
        received = s->Receive(&error, sizeof error, &error);
    });
    std::thread writer([&] {
        // 4 MiB is meant to exceed what the buffers on both ends can take, leaving the writer
        // blocked while the peer does not read.
        const std::string data(1 << 22, 'w');
        sent = s->Send(data.data(), data.size(), 0);  // no time limit: only Shutdown ends it
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s->Shutdown();
    reader.join();
    writer.join();
    // Zero is the result for the end of the stream, so the reader sees an orderly end, while the
    // unfinished send reports a failure.
    EXPECT_EQ(received, 0);
    EXPECT_EQ(sent.status, TcpSocket::SendStatus::Failed);
    EXPECT_TRUE(s->IsShutdown());
    EXPECT_FALSE(s->IsConnected());
    // Still this socket's number until the last owner lets go.
    const int fd = s->fd();
    // fcntl fails on a closed descriptor, so this proves it is still open. Were it closed at
    // Shutdown, the system could give the number to another file while a thread still used it.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    s.reset();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace engine
