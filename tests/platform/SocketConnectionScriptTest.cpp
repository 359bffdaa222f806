/*
 * Runs the real host process on a small package whose script connects to a loopback game server,
 * sends three frames, prints each echo and quits once the server closes. The test works from the
 * outside: it checks the exit code, the order of the printed lines and the bytes the peer
 * received. Prints from the script therefore serve as its protocol with the test, and their
 * wording must match the searches below.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/GameServerPeer.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The real host runs a script that talks to a loopback game server through the bound
// connection: frames out, echoes back through the handlers, then the server's close.
TEST(SocketConnectionScriptTest, AScriptExchangesFramesAndSeesTheClose) {
    GameServerPeer peer;
    ASSERT_TRUE(peer.ok());
    // The count of 3 matches the frames the script sends, so that the close comes after the last
    // echo.
    peer.SetEcho(true, 3);
    TempDir package("qov-package");
    TempDir data("qov-data");
    // Every handler that ends the exchange quits the application, and a FrameBeat check gives up
    // after 20 seconds, so that a lost event does not keep the host running. The port is spliced
    // into the script between two raw strings.
    PackageBuilder(package).Minimal().MainLua(R"(
        local started = os.time()
        local sc
        function main()
            print("script: kinds " .. NSEventType.Connected .. " " .. NSEventType.Message)
            sc = SocketConnection.Create()
            sc.OnSocketConnected = function(c)
                print("script: connected " .. tostring(c.IsSocketConnected))
                for i = 1, 3 do
                    c:Send(100 + i, c:NextSequence(), "frame " .. i .. "\0end")
                end
            end
            sc.OnSocketMessage = function(c, id, f, b, m)
                print(string.format("script: echo %d %d %d %s %d", id, f, b,
                                    m:sub(1, 7), #m))
            end
            sc.OnSocketDisconnected = function(c)
                print("script: closed " .. tostring(c.IsClosed))
                c:Dispose()
                Application.Quit()
            end
            sc.OnSocketError = function(c, text)
                print("script: error " .. text)
                Application.Quit()
            end
            sc.OnConnectTimedout = function(c)
                print("script: connect timed out")
                Application.Quit()
            end
            sc:Connect("127.0.0.1", )" + std::to_string(peer.port()) +
                                              R"()
        end
        FrameBeat:Add(function()
            if os.time() - started > 20 then
                print("script: gave up")
                Application.Quit()
            end
        end))");
    ProcessResult r = RunQov({"run", "--package", package.path(), "--data", data.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t connected = r.out.find("script: connected true");
    const size_t e1 = r.out.find("script: echo 101 1 1 frame 1 11");
    const size_t e2 = r.out.find("script: echo 102 2 2 frame 2 11");
    const size_t e3 = r.out.find("script: echo 103 3 3 frame 3 11");
    const size_t closed = r.out.find("script: closed true");
    // Needed before the comparisons: npos is the largest size_t, so a missing closed line would
    // pass the last of them.
    ASSERT_NE(connected, std::string::npos) << r.out;
    ASSERT_NE(e1, std::string::npos) << r.out;
    ASSERT_NE(e2, std::string::npos) << r.out;
    ASSERT_NE(e3, std::string::npos) << r.out;
    ASSERT_NE(closed, std::string::npos) << r.out;
    EXPECT_LT(connected, e1);
    EXPECT_LT(e1, e2);
    EXPECT_LT(e2, e3);
    EXPECT_LT(e3, closed);
    EXPECT_THAT(r.out, HasSubstr("script: kinds 3 5"));
    EXPECT_THAT(r.out, Not(HasSubstr("script: error")));
    EXPECT_THAT(r.out, Not(HasSubstr("LUA ERROR")));
    EXPECT_THAT(r.out, HasSubstr("[SockentConnection] ProcessEvent: Disconnected from Game"));
    // The explicit length of 11 keeps the bytes after the zero: 7 for the text, 1 for the zero and
    // 3 for "end".
    EXPECT_EQ(peer.received(), ClientFrame(101, 1, std::string("frame 1\0end", 11)) +
                                   ClientFrame(102, 2, std::string("frame 2\0end", 11)) +
                                   ClientFrame(103, 3, std::string("frame 3\0end", 11)));
}

}  // namespace
}  // namespace qov::test
