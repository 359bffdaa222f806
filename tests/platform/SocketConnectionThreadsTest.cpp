/*
 * Drives a SocketConnection against a local peer and checks both what the script side is told and
 * which bytes cross the wire. The connection's own threads do the I/O and only queue events, which
 * reach the recorded list when the test steps the engine. A test therefore acts, steps until
 * enough events have come, and compares the whole list; several call Settle first, to give an
 * unwanted extra event time to show up. ConnectTo leaves no Connected entry behind, so later
 * counts start from zero. Server frames have a 14-byte header and client frames a 10-byte one,
 * from which many expected lengths and cut points follow.
 */
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/SocketConnectionFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SocketConnectionThreadsTest : public SocketConnectionFixture {
protected:
    // Has to match, character for character, the text recorded for a delivered message, because
    // events are compared as whole strings: MessageEvent(42, 1, 2, "hi") gives Message|42|1|2|hi.
    // The payload is appended unescaped, so NUL bytes in it are compared too.
    static std::string MessageEvent(uint16_t id, uint32_t f, uint32_t b,
                                    const std::string& payload) {
        return "Message|" + std::to_string(id) + "|" + std::to_string(f) + "|" + std::to_string(b) +
               "|" + payload;
    }

    size_t Count(const std::string& event) {
        size_t n = 0;
        for (const std::string& e : Events()) {
            n += e == event ? 1 : 0;
        }
        return n;
    }

    // Makes each byte depend on its position, so lost, repeated or swapped pieces show up in a
    // comparison. 131 is odd, so a run of 256 bytes holds every byte value once, NUL included;
    // with seed 3 the bytes start 3, 134, 9 (265 & 0xFF).
    static std::string Pattern(size_t size, int seed) {
        std::string s(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed)) & 0xFF);
        }
        return s;
    }

    // Waits, without stepping (so nothing is delivered), until `count` events are queued.
    static bool WaitPending(SocketConnection* sc, size_t count) {
        // The limit turns an event that never arrives into a failed assertion instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sc->PendingEventCount() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Only a view: the string has to live until the call that takes the span returns. A temporary,
    // as in Bytes(Pattern(...)) written inside the call to Send, lives just that long.
    static std::span<const uint8_t> Bytes(const std::string& s) {
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }

    GameServerPeer peer_;
};

TEST_F(SocketConnectionThreadsTest, EveryChunkingOfTheStreamGivesTheSameMessages) {
    const std::string big = Pattern(50000, 3);
    const std::string bytes = ServerFrame(1, 0, 0, "") + ServerFrame(0x0102, 7, 8, "hello") +
                              ServerFrame(0xFFFF, 0xFFFFFFFF, 9, std::string("a\0b", 3)) +
                              ServerFrame(2, 1, 1, "") + ServerFrame(3, 2, 2, big);
    const std::vector<std::string> expected = {
        MessageEvent(1, 0, 0, ""), MessageEvent(0x0102, 7, 8, "hello"),
        MessageEvent(0xFFFF, 0xFFFFFFFF, 9, std::string("a\0b", 3)), MessageEvent(2, 1, 1, ""),
        MessageEvent(3, 2, 2, big)};
    std::vector<size_t> oneByte;
    // The frames take 14, 19, 17, 14 and 50014 bytes, so the last header ends at offset 78. Cuts
    // up to 199 split all the headers and small payloads into single bytes and reach 121 bytes
    // into the long payload.
    for (size_t i = 1; i < 200; ++i) {
        oneByte.push_back(i);  // the headers and the small frames a byte at a time
    }
    std::vector<size_t> secondHeader;
    for (size_t k = 1; k <= 14; ++k) {
        secondHeader.push_back(14 + k);  // the second frame's header, a byte at a time
    }
    const struct {
        const char* name;
        // Offsets into the whole stream at which it is split. 14 + 14 = 28 and 14 + 19 + 14 = 47
        // are the ends of the second and third headers.
        std::vector<size_t> cuts;
    } cases[] = {
        {"all frames in one piece", {}},
        {"one byte at a time", oneByte},
        {"second header cut at every byte", secondHeader},
        {"header split from its payload", {14 + 14, 14 + 19 + 14}},
        {"payload in pieces", {200, 1000, 20000, 40000}},
    };
    SocketConnection* sc = MakeConnection();
    for (const auto& c : cases) {
        // The same object is connected again for each case, so one stream must leave nothing
        // behind that changes the parsing of the next.
        ASSERT_TRUE(ConnectTo(sc, peer_)) << c.name;
        ASSERT_TRUE(peer_.Send(bytes, c.cuts)) << c.name;
        ASSERT_TRUE(StepUntilEvents(expected.size())) << c.name;
        EXPECT_THAT(Events(), ElementsAreArray(expected)) << c.name;
        ClearEvents();
    }
}

