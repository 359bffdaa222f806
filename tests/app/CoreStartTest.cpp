/*
 * Runs qov on a temporary package and data folder and checks the start sequence from its printed
 * output. A test writes a package whose Lua main drives the scenario, calls Run, then picks lines
 * out of the output with the two helpers. The folders belong to the fixture, so a second run in
 * the same test sees what the first one saved, while another test starts with new ones.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

// Funnel stages of the echoed native calls: `native: logGameLoginEvent(<info>, <stage>,
// "<version>")`.
std::vector<int> FunnelStages(const std::string& out) {
    static const std::string kCall = "native: logGameLoginEvent(";
    static const std::string kTail = ", \"1.0.0\")";
    std::vector<int> stages;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The size test must come before the compare, whose start position would wrap around for a
        // line shorter than the tail.
        if (line.rfind(kCall, 0) != 0 || line.size() < kTail.size() ||
            line.compare(line.size() - kTail.size(), kTail.size(), kTail) != 0) {
            continue;
        }
        std::string head = line.substr(0, line.size() - kTail.size());
        // With the tail cut off, the stage is what follows the last ", ": a head ending in ", -15"
        // gives -15. The search runs from the back because the info argument may hold commas of
        // its own.
        stages.push_back(std::stoi(head.substr(head.rfind(", ") + 2)));
    }
    return stages;
}

std::vector<std::string> LinesStartingWith(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

class CoreStartTest : public ::testing::Test {
protected:
    ProcessResult Run(int frames, const std::string& platform = "windows") {
        return RunQov({"run", "--package", package_.path(), "--data", data_.path(), "--frames",
                       std::to_string(frames), "--platform", platform});
    }

    TempDir package_{"qov-package"};
    TempDir data_{"qov-data"};
};

TEST_F(CoreStartTest, FreshDesktopInstallSendsTheFunnelInOrderAndALaterStartSendsNone) {
    // The script saves its version during the first run. The second run finds it in the same data
    // folder and must send no stages.
    PackageBuilder(package_).Minimal().MainLua(R"(
        function main()
            Prefs.SetString("__version__", "1.0.0")
        end
    )");
    ProcessResult first = Run(3);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::vector<int> stages = FunnelStages(first.out);
    // Three fixed stages, one variable and five fixed make nine; the indexing below relies on this
    // count.
    ASSERT_EQ(stages.size(), 9u) << first.out;
    EXPECT_EQ(std::vector<int>(stages.begin(), stages.begin() + 3),
              (std::vector<int>{-15, -14, 6}));
    // Any of three values is accepted here, so this stage is checked apart from its fixed
    // neighbours.
    EXPECT_TRUE(stages[3] == 7 || stages[3] == 8 || stages[3] == 9) << stages[3];
    EXPECT_EQ(std::vector<int>(stages.begin() + 4, stages.end()),
              (std::vector<int>{-5, -4, 1, 4, 5}));
    // The stages after the run step carry the device facts with their own description.
    std::vector<std::string> full = LinesStartingWith(first.out, "native: logGameLoginEvent(\"{");
    ASSERT_EQ(full.size(), 3u);
    // The echo escapes the quotes inside the JSON text, hence the backslashes. The closing part
    // ties the description to stage 1.
    EXPECT_NE(full[0].find("\\\"stageDesc\\\":\\\"QOVApp.Run\\\"}\", 1,"), std::string::npos)
        << full[0];

    ProcessResult second = Run(3);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(FunnelStages(second.out).empty()) << second.out;
}

TEST_F(CoreStartTest, ConfigurationIsReadAgainAtEverySoftRestart) {
    // Each state prints the address it sees, then changes the downloaded configuration and
    // asks for a restart: packaged, then downloaded, then a broken download falls back.
    PackageBuilder(package_)
        .Minimal()
        .Config("Android", R"({"cdn_url": "https://packaged.example/r/"})")
        .MainLua(R"(
        function main()
            local n = Prefs.GetInt("restarts", 0)
            print("cdn " .. n .. " " .. QOVUtils.CdnUrl())
            if n == 0 then
                FileUtils.WriteRes("config.json", '{"cdn_url": "https://downloaded.example/r/"}')
            elseif n == 1 then
                FileUtils.WriteRes("config.json", '{"cdn_url": ')
            end
            if n < 2 then
                Prefs.SetInt("restarts", n + 1)
                QOVApp.NeedRestart = true
            end
        end
    )");
    // Eight frames leave room for three states. The counter is kept in Prefs because Lua variables
    // do not survive into the next state; it reads 0, 1 and 2, and the last state asks for no
    // restart.
    ProcessResult r = Run(8, "android");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LinesStartingWith(r.out, "cdn "),
              (std::vector<std::string>{"cdn 0 https://packaged.example/r/",
                                        "cdn 1 https://downloaded.example/r/",
                                        "cdn 2 https://packaged.example/r/"}))
        << r.out;
    // The address alone could also come from a download that was never read; this message shows
    // that the cut-off JSON was read and refused.
    EXPECT_NE(r.out.find("config rejected, using the packaged copy"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qov::test
