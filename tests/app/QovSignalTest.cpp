/*
 * Sends signals to a running qov process and checks how it ends, by exit code and printed text.
 * Args writes the script into the package and returns the command line, so it has to run before
 * the process is started from it. Each test waits for a line of output before it sends a signal,
 * which proves the process has reached the state under test. One signal ends the run through the
 * quit step, a second breaks a stuck script, and a third exits without the quit step.
 */
#include <csignal>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kQuitStep = "function OnApplicationQuit() print('quit step ran') end\n";

class QovSignalTest : public ::testing::Test {
protected:
    std::vector<std::string> Args(const std::string& mainLua, bool realTime) {
        PackageBuilder(package_).Minimal().MainLua(mainLua);
        std::vector<std::string> args{"run", "--package", package_.path(), "--data", data_.path()};
        // Without a frame count the run goes on until something ends it, as the real-time test
        // needs. The other tests pass a high count, and their script blocks inside main anyway.
        if (!realTime) {
            args.insert(args.end(), {"--frames", "100000"});
        }
        return args;
    }

    TempDir package_{"qov-package"};
    TempDir data_{"qov-data"};
};

struct QuitSignalCase {
    const char* name;
    int signal;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the struct's bytes.
void PrintTo(const QuitSignalCase& c, std::ostream* os) {
    *os << c.name;
}

class QovQuitSignalTest : public QovSignalTest,
                          public ::testing::WithParamInterface<QuitSignalCase> {};

TEST_P(QovQuitSignalTest, EndsARealTimeRunThroughTheQuitStep) {
    QovProcess qov(Args(std::string("function main() print('main ran') end\n") + kQuitStep, true));
    ASSERT_TRUE(qov.started());
    // A signal sent before main has run could arrive during start-up and test something else.
    ASSERT_TRUE(qov.WaitForOutput("main ran"));
    qov.Signal(GetParam().signal);
    ProcessResult r = qov.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("quit step ran"));
}

INSTANTIATE_TEST_SUITE_P(Signals, QovQuitSignalTest,
                         ::testing::Values(QuitSignalCase{"Term", SIGTERM},
                                           QuitSignalCase{"Hangup", SIGHUP},
                                           QuitSignalCase{"Interrupt", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A script that never returns keeps the frame from ending: the second signal stops it with
// a reported script error, and the run still ends through the quit step.
TEST_F(QovSignalTest, SecondSignalStopsAScriptStuckInALoop) {
    QovProcess qov(Args(
        std::string("function main() print('stuck') while true do end end\n") + kQuitStep, false));
    ASSERT_TRUE(qov.WaitForOutput("stuck"));
    qov.Signal(SIGTERM);
    // Ordinary signals do not queue: a second SIGTERM sent while the first is pending would merge
    // with it. Waiting for the reply to the first makes the next one count as the second.
    ASSERT_TRUE(qov.WaitForOutput("quitting after this frame", true));
    qov.Signal(SIGTERM);
    ProcessResult r = qov.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("LUA ERROR: main:1: interrupted"));
    EXPECT_THAT(r.out, HasSubstr("quit step ran"));
}

// A script that catches the interrupt and loops on: the third signal exits at once.
TEST_F(QovSignalTest, ThirdSignalExitsAtOnce) {
    // The inner pcall turns the interrupt into a return value and the outer loop starts it again,
    // so the second signal cannot end this script.
    QovProcess qov(Args(std::string("function main() print('stuck')\n"
                                    "  while true do pcall(function() while true do end end) end\n"
                                    "end\n") +
                            kQuitStep,
                        false));
    ASSERT_TRUE(qov.WaitForOutput("stuck"));
    qov.Signal(SIGTERM);
    ASSERT_TRUE(qov.WaitForOutput("quitting after this frame", true));
    qov.Signal(SIGTERM);
    ASSERT_TRUE(qov.WaitForOutput("stopping the running script", true));
    qov.Signal(SIGTERM);
    ProcessResult r = qov.Finish();
    // The shell's convention for death by signal: with SIGTERM as 15 the code is 143, unlike the 0
    // of an orderly quit.
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
    EXPECT_THAT(r.err, HasSubstr("qov: exiting at once"));
    EXPECT_THAT(r.out, Not(HasSubstr("quit step ran")));
}

}  // namespace
}  // namespace qov::test