TEST_F(SocketConnectionThreadsTest, FramesGoOutWithTheExactClientHeader) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    const std::string payload = std::string("x\0y", 3);
    // The script is a raw string, so it is Lua that turns the \0 escape into a NUL byte; the third
    // payload goes out as three bytes.
    ASSERT_TRUE(Run(R"(
        sc:Send(0x0102, 0x0A0B0C0D, "abc")
        sc:Send(0, 0, "")
        sc:Send(0xFFFF, 0xFFFFFFFF, "x\0y"))"));
    // The fields are little-endian: size 3 as 03 00 00 00, id 0x0102 as 02 01, then 0D 0C 0B 0A.
    // The literal is split before abc because those letters are hex digits and would join the \x0A
    // escape. Explicit lengths keep the embedded NULs; the total is 13 + 10 + 13 = 36 bytes.
    const std::string expected = std::string(
                                     "\x03\0\0\0\x02\x01\x0D\x0C\x0B\x0A"
                                     "abc",
                                     13) +
                                 std::string(10, '\0') +
                                 std::string("\x03\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF", 10) + payload;
    ASSERT_TRUE(peer_.WaitForReceived(expected.size()));
    EXPECT_EQ(peer_.received(), expected);
    // Stamped with the engine time of the frame the write finished in.
    EXPECT_TRUE(StepUntil([&] { return sc->LastSendTime() >= 0.0f; }));
    EXPECT_EQ(sc->LastReceiveTime(), -1.0f);
}

TEST_F(SocketConnectionThreadsTest, SequenceNumbersStartAtOneAndSendWithoutAConnectionIsDropped) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(Run("a = sc:NextSequence() b = sc:NextSequence() c = sc:NextSequence()"));
    ASSERT_TRUE(Run("assert(a == 1 and b == 2 and c == 3)"));
    // Not connected yet: dropped, not kept for later.
    EXPECT_FALSE(sc->Send(1, 1, Bytes("early")));
    ASSERT_TRUE(ConnectTo(sc, peer_));
    ASSERT_TRUE(sc->Send(2, 2, Bytes("late")));
    // The frame is 10 + 4 = 14 bytes. Had the early one been kept, it would stand in front and the
    // comparison would fail.
    ASSERT_TRUE(peer_.WaitForReceived(14));
    EXPECT_EQ(peer_.received(), ClientFrame(2, 2, "late"));
}

TEST_F(SocketConnectionThreadsTest, ConnectedComesBeforeTheFirstMessage) {
    // The peer speaks first, the moment it accepts, so the first read races the event.
    peer_.SetGreeting(ServerFrame(42, 1, 2, "hi"));
    SocketConnection* sc = MakeConnection();
    // The greeting is waiting in the socket before the connection is set up, so the first
    // read has it at once.
    sc->SetConnector([](const engine::IpAddress& a, uint16_t port, double slice,
                        const engine::CancelToken& cancel) {
        SocketConnection::ConnectAttempt attempt =
            SocketConnection::SystemConnect(a, port, slice, cancel);
        // A failed attempt has no socket and is passed on as it is. The result of poll is not
        // needed: if the greeting never comes, the test fails on the missing message.
        if (attempt.socket) {
            pollfd p{attempt.socket->fd(), POLLIN, 0};
            poll(&p, 1, 5000);
        }
        return attempt;
    });
    // Repeated because the order depends on thread timing. Connect is called directly, so that the
    // Connected event stays in the list and its place can be checked.
    for (int round = 0; round < 20; ++round) {
        sc->Connect(peer_.host(), peer_.port());
        ASSERT_TRUE(StepUntil([&] { return Count(MessageEvent(42, 1, 2, "hi")) == 1; }));
        const std::vector<std::string> events = Events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0], "Connected") << "round " << round;
        EXPECT_EQ(events[1], MessageEvent(42, 1, 2, "hi")) << "round " << round;
        ClearEvents();
    }
}

