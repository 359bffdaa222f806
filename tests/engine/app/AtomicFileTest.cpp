/*
 * Exercises writing through temporary files: how their names are recognised, which leftovers a
 * write cleans up, and how a move replaces its target or fails. A temporary name carries a process
 * id and, in the newer form, a token, and the cleanup test builds names from a dead, a living and
 * its own process to show which ones go. Each test works in its own temporary folder.
 */
#include "engine/app/AtomicFile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// The id of a process that is certainly gone: a child that exited and was reaped.
pid_t GonePid() {
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers it
    // shares with the test. Without the waitpid it would remain a zombie whose id still exists.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Sorted, because directory iteration has no fixed order. It does not descend, so a subfolder
// appears as one name.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileName(const std::string& path) {
    return fs::path(path).filename().string();
}

TEST(AtomicFileTest, TemporaryNamesAreToldFromOtherNames) {
    qov::test::TempDir dir{"qov-atomic"};
    struct Case {
        std::string name;
        bool temporary;
    };
    // Most refused names break one part of the pattern: no number, an empty or zero process id, a
    // trailing underscore, a token that is not hex, or an eleven-digit id.
    const std::vector<Case> cases = {
        {FileName(AtomicFile::TemporaryPathFor(dir.At("a.txt"))), true},
        {FileName(AtomicFile::TemporaryPathFor(dir.At("x.tmp"))), true},
        {".a.txt.tmp123_0", true},  // written before the process token
        {".a.txt.tmp123_0badf00d_7", true},
        {"a.txt", false},
        {"a.txt.tmp123_0", false},  // not hidden: a user's file
        {".bashrc", false},
        {".a.tmp", false},
        {".a.tmp_1", false},
        {".a.tmp0_1", false},
        {".a.tmp12_1_", false},
        {".a.tmp12_NOTHEX00_1", false},
        {".a.tmp12345678901_1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AtomicFile::IsTemporaryName(c.name), c.temporary) << c.name;
    }
}

TEST(AtomicFileTest, FirstWriteIntoAFolderRemovesLeftoversOfGoneWritersOnly) {
    qov::test::TempDir dir{"qov-atomic"};
    const std::string gone = std::to_string(GonePid());
    const std::string ours = FileName(AtomicFile::TemporaryPathFor(dir.At("mine.txt")));
    // This process's id with another token: an earlier process that had the same id.
    std::string sameIdEarlier = FileName(AtomicFile::TemporaryPathFor(dir.At("old.txt")));
    // Nothing before the process id contains an underscore, so the first one ends the id and the
    // token follows. Swapping its first digit ('0' becomes '1', others become '0') gives a
    // different token that is still valid hex.
    const size_t token = sameIdEarlier.find('_') + 1;
    sameIdEarlier[token] = sameIdEarlier[token] == '0' ? '1' : '0';
    // The parent is alive while the test runs, so its id stands for another running writer.
    const std::string live = std::to_string(::getppid());
    for (const std::string& name :
         {".a.txt.tmp" + gone + "_0", ".b.txt.tmp" + gone + "_0badf00d_3", sameIdEarlier, ours,
          ".c.txt.tmp" + live + "_0badf00d_1", std::string(".notes")}) {
        dir.Write(name, "partial");
    }
    dir.Write("sub/.d.txt.tmp" + gone + "_0", "partial");

    std::string error;
    ASSERT_TRUE(AtomicFile::Write(dir.At("t.txt"), std::string("new"), &error)) << error;
    std::vector<std::string> expected = {".c.txt.tmp" + live + "_0badf00d_1", ".notes", ours, "sub",
                                         "t.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.path()), expected) << "a live writer's file, ours too, stays";
    EXPECT_TRUE(dir.Exists("sub/.d.txt.tmp" + gone + "_0")) << "other folders wait for a write";
    EXPECT_EQ(dir.Read("t.txt"), "new");
}

TEST(AtomicFileTest, MoveRenamesOverTheTargetAndReportsTheCauseOfAFailure) {
    qov::test::TempDir dir;
    const std::string source = dir.Write("new.tmp", "new");
    const std::string target = dir.Write("file", "old");
    ASSERT_TRUE(AtomicFile::Move(source, target));
    EXPECT_EQ(dir.Read("file"), "new");
    EXPECT_FALSE(dir.Exists("new.tmp"));

    // A folder in the target's place: the move fails with its errno and changes nothing.
    const std::string again = dir.Write("again.tmp", "again");
    dir.Write("folder/keep", "k");
    std::string text;
    int number = 0;
    // Renaming a plain file over a folder fails with EISDIR.
    EXPECT_FALSE(AtomicFile::Move(again, dir.At("folder"), &text, &number));
    EXPECT_EQ(number, EISDIR);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(dir.Read("again.tmp"), "again");
    EXPECT_EQ(dir.Read("folder/keep"), "k");

    // The text pointer may be null while the error number is still wanted.
    EXPECT_FALSE(AtomicFile::Move(dir.At("missing"), target, nullptr, &number));
    EXPECT_EQ(number, ENOENT);
    EXPECT_EQ(dir.Read("file"), "new");
}

}  // namespace
}  // namespace engine::test
