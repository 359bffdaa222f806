/*
 * Drives the connect phase of a socket connection: resolving, ordering addresses, dividing the
 * time budget, setting up the winning socket, and dropping attempts that are outdated or disposed.
 * Tests replace the resolver, clock or connector before calling Connect, then step frames until
 * script handlers have recorded the outcome as text events. Connectors run away from the test's
 * thread, so data they share with it is locked, atomic, or read after an event shows that the
 * attempt is over. Some tests use the fake clock and others real loopback sockets.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/net/TcpSocket.h"
#include "tests/platform/SocketConnectionFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Status = engine::TcpSocket::ConnectStatus;
using Attempt = SocketConnection::ConnectAttempt;

engine::IpAddress Ip(const char* text) {
    return *engine::IpAddress::Parse(text);
}

// A clock that only the fake connector moves: each attempt uses up its whole slice.
struct FakeNetwork {
    // The connector runs while the test's thread steps frames, so both methods take this lock; the
    // tests read the two vectors without it, once the event has arrived.
    std::mutex lock;
    double now = 5000.0;
    std::vector<std::string> tried;
    std::vector<double> slices;

    double Now() {
        std::lock_guard<std::mutex> g(lock);
        return now;
    }
    Attempt TimeOut(const engine::IpAddress& a, double slice) {
        std::lock_guard<std::mutex> g(lock);
        tried.push_back(a.ToString());
        slices.push_back(slice);
        // Moving the clock by the full slice makes the time left drop as if the wait had happened,
        // without a real delay. The untouched Attempt then counts as failed, so the connection
        // goes on to the next address.
        now += slice;
        return Attempt{};
    }
};

class SocketConnectThreadsTest : public SocketConnectionFixture {
protected:
    // A connection whose first Connect already ran (it sets the defaults), so values set
    // now stay.
    SocketConnection* Initialized() {
        SocketConnection* sc = MakeConnection();
        // This name does not resolve in the test resolver, so the call ends in one Error event;
        // that event and the logs are cleared to let tests count from zero.
        sc->Connect("nowhere.test", 1);
        EXPECT_TRUE(StepUntilEvents(1));
        ClearEvents();
        ClearLogs();
        return sc;
    }

    // The addresses are copied into the resolver, but net is captured by reference: it has to
    // outlive the connection's use of it.
    void UseFakeNetwork(SocketConnection* sc, FakeNetwork& net,
                        std::vector<engine::IpAddress> addresses) {
        sc->SetResolver([addresses](const std::string&) {
            engine::ResolveResult r;
            r.addresses = addresses;
            return r;
        });
        sc->SetClock([&net] { return net.Now(); });
        sc->SetConnector([&net](const engine::IpAddress& a, uint16_t, double slice,
                                const engine::CancelToken&) { return net.TimeOut(a, slice); });
    }
};

TEST_F(SocketConnectThreadsTest, TimeSlicesShareOneDeadline) {
    // Each row gives a budget in seconds, a number of addresses and the slices expected. With 10 s
    // and four addresses, two slices of 3 leave 4; the third address gets 2 and the last the
    // remaining 2. With 2 s and three addresses, two slices of 1 use up the budget, so the third
    // is not tried. Zero and negative budgets start no attempt but still end in a timeout.
    const struct {
        int timeout;
        int addresses;
        std::vector<double> slices;
    } cases[] = {
        {10, 1, {10}},  {10, 2, {3, 7}}, {10, 3, {3, 3, 4}}, {10, 4, {3, 3, 2, 2}},
        {2, 3, {1, 1}}, {1, 3, {1}},     {0, 2, {}},         {-5, 2, {}},
    };
    for (const auto& c : cases) {
        SocketConnection* sc = Initialized();
        FakeNetwork net;
        std::vector<engine::IpAddress> addresses;
        for (int i = 0; i < c.addresses; ++i) {
            addresses.push_back(Ip(("10.0.0." + std::to_string(i + 1)).c_str()));
        }
        UseFakeNetwork(sc, net, addresses);
        // Has to follow Initialized(), because a first Connect would put the timeout back to its
        // default of 10.
        sc->SetConnectionTimeout(c.timeout);
        sc->Connect("fake.test", 80);
        ASSERT_TRUE(StepUntilEvents(1)) << c.timeout << "/" << c.addresses;
        EXPECT_THAT(Events(), ElementsAre("ConnectTimedout")) << c.timeout << "/" << c.addresses;
        EXPECT_THAT(net.slices, ElementsAreArray(c.slices)) << c.timeout << "/" << c.addresses;
        EXPECT_EQ(LogsContaining("All addresses failed/timeout, total timeout:" +
                                 std::to_string(c.timeout))
                      .size(),
                  1u);
        // Disposes before net leaves scope, and clears the events so that the next row's wait is
        // not satisfied by this row's timeout.
        sc->Dispose();
        Step();
        ClearEvents();
    }
}

TEST_F(SocketConnectThreadsTest, EachAttemptIsLoggedWithItsFamilyAndSlice) {
    SocketConnection* sc = Initialized();
    FakeNetwork net;
    UseFakeNetwork(sc, net, {Ip("10.0.0.1"), Ip("fd00::1")});
    sc->Connect("fake.test", 80);
    ASSERT_TRUE(StepUntilEvents(1));
    // Addresses are logged in the resolver's order but tried with fd00::1 first. The default
    // budget of 10 s shows in the slices: 3.0 for the first, then all the 7.0 left for the last.
    EXPECT_THAT(
        LogsStartingWith("[SockentConnection] "),
        ElementsAre("[SockentConnection] GameConnect: fake.test:80, GameConnect: "
                    "connection created",
                    "[SockentConnection] IPAddress: 10.0.0.1",
                    "[SockentConnection] IPAddress: fd00::1",
                    "[SockentConnection] Try connect fd00::1 (InterNetworkV6), timeout: 3.0s",
                    "[SockentConnection] Connect to fd00::1 failed/timeout, fallback to next",
                    "[SockentConnection] Try connect 10.0.0.1 (InterNetwork), timeout: 7.0s",
                    "[SockentConnection] Connect to 10.0.0.1 failed/timeout, fallback to next",
                    "[SockentConnection] All addresses failed/timeout, total timeout:10",
                    "[SockentConnection] ProcessEvent: Connection Timedout"));
}

TEST_F(SocketConnectThreadsTest, EveryIPv6AddressIsTriedBeforeAnyIPv4One) {
    const struct {
        std::vector<const char*> resolved;
        std::vector<std::string> tried;
    } cases[] = {
        {{"10.0.0.1", "fd00::1", "10.0.0.2", "fd00::2"},
         {"fd00::1", "fd00::2", "10.0.0.1", "10.0.0.2"}},
        {{"10.0.0.3", "10.0.0.1", "10.0.0.2"}, {"10.0.0.3", "10.0.0.1", "10.0.0.2"}},
        {{"fd00::9", "10.0.0.1"}, {"fd00::9", "10.0.0.1"}},
    };
    for (const auto& c : cases) {
        SocketConnection* sc = Initialized();
        sc->SetConnectionTimeout(100);
        FakeNetwork net;
        std::vector<engine::IpAddress> addresses;
        for (const char* a : c.resolved) {
            addresses.push_back(Ip(a));
        }
        UseFakeNetwork(sc, net, addresses);
        sc->Connect("fake.test", 80);
        ASSERT_TRUE(StepUntilEvents(1));
        EXPECT_THAT(net.tried, ElementsAreArray(c.tried));
        sc->Dispose();
        Step();
        ClearEvents();
    }
}

TEST_F(SocketConnectThreadsTest, ARefusedAddressIsLeftAtOnceForTheNextOne) {
    GameServerPeer peer;
    SocketConnection* sc = MakeConnection();
    // 127.0.0.2 is loopback too, but nothing listens there: refused, not waited out.
    sc->SetResolver([](const std::string&) {
        engine::ResolveResult r;
        r.addresses = {Ip("127.0.0.2"), Ip("127.0.0.1")};
        return r;
    });
    sc->Connect("two.test", peer.port());
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_THAT(Events(), ElementsAre("Connected"));
    EXPECT_EQ(LogsContaining("Connect to 127.0.0.2 SocketException: Connection refused").size(),
              1u);
    EXPECT_THAT(LogsContaining("failed/timeout"), IsEmpty());
    EXPECT_TRUE(peer.WaitForClients(1));
}

TEST_F(SocketConnectThreadsTest, AnIPv6PeerIsReachedFirst) {
    if (!GameServerPeer::CanListen(AF_INET6)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    GameServerPeer peer6(AF_INET6);
    peer6.SetEcho(true);
    SocketConnection* sc = MakeConnection();
    sc->Connect("peer.test", peer6.port());  // answers 127.0.0.1, then ::1
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_THAT(Events(), ElementsAre("Connected"));
    EXPECT_THAT(LogsContaining("Try connect"),
                ElementsAre("[SockentConnection] Try connect ::1 (InterNetworkV6), timeout: 3.0s"));
    ASSERT_TRUE(Run("sc:Send(5, 6, 'six')"));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(Events()[1], "Message|5|6|1|six");
}

TEST_F(SocketConnectThreadsTest, ANameThatDoesNotResolveIsAnError) {
    SocketConnection* sc = MakeConnection();
    sc->Connect("nowhere.test", 80);
    ASSERT_TRUE(StepUntilEvents(1));
    // Further frames give a stray second event, such as a timeout after the error, time to show up
    // before the exact match.
    Settle();
    EXPECT_THAT(Events(), ElementsAre("Error|+HostNotFound;11001;Name or service not known"));
    EXPECT_THAT(LogsContaining("Try connect"), IsEmpty());
}

TEST_F(SocketConnectThreadsTest, NoAddressesIsATimeOut) {
    SocketConnection* sc = MakeConnection();
    // Reports no error but an empty list, unlike a name that does not resolve, so the connect ends
    // as a timeout and not as an error.
    sc->SetResolver([](const std::string&) { return engine::ResolveResult{}; });
    sc->Connect("empty.test", 80);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_THAT(Events(), ElementsAre("ConnectTimedout"));
    EXPECT_EQ(LogsContaining("[SockentConnection] DNS returned no addresses for empty.test").size(),
              1u);
}

TEST_F(SocketConnectThreadsTest, TheSystemResolverAnswersLiterals) {
    const engine::ResolveResult v4 = SocketConnection::SystemResolve("127.0.0.1");
    ASSERT_TRUE(v4.ok());
    EXPECT_THAT(v4.addresses, ElementsAre(Ip("127.0.0.1")));
    const engine::ResolveResult v6 = SocketConnection::SystemResolve("::1");
    ASSERT_TRUE(v6.ok());
    EXPECT_THAT(v6.addresses, ElementsAre(Ip("::1")));
    EXPECT_FALSE(SocketConnection::SystemResolve("").ok());
}

TEST_F(SocketConnectThreadsTest, TheWinningSocketIsSetUp) {
    GameServerPeer peer;
    SocketConnection* sc = MakeConnection();
    std::shared_ptr<engine::TcpSocket> kept;
    // Wraps the real connector to keep a second reference to the socket, which lets the test query
    // the descriptor the connection is using.
    sc->SetConnector([&kept](const engine::IpAddress& a, uint16_t port, double slice,
                             const engine::CancelToken& cancel) {
        Attempt attempt = SocketConnection::SystemConnect(a, port, slice, cancel);
        kept = attempt.socket;
        return attempt;
    });
    ASSERT_TRUE(ConnectTo(sc, peer));
    ASSERT_TRUE(kept);
    auto intOption = [&](int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(getsockopt(kept->fd(), level, name, &v, &len), 0);
        return v;
    };
    auto sendTimeout = [&] {
        timeval tv{};
        socklen_t len = sizeof tv;
        EXPECT_EQ(getsockopt(kept->fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
        // Converts to milliseconds, the unit of the SendTimeout property: 2 s and 500000 us become
        // 2000 + 500 = 2500.
        return tv.tv_sec * 1000 + tv.tv_usec / 1000;
    };
    EXPECT_EQ(intOption(SOL_SOCKET, SO_KEEPALIVE), 1);
    // The option is in seconds while the log line gives milliseconds, so 25 here matches
    // idle=25000ms there.
    EXPECT_EQ(intOption(IPPROTO_TCP, TCP_KEEPIDLE), 25);
    EXPECT_EQ(intOption(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    // The system doubles what it is given for its own book-keeping.
    EXPECT_EQ(intOption(SOL_SOCKET, SO_SNDBUF), 2 * SocketConnection::kSocketSendBufferSize);
    EXPECT_EQ(intOption(SOL_SOCKET, SO_RCVBUF), 2 * SocketConnection::kSocketReceiveBufferSize);
    EXPECT_EQ(sendTimeout(), 15000);
    EXPECT_EQ(LogsContaining("[SockentConnection] TCP keepalive enabled: idle=25000ms "
                             "interval=5000ms")
                  .size(),
              1u);
    ASSERT_TRUE(Run("sc.SendTimeout = 2500"));
    EXPECT_EQ(sendTimeout(), 2500);
}

TEST_F(SocketConnectThreadsTest, TheFirstConnectSetsTheDefaultsAndLaterValuesStay) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(Run("sc.ConnectionTimeout = 3 sc.SendTimeout = 100"));
    sc->Connect("nowhere.test", 1);
    // The values 3 and 100 set beforehand are overwritten by the first Connect, and this is
    // visible as soon as it returns; after the second, 4 and 200 survive.
    EXPECT_EQ(sc->ConnectionTimeout(), 10);
    EXPECT_EQ(sc->SendTimeout(), 15000);
    ASSERT_TRUE(Run("sc.ConnectionTimeout = 4 sc.SendTimeout = 200"));
    sc->Connect("nowhere.test", 1);
    ASSERT_TRUE(Run("ct = sc.ConnectionTimeout st = sc.SendTimeout host = sc.Host port = sc.Port"));
    ASSERT_TRUE(Run("assert(ct == 4 and st == 200 and host == 'nowhere.test' and port == 1)"));
}

TEST_F(SocketConnectThreadsTest, OfOverlappingConnectsOnlyTheNewestIsInstalled) {
    GameServerPeer winner;
    GameServerPeer loser;
    SocketConnection* sc = MakeConnection();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Numbers the connector calls: call 0 is the older attempt and is sent to loserPort, so each
    // peer sees just one attempt's socket.
    std::atomic<int> calls{0};
    const uint16_t loserPort = loser.port();
    sc->SetConnector([&](const engine::IpAddress& a, uint16_t port, double slice,
                         const engine::CancelToken& cancel) {
        if (calls.fetch_add(1) == 0) {
            // The older attempt is held until the newer one is in, then succeeds too.
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return release; });
            return SocketConnection::SystemConnect(a, loserPort, slice, cancel);
        }
        return SocketConnection::SystemConnect(a, port, slice, cancel);
    });
    sc->Connect("127.0.0.1", winner.port());
    // The second Connect waits until the first is inside the connector; otherwise the newer
    // attempt could take number 0 and be the one held.
    ASSERT_TRUE(StepUntil([&] { return calls.load() == 1; }));
    sc->Connect("127.0.0.1", winner.port());
    ASSERT_TRUE(StepUntilEvents(1));
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    // The older attempt connects, finds itself outdated and lets its socket go quietly.
    ASSERT_TRUE(loser.WaitForClients(1));
    // A client that arrives and then leaves proves the older attempt did connect and that its
    // socket was closed.
    ASSERT_TRUE(loser.WaitForClientGone());
    Settle();
    EXPECT_THAT(Events(), ElementsAre("Connected"));
    ASSERT_TRUE(sc->IsSocketConnected());
    ASSERT_TRUE(Run("sc:Send(1, 2, 'to the winner')"));
    // The payload takes 13 bytes and the other 10 are framing, so 23 is the whole frame.
    EXPECT_TRUE(winner.WaitForReceived(23));
    EXPECT_EQ(winner.received(), ClientFrame(1, 2, "to the winner"));
}

TEST_F(SocketConnectThreadsTest, AFailedSetUpIsAnErrorThenTheClose) {
    int fds[2];
    // A pipe is a valid descriptor but no socket, so setting an option on it fails with ENOTSOCK,
    // which the event text reports.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[1]);
    SocketConnection* sc = MakeConnection();
    // "Connected", but socket options cannot be set on it.
    sc->SetConnector(
        [fd = fds[0]](const engine::IpAddress&, uint16_t, double, const engine::CancelToken&) {
            Attempt attempt;
            attempt.status = Status::Connected;
            attempt.socket = engine::TcpSocket::Adopt(dup(fd));
            return attempt;
        });
    sc->Connect("127.0.0.1", 1);
    ASSERT_TRUE(StepUntilEvents(2));
    Settle();
    EXPECT_THAT(Events(), ElementsAre("Error|+NotSocket;10038;Socket operation on non-socket",
                                      "Disconnected"));
    EXPECT_EQ(LogsContaining("enable SO_KEEPALIVE failed: Socket operation on non-socket").size(),
              1u);
    EXPECT_FALSE(sc->IsSocketConnected());
    close(fds[0]);
}

TEST_F(SocketConnectThreadsTest, DisposeStopsAConnectUnderWayAndJoinsIt) {
    SocketConnection* sc = MakeConnection();
    std::atomic<bool> waiting{false};
    sc->SetConnector(
        [&](const engine::IpAddress&, uint16_t, double, const engine::CancelToken& cancel) {
            // Set just before the poll; a cancel that comes in between is not lost, because poll
            // returns at once for a descriptor already readable.
            waiting = true;
            pollfd p{cancel.fd(), POLLIN, 0};
            poll(&p, 1, -1);  // only Dispose ends this
            Attempt attempt;
            attempt.status = Status::Cancelled;
            return attempt;
        });
    sc->Connect("127.0.0.1", 1);
    // Disposing earlier could stop the connection before the connector is entered, and the blocked
    // case would go untested.
    ASSERT_TRUE(StepUntil([&] { return waiting.load(); }));
    sc->Dispose();
    Step();
    // A cancelled attempt ends in silence: it neither raises an event nor counts as a timeout.
    EXPECT_THAT(Events(), IsEmpty());
    EXPECT_THAT(LogsContaining("All addresses failed"), IsEmpty());
}

}  // namespace
}  // namespace qov::test