TEST_F(SocketConnectionThreadsTest, TheCloseIsReportedOnceInEveryOrder) {
    const struct {
        const char* name;
        std::function<void(SocketConnection*, GameServerPeer&)> act;
    } cases[] = {
        {"peer closes, then Disconnect(true)",
         [this](SocketConnection* sc, GameServerPeer& p) {
             p.CloseClient();
             ASSERT_TRUE(StepUntilEvents(1));
             sc->Disconnect(true);
         }},
        {"Disconnect(true), then the read ends",
         [](SocketConnection* sc, GameServerPeer&) { sc->Disconnect(true); }},
        {"Disconnect(false): the read reports it",
         [](SocketConnection* sc, GameServerPeer&) { sc->Disconnect(false); }},
        {"peer closes and Disconnect(true) at once",
         [](SocketConnection* sc, GameServerPeer& p) {
             p.CloseClient();
             sc->Disconnect(true);
         }},
        {"Disconnect(true) twice",
         [](SocketConnection* sc, GameServerPeer&) {
             sc->Disconnect(true);
             sc->Disconnect(true);
         }},
    };
    // The loss can be noticed by the reading side and by Disconnect(true), and either may get
    // there first, yet exactly one event has to result.
    for (const auto& c : cases) {
        SocketConnection* sc = MakeConnection();
        ASSERT_TRUE(ConnectTo(sc, peer_)) << c.name;
        c.act(sc, peer_);
        ASSERT_TRUE(StepUntilEvents(1)) << c.name;
        ASSERT_TRUE(peer_.WaitForClientGone()) << c.name;
        // Having seen one event does not prove there is no second; this gives a duplicate time to
        // be delivered before the list is compared.
        Settle();
        EXPECT_THAT(Events(), ElementsAre("Disconnected")) << c.name;
        EXPECT_TRUE(sc->IsClosed()) << c.name;
        EXPECT_FALSE(sc->IsSocketConnected()) << c.name;
        sc->Dispose();
        Step();
        ClearEvents();
    }
}

// The report-once rule holds for a connection, not for the object: connecting again must clear the
// closed state, or the second round would report nothing.
TEST_F(SocketConnectionThreadsTest, ANewConnectionReportsItsOwnLoss) {
    SocketConnection* sc = MakeConnection();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ConnectTo(sc, peer_));
        EXPECT_FALSE(sc->IsClosed());
        peer_.CloseClient();
        ASSERT_TRUE(StepUntilEvents(1));
        EXPECT_THAT(Events(), ElementsAre("Disconnected")) << "round " << round;
        EXPECT_TRUE(sc->IsClosed());
        ClearEvents();
    }
}

TEST_F(SocketConnectionThreadsTest, MessagesOfAConnectionThatIsGoneAreDropped) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    ASSERT_TRUE(peer_.Send(ServerFrame(1, 1, 1, "old")));
    // Waits on the queue rather than stepping, because a step would deliver the message and leave
    // nothing to drop.
    ASSERT_TRUE(WaitPending(sc, 1));
    // Queued but not delivered when the script lets the connection go.
    sc->Disconnect(false);
    ASSERT_TRUE(StepUntilEvents(1));
    Settle();
    EXPECT_THAT(Events(), ElementsAre("Disconnected"));
}

// The reconnect goes to a second peer while the first connection is still open. The queued message
// of the first is dropped, and its end is not reported either: the list holds just the new
// Connected.
TEST_F(SocketConnectionThreadsTest, MessagesFromBeforeAReconnectAreDropped) {
    GameServerPeer second;
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    ASSERT_TRUE(peer_.Send(ServerFrame(1, 1, 1, "old")));
    ASSERT_TRUE(WaitPending(sc, 1));
    sc->Connect(second.host(), second.port());
    ASSERT_TRUE(StepUntilEvents(1));
    Settle();
    EXPECT_THAT(Events(), ElementsAre("Connected"));
    ASSERT_TRUE(second.Send(ServerFrame(2, 2, 2, "new")));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_THAT(Events(), ElementsAre("Connected", MessageEvent(2, 2, 2, "new")));
}

