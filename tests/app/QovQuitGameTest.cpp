// QOVUtils.QuitGame ends a run as a game ends: after the frame that asked, through the
// quit step (quit callbacks, preferences saved), exit code 0.
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The quit is asked for from inside a wait's callback; the lines after the call must still
// run in a live state. The quit step asks once more, which must change nothing.
constexpr const char* kQuittingGame = R"(
function main()
    Prefs.SetString("quit.test", "kept")
    QOVCo.WaitForFrame(3, function()
        local asked = Time.frameCount
        QOVUtils.QuitGame()
        print("still running after QuitGame at frame " .. asked .. ": " .. tostring(Time ~= nil))
        QOVCo.WaitForFrame(1, function() print("a frame after the quit ran") end, "late")
    end, "quit")
end
function OnApplicationQuit()
    print("quit step ran at frame " .. Time.frameCount)
    QOVUtils.QuitGame()
end
)";

struct QuitCase {
    const char* name;
    std::vector<std::string> flags;
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

class QovQuitGameTest : public ::testing::TestWithParam<QuitCase> {
protected:
    void SetUp() override { PackageBuilder(package_).Minimal().MainLua(kQuittingGame); }

    TempDir package_{"qov-package"};
    TempDir data_{"qov-data"};
};

TEST_P(QovQuitGameTest, EndsAfterTheFrameThroughTheQuitStepWithExitZero) {
    std::vector<std::string> args{"run", "--package", package_.path(), "--data", data_.path()};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    QovProcess qov(args);
    ASSERT_TRUE(qov.started());
    ProcessResult r = qov.Finish();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("native: quitGame()"));
    const size_t after = r.out.find("still running after QuitGame at frame ");
    const size_t quit = r.out.find("quit step ran at frame ");
    ASSERT_NE(after, std::string::npos) << r.out;
    ASSERT_NE(quit, std::string::npos) << r.out;
    EXPECT_LT(after, quit);
    EXPECT_THAT(r.out, HasSubstr(": true"));
    // The frame that asked was the last one: nothing of a later frame ran.
    EXPECT_THAT(r.out, Not(HasSubstr("a frame after the quit ran")));
    EXPECT_THAT(r.out, Not(HasSubstr("LUA ERROR")));
    ASSERT_TRUE(data_.Exists("prefs.json"));
    EXPECT_THAT(data_.Read("prefs.json"), HasSubstr("quit.test"));
}

INSTANTIATE_TEST_SUITE_P(Clocks, QovQuitGameTest,
                         ::testing::Values(QuitCase{"RealTime", {}},
                                           QuitCase{"VirtualClock", {"--frames", "100000"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qov::test
