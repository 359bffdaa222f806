// The demo game end to end, as scripts/demo runs it: the programs of this build, the demo
// server on loopback, the game in real time. Its threads are those of the programs it
// runs; the ThreadSanitizer pass runs it too.
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/Md5.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kBundle = "ui/photos.bytes";
const std::string kBundleInData = "data/Bundles/Windows/" + kBundle;

class DemoTest : public ::testing::Test {
protected:
    ProcessResult RunDemo(std::vector<std::string> flags = {}) {
        std::vector<std::string> args = {std::string(QOV_SOURCE_DIR) + "/scripts/demo",
                                         "--no-build",
                                         "--build",
                                         QOV_BINARY_DIR,
                                         "--work",
                                         work_.At("demo")};
        args.insert(args.end(), flags.begin(), flags.end());
        return RunProgram("/bin/bash", args);
    }
    std::string Work(const std::string& relative) const { return work_.At("demo/" + relative); }
    bool Exists(const std::string& relative) const { return work_.Exists("demo/" + relative); }
    std::string Read(const std::string& relative) const { return work_.Read("demo/" + relative); }

    TempDir work_{"qov-demo"};
};

// Each line in order, each after the one before it.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
        at = found + line.size();
    }
}

TEST_F(DemoTest, TheGameRunsEveryStepAndTheDemoExitsZero) {
    ProcessResult r = RunDemo();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectInOrder(r.out, {
                             "demo: config: content server http://127.0.0.1:",
                             "demo: versions: version 1.0.0 lists 5 resources",
                             "demo: download: ui/photos.bytes is not on this device",
                             "demo: download: ui/photos.bytes saved to the data folder, MD5",
                             "demo: waits: 'demo.intro' ran after 0.5 s",
                             "demo: waits: 'demo.frames' ran after 60 frames",
                             "demo: notice: \"Server maintenance is over",
                             "demo: server: connected to 127.0.0.1:",
                             "demo: server: echo of frame 1 checked (answer 1: \"ping 1.1\")",
                             "demo: server: echo of frame 2 checked (answer 2: \"ping 1.2\")",
                             "demo: server: echo of frame 3 checked (answer 3: \"ping 1.3\")",
                             "demo: server: the server closed the connection; reconnecting once",
                             "demo: server: reconnected to 127.0.0.1:",
                             "demo: server: echo of frame 5 checked (answer 1: \"ping 2.1\")",
                             "demo: finished: all 6 steps passed",
                             "demo: lifecycle: quitting",
                         });
    // The download's progress shows between its start and its end.
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(demo: download: ui/photos\.bytes \d+% \()")))
        << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("FAILED")));
    EXPECT_EQ(r.err, "");

    ASSERT_TRUE(Exists(kBundleInData));
    EXPECT_EQ(Read(kBundleInData), Read("bundles/" + kBundle));
    EXPECT_FALSE(Exists(kBundleInData + ".tmp"));
    const std::string game = Read("game.log");
    EXPECT_THAT(game, Not(HasSubstr("LUA ERROR")));
    EXPECT_THAT(game, Not(HasSubstr("demo: error:")));
    const std::string server = Read("server.log");
    EXPECT_THAT(server, HasSubstr("game: connection 1 closed on request"));
    EXPECT_THAT(server, HasSubstr("stopped by SIGTERM"));
}

// Nothing listens at the game's addresses: every network step fails through the game's
// handlers, the game still quits as it should, and the demo says why it failed.
TEST_F(DemoTest, WithoutTheServerTheGameReportsItsFailuresAndQuitsCleanly) {
    ProcessResult r = RunDemo({"--no-server"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_THAT(r.err, HasSubstr("demo: failed: the demo server was not running; the game "
                                 "reported: 3 of 6 steps failed: download, notice, server"));
    ExpectInOrder(r.out, {
                             "demo: download: FAILED: ui/photos.bytes not saved: the content "
                             "server gave no usable answer; the local files are as they were",
                             "demo: waits: 'demo.frames' ran after 60 frames",
                             "demo: notice: FAILED: no answer from http://127.0.0.1:",
                             "demo: server: FAILED: could not connect to 127.0.0.1:",
                             "demo: finished: 3 of 6 steps failed: download, notice, server",
                             "demo: lifecycle: quitting",
                         });
    EXPECT_THAT(r.err, Not(HasSubstr("qov run exited")));
    EXPECT_FALSE(Exists(kBundleInData));
    EXPECT_FALSE(Exists(kBundleInData + ".tmp"));
    EXPECT_THAT(Read("game.log"), Not(HasSubstr("LUA ERROR")));
}

// The content server holds other bytes than the version list describes: the file is
// refused after its MD5 check, nothing local changes, and the other steps still run.
TEST_F(DemoTest, AnAlteredBundleFailsItsMD5CheckAndTheLocalStateIsKept) {
    ProcessResult r = RunDemo({"--alter-content"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_THAT(r.err, HasSubstr("demo: failed: the game reported 1 of 6 steps failed: download"));
    std::smatch listed;
    const std::string versions = Read("bundles/version.json");
    ASSERT_TRUE(std::regex_search(
        versions, listed,
        std::regex(R"re("path":"ui/photos\.bytes","res":"([^"]+)","md5":"([0-9a-f]+)")re")))
        << versions;
    const std::string served = Work("content/" + listed[1].str() + "." + listed[2].str());
    ExpectInOrder(r.out, {
                             "demo: download: FAILED: ui/photos.bytes not saved: its MD5 check "
                             "failed (listed " +
                                 listed[2].str() + ", received " + engine::Md5::FileHex(served) +
                                 "); the local files are as they were",
                             "demo: server: session done",
                             "demo: finished: 1 of 6 steps failed: download",
                         });
    EXPECT_FALSE(Exists(kBundleInData));
    EXPECT_FALSE(Exists(kBundleInData + ".tmp"));
}

}  // namespace
}  // namespace qov::test