// A payload of 1025 bytes under a limit of 1024 is one too many. The frame before it in the same
// send is still delivered, so the order is message, error naming the size, Disconnected.
TEST_F(SocketConnectionThreadsTest, AHeaderOverTheLimitIsAnErrorThenTheClose) {
    SocketConnection* sc = MakeConnection();
    sc->SetMaxMessageSize(1024);
    ASSERT_TRUE(ConnectTo(sc, peer_));
    ASSERT_TRUE(
        peer_.Send(ServerFrame(1, 1, 1, "fine") + ServerFrame(2, 2, 2, std::string(1025, 'x'))));
    ASSERT_TRUE(StepUntilEvents(3));
    Settle();
    const std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], MessageEvent(1, 1, 1, "fine"));
    EXPECT_THAT(events[1], HasSubstr("Error|"));
    EXPECT_THAT(events[1], HasSubstr("1025"));
    EXPECT_EQ(events[2], "Disconnected");
    EXPECT_TRUE(peer_.WaitForClientGone());
    EXPECT_FALSE(sc->IsSocketConnected());
}

TEST_F(SocketConnectionThreadsTest, AHugeAnnouncedSizeIsRefusedUnderTheDefaultLimit) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    // Only a header, announcing 0xFFFFFFFF = 4294967295 bytes that never follow, so the refusal
    // has to come from the header alone, without waiting for a payload.
    ASSERT_TRUE(peer_.Send(std::string("\xFF\xFF\xFF\xFF\x01\0\0\0\0\0\0\0\0\0", 14)));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_THAT(Events(), ElementsAre(HasSubstr("4294967295"), "Disconnected"));
}

// The peer stops reading, so 1 MiB cannot go through before the time-out. The second frame has to
// wait, because its bytes inside the first would break the framing. After ResumeSend the peer must
// hold both frames exactly, 1048586 + 15 bytes, with nothing sent twice or left out.
TEST_F(SocketConnectionThreadsTest, AWriteThatTimesOutResumesFromWhereItStopped) {
    GameServerPeer slow(AF_INET, 4096);
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, slow));
    sc->SetSendTimeout(200);
    slow.PauseReading(true);
    const std::string big = Pattern(1 << 20, 1);
    ASSERT_TRUE(sc->Send(10, 1, Bytes(big)));
    ASSERT_TRUE(sc->Send(11, 2, Bytes("after")));
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_THAT(Events(), ElementsAre("SendTimedout"));
    slow.PauseReading(false);
    ASSERT_TRUE(Run("sc:ResumeSend()"));
    const std::string expected = ClientFrame(10, 1, big) + ClientFrame(11, 2, "after");
    // Another time-out is possible while the peer catches up; resume again then.
    ASSERT_TRUE(StepUntil([&] {
        // Clearing the list first means that the next pass resumes only for a new time-out, not
        // again for this one.
        if (Count("SendTimedout") > 0) {
            ClearEvents();
            sc->ResumeSend();
        }
        return slow.received().size() >= expected.size();
    }));
    const std::string got = slow.received();
    size_t rest = 0;
    const std::vector<ClientFrameData> frames = ParseClientFrames(got, &rest);
    EXPECT_EQ(rest, 0u);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0] == (ClientFrameData{10, 1, big}));
    EXPECT_TRUE(frames[1] == (ClientFrameData{11, 2, "after"}));
    EXPECT_EQ(got.size(), expected.size());
}

