/*
 * Runs small Lua packages through the qov run command and judges them by exit code, stdout and
 * stderr. A test writes its script into a temporary package, runs it for a set number of frames
 * and searches the captured text. Tests with a working entry chunk go through LuaRunTest::Run;
 * those with a missing or broken one build the package themselves. The expected main:N positions
 * depend on the exact line layout of the embedded scripts.
 */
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

// Matches may overlap, since the search resumes one character after the last hit: "aa" is found
// twice in "aaa". It serves checks where a text must appear an exact number of times, which a
// substring match cannot show.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

class LuaRunTest : public ::testing::Test {
protected:
    ProcessResult Run(const std::string& mainLua, int frames = 3) {
        PackageBuilder(package_).Minimal().MainLua(mainLua);
        return RunQov({"run", "--package", package_.path(), "--data", data_.path(), "--frames",
                       std::to_string(frames)});
    }

    TempDir package_{"qov-package"};
    TempDir data_{"qov-data"};
};

TEST_F(LuaRunTest, RunsTheEntryChunkThenMainAndTheBeats) {
    ProcessResult r = Run(R"(
        print("entry chunk ran")
        local frames = 0
        FrameBeat:Add(function() frames = frames + 1 print("beat " .. frames) end)
        function main() print("main ran") end)");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t chunk = r.out.find("entry chunk ran");
    const size_t main = r.out.find("main ran");
    // Both positions are checked before they are compared: npos is the largest size_t, so a
    // missing "main ran" would otherwise satisfy the less-than below.
    ASSERT_NE(chunk, std::string::npos) << r.out;
    ASSERT_NE(main, std::string::npos) << r.out;
    EXPECT_LT(chunk, main);
    EXPECT_THAT(r.out, HasSubstr("beat 1"));
    EXPECT_THAT(r.out, Not(HasSubstr("beat 4")));
}

TEST_F(LuaRunTest, ScriptErrorGoesThroughTheDefaultHandlerAndTheRunGoesOn) {
    ProcessResult r = Run(R"(
        local frames = 0
        FrameBeat:Add(function()
            frames = frames + 1
            if frames == 1 then error("beat failed") end
            print("frame " .. frames .. " still runs")
        end)
        function main() print("main ran") end
        local broken = nil
        broken.field = 1)",
                          5);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("main ran"));
    EXPECT_THAT(r.out, HasSubstr(std::string(40, '-') + "\nLUA ERROR: main:10: attempt to index"));
    EXPECT_THAT(r.out, HasSubstr("LUA ERROR: main:5: beat failed"));
    EXPECT_THAT(r.out, HasSubstr("frame 3 still runs"));
    // One error comes from the chunk and one from the first beat; later beats skip the error
    // branch.
    EXPECT_EQ(Count(r.out, "LUA ERROR: "), 2u) << r.out;
}

TEST_F(LuaRunTest, ScriptsReplaceTheErrorHandler) {
    ProcessResult r = Run(R"(
        function __G__TRACKBACK_ERROR__(prefix, message, stack)
            print("custom handler: " .. prefix .. message)
        end
        function main() error("from main") end)",
                          1);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("custom handler: LUA ERROR: main:5: from main"));
}

TEST_F(LuaRunTest, SoftRestartRunsMainAgainInAFreshState) {
    ProcessResult r = Run(R"(
        counter = (counter or 0) + 1
        function main()
            print("main ran, counter " .. counter)
            if not FileUtils.IsFileInData("restarted.txt") then
                FileUtils.WriteFile("restarted.txt", "1")
                QOVApp.NeedRestart = true
            end
        end)",
                          6);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The global counter tells a fresh state from a reused one, which would print counter 2 the
    // second time. The marker file in the data folder outlasts the restart and keeps the second
    // main from asking for another.
    EXPECT_EQ(Count(r.out, "main ran, counter 1"), 2u) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("LUA ERROR")));
}

// One failure, one record of each kind: the loader's log line and the reported script error,
// each once, naming the source shortly, each ended by its line break.
TEST_F(LuaRunTest, MissingEntryChunkIsPrintedOnce) {
    PackageBuilder(package_).Config("Android", "{}\n");
    ProcessResult r =
        RunQov({"run", "--package", package_.path(), "--data", data_.path(), "--frames", "30"});
    EXPECT_EQ(Count(r.out, "Can't find lua file [main]."), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "cannot open main"), 1u) << r.out;
    // The loader's miss is not handed to the scripts a second time as a framework error.
    EXPECT_EQ(Count(r.out, "QOV ERROR: Can't find lua file"), 0u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("\n\nscript/LuaFileLoader.cpp:"));
    // Accepts any line number, so edits to the loader that shift its lines do not break the test.
    EXPECT_THAT(r.out, ::testing::ContainsRegex("LuaFileLoader\\.cpp:[0-9]+\tLoad\n"));
    EXPECT_THAT(r.out, Not(HasSubstr(QOV_SOURCE_DIR)));
}

struct EntryCase {
    const char* name;
    const char* mainLua;  // null: no entry chunk at all
    const char* why;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

// LuaRunTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class EntryFailureTest : public LuaRunTest, public ::testing::WithParamInterface<EntryCase> {};

// An entry chunk that cannot be found or compiled ends the run with a failure and one line
// on stderr; the error is still reported to the scripts' handler first.
TEST_P(EntryFailureTest, ExitsNonZeroWithOneLine) {
    PackageBuilder builder(package_);
    builder.Config("Android", "{}\n");
    if (GetParam().mainLua) {
        builder.MainLua(GetParam().mainLua);
    }
    ProcessResult r =
        RunQov({"run", "--package", package_.path(), "--data", data_.path(), "--frames", "30"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_THAT(r.err, ::testing::StartsWith("qov: the package's scripts did not start: "));
    EXPECT_THAT(r.err, HasSubstr(GetParam().why));
    EXPECT_THAT(r.out, HasSubstr("LUA ERROR: "));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryFailureTest,
    ::testing::Values(EntryCase{"Missing", nullptr, "cannot open main"},
                      EntryCase{"DoesNotCompile", "function main()\n  x = = 1\nend\n", "main:2:"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qov::test
