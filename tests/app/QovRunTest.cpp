/*
 * Exercises the qov run command from the outside: its options, the preferences file it leaves in
 * the data folder, and its answers to wrong usage. The fixture prepares a minimal package and an
 * empty data folder, and the tests vary the arguments or place files in the data folder before the
 * start. Results are read from the exit code, both output streams and the files left behind. Wrong
 * arguments are kept in a table at the end, whose placeholders are replaced by real folders when a
 * case runs.
 */
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

// Counts line breaks, not lines: text after the last break adds nothing. A result of 1 therefore
// means one break, and an error message printed without its break would give 0.
size_t LineCount(const std::string& text) {
    size_t n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

class QovRunTest : public ::testing::Test {
protected:
    void SetUp() override { PackageBuilder(package_).Minimal(); }

    TempDir package_{"qov-package"};
    TempDir data_{"qov-data"};
};

TEST_F(QovRunTest, RunsFramesOnADesktopAndSavesThePreferences) {
    ProcessResult r = RunQov({"run", "--package", package_.path(), "--data", data_.path(),
                              "--frames", "5", "--platform", "windows"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("===resolution horizontal===1920,1080"), std::string::npos) << r.out;
    ASSERT_TRUE(data_.Exists("prefs.json"));
    EXPECT_NE(data_.Read("prefs.json").find("__PC_SOLUTION_HEIGHT__"), std::string::npos);
}

// Quit saves the preferences; a run that changed none leaves the file as it was.
TEST_F(QovRunTest, ASecondRunThatChangesNothingLeavesThePreferencesUntouched) {
    const std::vector<std::string> args = {"run",    "--package",  package_.path(),
                                           "--data", data_.path(), "--frames",
                                           "3",      "--platform", "windows"};
    // The first run creates the preferences; the second gets the same arguments, so it has nothing
    // new to store.
    ASSERT_EQ(RunQov(args).exitCode, 0);
    // The struct keyword is needed because the function stat has the same name and hides the type.
    struct stat first {};
    ASSERT_EQ(::stat(data_.At("prefs.json").c_str(), &first), 0);
    const std::string saved = data_.Read("prefs.json");
    ProcessResult r = RunQov(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat second {};
    ASSERT_EQ(::stat(data_.At("prefs.json").c_str(), &second), 0);
    // Equal content alone would not show a needless save. A file written anew and renamed over the
    // old one gets another inode, so the same number shows that this did not happen; the content
    // check below covers a change made in place.
    EXPECT_EQ(second.st_ino, first.st_ino) << "the file was replaced";
    EXPECT_EQ(data_.Read("prefs.json"), saved);
}

// A preferences file the store cannot read is kept aside; the run goes on as a first start.
TEST_F(QovRunTest, UnreadablePreferencesAreKeptAsideAndTheRunGoesOn) {
    // Cut off in the middle of a string, so it cannot be parsed as JSON.
    const std::string truncated = "{\"version\": 1, \"values\": {\"__version__\": {\"str";
    data_.Write("prefs.json", truncated);
    ProcessResult r = RunQov({"run", "--package", package_.path(), "--data", data_.path(),
                              "--frames", "3", "--platform", "windows"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("kept as " + data_.At("prefs.json.bad")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test package main"), std::string::npos) << r.out;
    EXPECT_EQ(data_.Read("prefs.json.bad"), truncated);
    // A new file stands in the usual place, with the value a first start on windows stores.
    EXPECT_NE(data_.Read("prefs.json").find("__PC_SOLUTION_HEIGHT__"), std::string::npos);
}

TEST_F(QovRunTest, PhoneDefaultDoesNotApplyAWindowSize) {
    ProcessResult r =
        RunQov({"run", "--package", package_.path(), "--data", data_.path(), "--frames", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Without --platform the run uses android, the default that the help text names, and the
    // desktop resolution line must be missing.
    EXPECT_EQ(r.out.find("===resolution horizontal==="), std::string::npos);
}

TEST_F(QovRunTest, TheFixedMaximumCapsAStoredWindowAndCallsAreEchoed) {
    std::string native = data_.Write("native.json", R"({"getLang": "pt_BR"})");
    // A stored 2560 wide window; the new package stores the height 1080.
    data_.Write("d/prefs.json", R"({"version": 1, "values": {"__PC_SOLUTION__": {"int": 2560}}})");
    ProcessResult r = RunQov({"run", "--package", package_.path(), "--data", data_.At("d"),
                              "--frames", "1", "--platform", "osx", "--native", native});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The window of 2560 by 1080 is wider than the maximum of 1920, and the height shrinks in
    // proportion: 1080 * 1920 / 2560 = 810.
    EXPECT_NE(r.out.find("===width over limit===1920,810"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("native: getLang()"), std::string::npos) << r.out;
}

TEST_F(QovRunTest, HelpSaysWhatLeavingOutFramesDoesAndTheDefaults) {
    ProcessResult r = RunQov({"run", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The last part has no closing bracket, so the help may say more after the default size.
    for (const char* part : {"real time", "Ctrl-C", "(default: ./qov-data)", "(default: android)",
                             "(default: 1080x1920"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
}

TEST_F(QovRunTest, MissingPackageFolderFailsWithOneLine) {
    ProcessResult r =
        RunQov({"run", "--package", package_.At("nope"), "--data", data_.path(), "--frames", "1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("package folder"), std::string::npos) << r.err;
    // The run fails before anything is saved, so the data folder gets no preferences.
    EXPECT_FALSE(data_.Exists("prefs.json"));
}

TEST_F(QovRunTest, NativeFileThatIsNotAnAnswerObjectFails) {
    // Valid JSON, but an array where an object keyed by method name is needed, so a check for mere
    // syntax would let it pass.
    std::string native = data_.Write("native.json", "[1, 2]");
    ProcessResult r = RunQov({"run", "--package", package_.path(), "--data", data_.At("d"),
                              "--frames", "1", "--native", native});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("--native"), std::string::npos) << r.err;
    // Empty stdout shows that the file is rejected before any script prints; the minimal package's
    // main does print.
    EXPECT_EQ(r.out, "");
}

struct BadArgsCase {
    const char* name;
    std::vector<std::string> args;  // "{pkg}" stands for the package folder
    // Left empty, it makes the check on the message pass for any text, since find of an empty
    // string returns 0 and not npos.
    const char* says = "";          // part of the one line
};

void PrintTo(const BadArgsCase& c, std::ostream* os) {
    *os << c.name;
}

class QovBadArgsTest : public QovRunTest, public ::testing::WithParamInterface<BadArgsCase> {};

// Every usage error: exit 2, one line on stderr, nothing on stdout.
TEST_P(QovBadArgsTest, ExitsTwoWithOneLine) {
    std::vector<std::string> args;
    for (const auto& a : GetParam().args) {
        // The table is built before the fixture has made its temporary folders, so their paths can
        // only be filled in here. Only an argument that equals the placeholder as a whole is
        // replaced.
        args.push_back(a == "{pkg}" ? package_.path() : a == "{data}" ? data_.path() : a);
    }
    ProcessResult r = RunQov(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    // With position 0, rfind tests the start of the text only, so the line has to begin with the
    // program's name.
    EXPECT_EQ(r.err.rfind("qov: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The frame limit in the one case with a set message is the largest 32-bit signed number, and
// 99999999999 lies above it. The names become part of the test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, QovBadArgsTest,
    ::testing::Values(
        BadArgsCase{"NoSubcommand", {}}, BadArgsCase{"UnknownSubcommand", {"fly"}},
        BadArgsCase{"NoPackage", {"run", "--frames", "1"}},
        BadArgsCase{"UnknownPlatform", {"run", "--package", "{pkg}", "--platform", "amiga"}},
        BadArgsCase{"BadScreen", {"run", "--package", "{pkg}", "--screen", "12by34"}},
        BadArgsCase{"ZeroScreen", {"run", "--package", "{pkg}", "--screen", "0x100"}},
        BadArgsCase{"NegativeFrames", {"run", "--package", "{pkg}", "--frames", "-3"}},
        BadArgsCase{"TextFrames", {"run", "--package", "{pkg}", "--frames", "many"}},
        BadArgsCase{"FramesAboveTheLimit",
                    {"run", "--package", "{pkg}", "--frames", "99999999999"},
                    "at most 2147483647 frames"},
        BadArgsCase{"UnreadableNative",
                    {"run", "--package", "{pkg}", "--native", "/nonexistent/native.json"}},
        BadArgsCase{"NativeIsAFolder", {"run", "--package", "{pkg}", "--native", "{data}"}},
        BadArgsCase{"UnknownOption", {"run", "--package", "{pkg}", "--fast"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qov::test