TEST_F(SocketConnectionThreadsTest, CancelAfterATimedOutWriteKeepsTheServersFramingWhole) {
    GameServerPeer slow(AF_INET, 4096);
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, slow));
    sc->SetSendTimeout(200);
    slow.PauseReading(true);
    // Fill the path until a write times out; the frame it stopped in may be part-written
    // (then it is finished) or untouched (then it is dropped).
    const std::string chunk = Pattern(64 * 1024, 2);
    uint32_t sent = 0;
    // Sequence numbers 1 to 64, 4 MiB of payload in all. Send only queues, so it still returns
    // true for the frames behind a blocked one.
    for (; sent < 64; ++sent) {
        ASSERT_TRUE(sc->Send(20, sent + 1, Bytes(chunk)));
    }
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_THAT(Events(), ElementsAre("SendTimedout"));
    ClearEvents();
    ASSERT_TRUE(Run("sc:CancelCurrentSend()"));
    ASSERT_TRUE(sc->Send(21, 999, Bytes("last")));
    slow.PauseReading(false);
    ASSERT_TRUE(StepUntil([&] {
        if (Count("SendTimedout") > 0) {
            ClearEvents();
            sc->ResumeSend();
        }
        const std::vector<ClientFrameData> f = ParseClientFrames(slow.received());
        return !f.empty() && f.back().sequence == 999;
    }));
    size_t rest = 0;
    const std::vector<ClientFrameData> frames = ParseClientFrames(slow.received(), &rest);
    EXPECT_EQ(rest, 0u);
    // Whole frames, in order, at most the cancelled one missing, then the last one.
    ASSERT_GE(frames.size(), 64u);
    // There are 65 frames if the cancelled one had to be finished and 64 if it was dropped.
    ASSERT_LE(frames.size(), 65u);
    uint32_t expect = 1;
    int skipped = 0;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        // With frame 5 dropped, the fifth entry has number 6: expect moves from 5 to 6 and the
        // check passes. Two missing in a row, or a repeated frame, still fail, because expect is
        // corrected by one at most.
        if (frames[i].sequence != expect) {
            ++expect;  // the dropped frame
            ++skipped;
        }
        EXPECT_EQ(frames[i].sequence, expect);
        EXPECT_TRUE(frames[i].payload == chunk) << "frame " << i;
        ++expect;
    }
    EXPECT_LE(skipped, 1);
    EXPECT_TRUE(frames.back() == (ClientFrameData{21, 999, "last"}));
}

TEST_F(SocketConnectionThreadsTest, AWriteCutOffByDisconnectNeverReachesTheNextConnection) {
    GameServerPeer slow(AF_INET, 4096);
    GameServerPeer next;
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, slow));
    slow.PauseReading(true);
    ASSERT_TRUE(sc->Send(30, 1, Bytes(Pattern(1 << 20, 4))));
    ASSERT_TRUE(slow.WaitForClients(1));
    // The send thread is now blocked in the write; drop the connection under it and open a
    // new one, which may well get the same descriptor number.
    sc->Disconnect(false);
    ASSERT_TRUE(ConnectTo(sc, next));
    ASSERT_TRUE(sc->Send(31, 2, Bytes("fresh")));
    // 15 is the 10-byte header plus the word fresh. The Settle after it matters: stray bytes of
    // the cut-off frame may arrive later than these 15.
    ASSERT_TRUE(next.WaitForReceived(15));
    Settle();
    EXPECT_EQ(next.received(), ClientFrame(31, 2, "fresh"));
}

TEST_F(SocketConnectionThreadsTest, DisposeTwiceAndCallsAfterIt) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    engine::Handle<SocketConnection> handle(sc);
    ASSERT_TRUE(Run("sc:Dispose() sc:Dispose() disposed = sc.IsDisposed"));
    ASSERT_TRUE(Run("assert(disposed == true)"));
    EXPECT_TRUE(peer_.WaitForClientGone());
    // These calls use the raw pointer and so come before the next Step, after which the handle is
    // empty. Send reports failure; the other two must simply have no effect.
    EXPECT_FALSE(sc->Send(1, 1, Bytes("x")));
    sc->CancelCurrentSend();
    sc->ResumeSend();
    ASSERT_TRUE(Run("sc:Connect('127.0.0.1', 1)"));
    // Run itself succeeded: the use of a disposed object is recorded as a script error. There is
    // exactly one, so the second Dispose above raised none.
    ASSERT_EQ(scriptErrors_.size(), 1u);
    EXPECT_THAT(scriptErrors_[0], HasSubstr("disposed object"));
    EXPECT_THAT(scriptErrors_[0], HasSubstr("SockentConnection"));
    Step();
    // Dispose destroys its scene object; nothing was reported after it.
    EXPECT_FALSE(handle);
    EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(SocketConnectionThreadsTest, ASceneLoadDisposesTheConnection) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    engine::Handle<SocketConnection> handle(sc);
    // Nothing calls Dispose here; the object goes with its scene, and the handle is empty after
    // the next step.
    runtime().LoadScene("Next");
    Step();
    EXPECT_FALSE(handle);
    // Its socket was let go and its threads joined with it.
    EXPECT_TRUE(peer_.WaitForClientGone());
}

