// The demo game end to end, as scripts/demo runs it: the programs of this build, the demo
// server on loopback, the game in real time until it quits itself. Its threads are those
// of the programs it runs; the ThreadSanitizer pass runs it too.
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/Md5.h"
#include "engine/assets/Texture2D.h"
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

// The screenshot scripts/demo reports, decoded; false when it is missing or no picture.
bool DecodeScreenshot(const std::string& path, engine::DecodedImage& image) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    std::string error;
    return !png.empty() &&
           engine::Texture2D::DecodeImage(png.data(), png.size(), 4096,
                                          engine::TextureFormat::RGBA32, image, error);
}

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
                             "demo: versions: version 1.0.0 lists 6 resources",
                             "demo: download: ui/photos.bytes is not on this device",
                             "demo: download: ui/photos.bytes saved to the data folder, MD5",
                             "demo: window: \"Main\" made from UI/Windows/Main.prefab: panel, "
                             "sliced sprite 400x240, label and button",
                             "demo: sprite: background shows \"panel\" of UI/Atlas/Demo.prefab "
                             "(64x32 atlas)",
                             "demo: text: label shows \"Welcome, commander. Your city awaits.\" "
                             "from Text/Lobby/Welcome.txt",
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
                             "demo: finished: all 9 steps passed",
                             "demo: quit: asking the platform to end the game",
                             "demo: lifecycle: quitting",
                             "demo: done; the window's screenshot is " + Work("screenshot.png") +
                                 " (1920x1080, ",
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
    // The game ended itself: no signal reached it.
    EXPECT_THAT(game, HasSubstr("native: quitGame()"));
    EXPECT_THAT(game, Not(HasSubstr("qov: quitting after this frame")));

    // The window in the middle of the screen: its sliced sprite, drawn; black around it.
    engine::DecodedImage shot;
    ASSERT_TRUE(DecodeScreenshot(Work("screenshot.png"), shot));
    ASSERT_EQ(shot.width, 1920);
    ASSERT_EQ(shot.height, 1080);
    const auto rgb = [&](int x, int y) {
        const uint8_t* p = &shot.pixels[(static_cast<size_t>(shot.height - 1 - y) * 1920 + x) * 4];
        return p[0] + p[1] + p[2];
    };
    EXPECT_GT(rgb(810, 540), 0) << "the window's background sprite";
    EXPECT_GT(rgb(1110, 600), 0) << "the window's background sprite";
    EXPECT_EQ(rgb(740, 540), 0) << "left of the window";
    EXPECT_EQ(rgb(960, 300), 0) << "above the window";
}

// Nothing listens at the game's addresses: every network step fails through the game's
// handlers, the game still quits as it should, and the demo says why it failed.
TEST_F(DemoTest, WithoutTheServerTheGameReportsItsFailuresAndQuitsCleanly) {
    ProcessResult r = RunDemo({"--no-server"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_THAT(r.err, HasSubstr("demo: failed: the demo server was not running; the game "
                                 "reported: 3 of 9 steps failed: download, notice, server"));
    ExpectInOrder(r.out, {
                             "demo: download: FAILED: ui/photos.bytes not saved: the content "
                             "server gave no usable answer; the local files are as they were",
                             "demo: waits: 'demo.frames' ran after 60 frames",
                             "demo: notice: FAILED: no answer from http://127.0.0.1:",
                             "demo: server: FAILED: could not connect to 127.0.0.1:",
                             "demo: finished: 3 of 9 steps failed: download, notice, server",
                             "demo: quit: asking the platform to end the game",
                             "demo: lifecycle: quitting",
                         });
    // The window does not need the network: it is made from the bundles on the device.
    EXPECT_THAT(r.out, HasSubstr("demo: text: label shows \"Welcome, commander."));
    engine::DecodedImage shot;
    EXPECT_TRUE(DecodeScreenshot(Work("screenshot.png"), shot));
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
    EXPECT_THAT(r.err, HasSubstr("demo: failed: the game reported 1 of 9 steps failed: download"));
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
                             "demo: finished: 1 of 9 steps failed: download",
                         });
    EXPECT_FALSE(Exists(kBundleInData));
    EXPECT_FALSE(Exists(kBundleInData + ".tmp"));
}

}  // namespace
}  // namespace qov::test