TEST_F(SocketConnectionThreadsTest, HandlersMayDisposeAndFailWithoutStoppingDelivery) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    engine::Handle<SocketConnection> handle(sc);
    // The handler records before it fails or disposes, so both messages show in the list whatever
    // happens afterwards.
    ASSERT_TRUE(Run(R"(
        sc.OnSocketMessage = function(c, id, f, b, m)
            record("Message", m)
            if m == "boom" then error("handler failed") end
            if m == "stop" then c:Dispose() end
        end)"));
    ASSERT_TRUE(peer_.Send(ServerFrame(1, 1, 1, "boom") + ServerFrame(1, 2, 2, "stop")));
    ASSERT_TRUE(StepUntilEvents(2));
    Settle();
    // The failing handler was reported and the next event still came; Dispose from inside a
    // handler (which joins the I/O threads) does not deadlock.
    EXPECT_THAT(Events(), ElementsAre("Message|boom", "Message|stop"));
    EXPECT_TRUE(peer_.WaitForClientGone());
    ASSERT_EQ(scriptErrors_.size(), 1u);
    EXPECT_THAT(scriptErrors_[0], HasSubstr("handler failed"));
    // Disposed, and with it its scene object.
    EXPECT_FALSE(handle);
}

TEST_F(SocketConnectionThreadsTest, EventsAfterTheScriptStateIsGoneCallNothing) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    // The connection outlives the script state, so the message and the close find no handler. They
    // still have to leave the queue, which the final count checks.
    state_.reset();
    ASSERT_TRUE(peer_.Send(ServerFrame(1, 1, 1, "late")));
    peer_.CloseClient();
    ASSERT_TRUE(StepUntil([&] { return sc->IsClosed(); }));
    Settle();
    EXPECT_EQ(sc->PendingEventCount(), 0u);
}

TEST_F(SocketConnectionThreadsTest, APayloadTooLongForTheHeaderIsRefused) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    // One real byte behind a span that claims 2^32 = 4294967296 bytes, one more than a 32-bit size
    // field can hold.
    const uint8_t one = 0;
    // Never read: the length is refused before anything is copied.
    EXPECT_FALSE(sc->Send(1, 1, std::span<const uint8_t>(&one, size_t{1} << 32)));
    EXPECT_FALSE(LogsContaining("does not fit a frame").empty());
    // The refusal costs only that call: the connection stays usable, and the peer gets 10 + 2
    // bytes with nothing in front.
    ASSERT_TRUE(sc->Send(1, 1, Bytes("ok")));
    ASSERT_TRUE(peer_.WaitForReceived(12));
    EXPECT_EQ(peer_.received(), ClientFrame(1, 1, "ok"));
}

// The lines are written at delivery, once for an event. Connected was delivered inside ConnectTo,
// so its line is in the log although the event list no longer has it.
TEST_F(SocketConnectionThreadsTest, EventsAreLoggedWhenDelivered) {
    SocketConnection* sc = MakeConnection();
    ASSERT_TRUE(ConnectTo(sc, peer_));
    peer_.CloseClient();
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(LogsContaining("ProcessEvent: Connection to GameServer").size(), 1u);
    EXPECT_EQ(LogsContaining("ProcessEvent: Disconnected from Game").size(), 1u);
    EXPECT_EQ(LogsContaining("HandleDataReceived:OnClosed_0").size(), 1u);
    EXPECT_EQ(LogsStartingWith("[SockentConnection] GameConnect: 127.0.0.1:" +
                               std::to_string(peer_.port()) + ", GameConnect: connection created")
                  .size(),
              1u);
}

}  // namespace
}  // namespace qov::test
