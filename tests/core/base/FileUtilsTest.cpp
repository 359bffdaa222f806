/*
 * Exercises the file layer over real temporary folders: the packaged files, the data folder with
 * its resource folder inside, and the working directory that the root operations use. A test
 * plants files through the fixture, calls an operation by relative name, then checks the answer,
 * the bytes on disk and the fixture's list of logged error lines. That list matters as much as the
 * answer, because a missing file fails silently while a refused name or a failed system call logs
 * one line. Tests that loop over cases clear the list before each one. Scope objects and a helper
 * inject removal failures, cap file sizes and move the working directory, and undo it afterwards.
 */
#include "core/base/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/base/QOVConf.h"
#include "engine/app/AtomicFile.h"
#include "tests/core/base/FilesFixture.h"

namespace qov {
namespace {

namespace fs = std::filesystem;
using test::ReadText;

class FileUtilsTest : public test::FilesFixture {
protected:
    // Gives the full path in the data folder, so that a check looks at the disk directly and not
    // through the layer under test.
    std::string DataFile(const std::string& rel) const { return data / rel; }

    // Folder entries other than the named ones (a left-over temporary file, for example).
    static std::vector<std::string> Entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to let callers compare
        // against a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Runs `body` with the working directory moved to `dir`.
void InDirectory(const std::string& dir, const std::function<void()>& body) {
    // The working directory belongs to the whole process. It is put back here because later tests
    // resolve their own root names against it, and because a body may run inside a temporary
    // folder that is about to go away.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    body();
    fs::current_path(before);
}

TEST_F(FileUtilsTest, DownloadedCopyWinsOverThePackagedOne) {
    PutPackaged("ui/a.txt", "packaged");
    EXPECT_EQ(FileUtils::ReadResString("ui/a.txt"), "packaged");
    // The same name now exists in both places. The packaged file is still there, so the changed
    // answer can only come from the lookup order: the data folder first, then the package.
    PutRes("ui/a.txt", "downloaded");
    EXPECT_EQ(FileUtils::ReadResString("ui/a.txt"), "downloaded");
    const auto bytes = FileUtils::ReadResBytes("ui/a.txt");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "downloaded");
    EXPECT_TRUE(FileUtils::IsResInLocal("ui/a.txt", false));
    // A missing resource reads as empty text but as no value for bytes, so only the byte form
    // tells missing from empty. Neither logs, as the empty error list below confirms.
    EXPECT_EQ(FileUtils::ReadResString("ui/none.txt"), "");
    EXPECT_FALSE(FileUtils::ReadResBytes("ui/none.txt").has_value());
    EXPECT_TRUE(errors.empty());
}

TEST_F(FileUtilsTest, PackageLookupsByNamespace) {
    PutPackaged("b.bytes", "x");
    pkg.Put("src/main.lua", "y");
    // The flag selects where the name is looked up. With false, "b.bytes" becomes
    // "Bundles/Android/b.bytes", which is where the packaged file sits; with true the name is used
    // as it stands, which finds "src/main.lua" but not "b.bytes".
    EXPECT_TRUE(FileUtils::IsResInApp("b.bytes", false));
    EXPECT_FALSE(FileUtils::IsResInApp("b.bytes", true)) << "scripts are looked up unprefixed";
    EXPECT_TRUE(FileUtils::IsResInApp("src/main.lua", true));
    EXPECT_TRUE(FileUtils::IsFileInApp("Bundles/Android/b.bytes"));
    EXPECT_FALSE(FileUtils::IsFileInRoot("anything"));
    EXPECT_EQ(FileUtils::ReadResStringInRoot("anything"), "");
    EXPECT_EQ(FileUtils::ReadFileStringInApp("src/main.lua"), "y");
}

TEST_F(FileUtilsTest, PathBuilders) {
    QOVConf::InitConfig(R"({"cdn_url":"https://c.example.org/res/"})");
    // The name and the hash are joined with a dot straight after the configured address, whose own
    // trailing slash is the only separator: "ui_main" and "0f3a" give "ui_main.0f3a".
    EXPECT_EQ(FileUtils::GetCdnResPath("ui_main", "0f3a"),
              "https://c.example.org/res/ui_main.0f3a");
    EXPECT_EQ(FileUtils::GetDataPath("a/b"), data.path() + "/a/b");
    EXPECT_EQ(FileUtils::GetDataResPath("x"), "file://" + data.path() + "/Bundles/Android/x");
    EXPECT_EQ(FileUtils::GetRelativeResPath("x"), "Bundles/Android/x");
    EXPECT_EQ(FileUtils::GetRootPath("x"), "x");
    EXPECT_EQ(FileUtils::GetResRootPath(), data.path() + "/Bundles/Android");
    EXPECT_EQ(FileUtils::ConcatString({"a", "", "bc"}), "abc");
}

TEST_F(FileUtilsTest, TextDecodingReplacesInvalidUtf8) {
    // The 9 bytes are a byte order mark (3), "ok" (2), a stray FF, "!" and the overlong pair C0
    // AF. The mark is dropped, FF becomes one replacement character, and C0 and AF become one
    // each, since neither can belong to a valid sequence. The explicit length fixes how many bytes
    // are taken.
    data.Put("t.txt", std::string("\xEF\xBB\xBFok\xFF!\xC0\xAF", 9));
    EXPECT_EQ(FileUtils::ReadFileStringInData("t.txt"), "ok\xEF\xBF\xBD!\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(FileUtilsTest, DeletesAnswerWhetherTheFileWent) {
    EXPECT_FALSE(FileUtils::DeleteRes("missing.bytes"));
    EXPECT_FALSE(FileUtils::DeleteFile("missing.txt"));
    EXPECT_FALSE(FileUtils::DeleteFileDirectory("nodir"));
    EXPECT_TRUE(errors.empty()) << "missing files are not logged";

    PutRes("a.bytes", "1");
    data.Put("d/f.txt", "2");
    EXPECT_TRUE(FileUtils::DeleteRes("a.bytes"));
    EXPECT_FALSE(fs::exists(ResFile("a.bytes")));
    // Removing the only file leaves the folder "d" in place, so the folder deletion on the next
    // line still has something to delete and answers true.
    EXPECT_TRUE(FileUtils::DeleteFile("d/f.txt"));
    EXPECT_TRUE(FileUtils::DeleteFileDirectory("d"));
    EXPECT_FALSE(fs::exists(DataFile("d")));
}

// Makes every single-file removal fail with `error` for the scope.
class FailingRemoval {
public:
    // The hook is static and shared by the whole file layer, so the failure reaches every
    // operation that removes through it, not just one call. It stands in for the real removal,
    // which is why the files survive.
    explicit FailingRemoval(std::errc error) {
        FileUtils::RemoveFileHook = [error](const std::string&) {
            return std::make_error_code(error);
        };
    }
    // Clearing the hook brings back real removal. It does not restore an earlier hook, so two of
    // these objects must not overlap.
    ~FailingRemoval() { FileUtils::RemoveFileHook = nullptr; }
};

TEST_F(FileUtilsTest, FailedDeletionAnswersFalseWithOneLine) {
    data.Put("ro/f.txt", "keep");
    PutRes("r.bytes", "keep");
    {
        // Both deletions below name files that exist, so the injected error is the only reason for
        // them to fail. Each adds exactly one line: the count goes from 1 to 2.
        FailingRemoval failing(std::errc::permission_denied);
        EXPECT_FALSE(FileUtils::DeleteFile("ro/f.txt"));
        ASSERT_EQ(errors.size(), 1u);
        // The line has to carry the full path and, after a tab, the name of the public operation,
        // so that a log alone shows which file and which call failed.
        EXPECT_NE(errors[0].find(DataFile("ro/f.txt")), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("\tDeleteFile"), std::string::npos) << errors[0];
        EXPECT_FALSE(FileUtils::DeleteRes("r.bytes"));
        EXPECT_EQ(errors.size(), 2u);
    }
    EXPECT_EQ(ReadText(DataFile("ro/f.txt")), "keep");
    EXPECT_EQ(ReadText(ResFile("r.bytes")), "keep");
    // The file was kept by the failed attempt, so this success shows both that the hook is cleared
    // and that the earlier failure did no lasting damage.
    EXPECT_TRUE(FileUtils::DeleteFile("ro/f.txt")) << "the seam is gone with its scope";
}

// The line's place is the operation that failed, wherever inside the file layer the failure
// was met, and never the shared logging helper.
TEST_F(FileUtilsTest, ErrorLinesNameTheFailingOperation) {
    data.Put("src.txt", "content");
    data.Put("blocker", "a file where a folder is needed");
    data.Put("tree/a.txt", "A");
    // The operation text starts with a tab, which ties the match to the beginning of the name
    // field and not to some other place in the line, such as the path.
    struct Case {
        const char* operation;
        std::function<void()> fail;
    };
    // Each case fails for its own reason: a name that leaves the root, a target below "blocker" (a
    // plain file, so no folder can be made there), a folder copied onto that file, and a listing
    // of a path outside the resource folder.
    const std::vector<Case> cases = {
        // Error lines give the method's short name after the file and line.
        {"\tDeleteFile", [] { FileUtils::DeleteFile("../x"); }},
        {"\tCopyFile", [] { FileUtils::CopyFile("src.txt", "blocker/x"); }},
        {"\tWriteFile", [] { FileUtils::WriteFile("blocker/x", "text"); }},
        {"\tCopyFileDirectory", [] { FileUtils::CopyFileDirectory("tree", "blocker"); }},
        {"\tGetResTopFilePaths", [] { FileUtils::GetResTopFilePaths("/"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        errors.clear();
        c.fail();
        // ASSERT and not EXPECT, because the checks below index errors[0], which must exist.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("FileUtils.cpp:"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.operation), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find("LogError"), std::string::npos) << errors[0];
    }
}

TEST_F(FileUtilsTest, CopiesAnswerFalseOnFailure) {
    // A missing source is an ordinary false without a log line. The blocked copy further down has
    // a real source, so its failure is logged and names that source.
    EXPECT_FALSE(FileUtils::CopyFile("missing", "x"));
    EXPECT_TRUE(errors.empty());

    data.Put("src.txt", "content");
    data.Put("blocker", "a file where a folder is needed");
    EXPECT_FALSE(FileUtils::CopyFile("src.txt", "blocker/dst.txt"));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.back().find("src.txt"), std::string::npos);

    // The target folder holds a child, so replacing it would lose content. The copy has to fail,
    // add a second line and leave the child where it was.
    fs::create_directories(DataFile("adir/inner"));
    EXPECT_FALSE(FileUtils::CopyFile("src.txt", "adir")) << "a folder is not replaced";
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(fs::is_directory(DataFile("adir/inner")));
}

TEST_F(FileUtilsTest, CopiesReplaceAcrossRoots) {
    PutRes("r.bytes", "res");
    data.Put("out/old.txt", "old");
    // The target already exists with "old", so this covers replacement, while the next copy covers
    // a target whose folders "deep/er" have to be made first. The content "res" is followed from
    // the resource folder to the data folder and back.
    EXPECT_TRUE(FileUtils::CopyRes2File("r.bytes", "out/old.txt"));
    EXPECT_EQ(ReadText(DataFile("out/old.txt")), "res");
    EXPECT_TRUE(FileUtils::CopyFile2Res("out/old.txt", "deep/er/r2.bytes"));
    EXPECT_EQ(ReadText(ResFile("deep/er/r2.bytes")), "res");
    EXPECT_TRUE(FileUtils::CopyRes("r.bytes", "r3.bytes"));
    // A temporary file would sit beside its target, so the folder of the target is the place to
    // look for leftovers.
    EXPECT_EQ(Entries(DataFile("out")), (std::vector<std::string>{"old.txt"}))
        << "no temporary file is left";
}

TEST_F(FileUtilsTest, MoveReplacesTheTargetAndKeepsItWhenTheMoveFails) {
    PutRes("m.bytes", "new");
    data.Put("t/m.bytes", "old");
    // A move does both halves: the target's old content gives way to "new" and the source name
    // disappears.
    EXPECT_TRUE(FileUtils::MoveRes2File("m.bytes", "t/m.bytes"));
    EXPECT_EQ(ReadText(DataFile("t/m.bytes")), "new");
    EXPECT_FALSE(fs::exists(ResFile("m.bytes")));

    // A move that cannot land leaves both sides as they were.
    PutRes("m2.bytes", "newer");
    // A folder with a child cannot be replaced by a file, so the move fails at its last step. The
    // source must still be there afterwards, or the only copy of "newer" would be lost.
    fs::create_directories(DataFile("t/busy/child"));
    EXPECT_FALSE(FileUtils::MoveRes2File("m2.bytes", "t/busy"));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(ReadText(ResFile("m2.bytes")), "newer");
    EXPECT_TRUE(fs::is_directory(DataFile("t/busy/child")));
}

TEST_F(FileUtilsTest, MoveIntoTheWorkingDirectoryNeedsNoFolder) {
    test::TempDir work;
    work.Put("sub/a.txt", "A");
    work.Put("b.txt", "old");
    InDirectory(work.path(), [&] {
        // The target "b.txt" has no folder part, so there is no parent to create, and an empty
        // parent name must not count as an error. The next copy has the parent "c", which does get
        // made.
        EXPECT_TRUE(FileUtils::MoveRootFile2Root("sub/a.txt", "b.txt"));
        EXPECT_TRUE(FileUtils::CopyRootFile2Root("b.txt", "c/d.txt"));
        EXPECT_EQ(FileUtils::ReadFileStringInRoot("c/d.txt"), "A");
        EXPECT_TRUE(FileUtils::WriteFile2Root("e.txt", "E"));
        // Only "c" goes. The content "A" was moved from sub/a.txt to b.txt and copied to c/d.txt,
        // so b.txt still holds it, and the emptied "sub" stays in the final list.
        EXPECT_TRUE(FileUtils::DeleteFileDirectoryInRoot("c"));
    });
    EXPECT_EQ(ReadText(work / "b.txt"), "A");
    EXPECT_FALSE(fs::exists(work / "sub/a.txt"));
    EXPECT_EQ(ReadText(work / "e.txt"), "E");
    EXPECT_EQ(Entries(work.path()), (std::vector<std::string>{"b.txt", "e.txt", "sub"}));
}

TEST_F(FileUtilsTest, WritesReplaceWholeAndMakeTheFolder) {
    EXPECT_TRUE(FileUtils::WriteRes("v/version.json", "{\"a\":1}"));
    EXPECT_EQ(ReadText(ResFile("v/version.json")), "{\"a\":1}");
    // The second text is shorter than the first, 2 bytes against 7. Writing over the old file
    // without cutting it would leave the old tail behind, and this comparison would show it.
    EXPECT_TRUE(FileUtils::WriteRes("v/version.json", "{}"));
    EXPECT_EQ(ReadText(ResFile("v/version.json")), "{}");
    // The leading zero byte shows that binary content is written by its length and does not end at
    // the first NUL.
    const std::vector<uint8_t> bytes = {0, 1, 2};
    EXPECT_TRUE(FileUtils::WriteFile("b/bin", bytes));
    EXPECT_EQ(*FileUtils::ReadFileBytesInData("b/bin"), bytes);
    EXPECT_EQ(Entries(ResFile("v")), (std::vector<std::string>{"version.json"}));
}

// Stops writes past a small size for the scope, the way a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Writing past the size limit raises SIGXFSZ, whose default action ends the process. With
        // the signal ignored, the write call returns an error instead, which the file layer can
        // then report.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard limit stays as it was, which is what lets the
        // destructor raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // The handler comes back after the limit, so there is no moment in which the small limit
        // is in force while the signal can end the process.
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FileUtilsTest, FailedTextWriteLeavesTheOldFileWhole) {
    PutRes("version.json", "{\"old\":true}");
    // At 65536 bytes the text is 16 times the limit of 4096, so the write breaks off partway and
    // does not fail at the start.
    const std::string big(64 * 1024, 'x');
    bool written = true;
    {
        // The limit holds for every file this process writes, so the scope covers just the one
        // call and ends before the checks. The result is kept in a variable for that reason.
        FileSizeLimit limit(4096);
        written = FileUtils::WriteRes("version.json", big);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.back().find("version.json"), std::string::npos);
    // The old text survives because the new one goes to a temporary file first and takes the real
    // name only when complete. The folder listing below confirms that the partial file was
    // removed.
    EXPECT_EQ(ReadText(ResFile("version.json")), "{\"old\":true}");
    EXPECT_EQ(Entries(QOVDef::DataResPathNoFileProtocol()),
              (std::vector<std::string>{"version.json"}))
        << "the temporary file is gone";
}

TEST_F(FileUtilsTest, ListFilesEscapesNames) {
    // A missing folder gives an empty JSON list and not an empty string, so a caller can always
    // parse the answer.
    EXPECT_EQ(FileUtils::ListFiles("none"), "[]");
    data.Put("l/plain.txt", "");
    data.Put("l/q\"uote.txt", "");
    data.Put("l/back\\slash", "");
    data.Put("l/sub/inner.txt", "");
    const std::string listed = FileUtils::ListFiles("l");
    const auto parsed = nlohmann::json::parse(listed);
    // Parsing the answer proves that the quote and the backslash were escaped. The comparison
    // depends on order, so the names must come sorted, and "sub" is left out because it is a
    // folder.
    EXPECT_EQ(parsed, (nlohmann::json{"back\\slash", "plain.txt", "q\"uote.txt"})) << listed;
}

TEST_F(FileUtilsTest, NamesThatLeaveTheirRootAreRefused) {
    test::TempDir outside;
    outside.Put("victim.txt", "safe");
    const std::string abs = outside / "victim.txt";
    // The full path is glued behind a run of parent steps. Going up from "/" stays at "/", so with
    // enough steps the name resolves to the outside file from any folder that is not deeper than
    // the run.
    const std::string up = "../../../../../../../../.." + abs;
    const std::vector<uint8_t> bytes = {'x'};

    struct Case {
        const char* what;
        std::function<bool()> op;  // true when the operation answered failure
    };
    // Besides plain parent steps and absolute names, two cases need counting: "a/../../b" goes
    // down one and up two, ending one level above the root, and the "Windows form" does the same
    // with backslashes, which must count as separators.
    const std::vector<Case> cases = {
        {"DeleteRes", [&] { return !FileUtils::DeleteRes(up); }},
        {"DeleteFile abs", [&] { return !FileUtils::DeleteFile(abs); }},
        {"DeleteFileDirectory", [&] { return !FileUtils::DeleteFileDirectory(".."); }},
        {"WriteFile text", [&] { return !FileUtils::WriteFile(up, "pwned"); }},
        {"WriteRes bytes", [&] { return !FileUtils::WriteRes(up, bytes); }},
        {"WriteFile2Root", [&] { return !FileUtils::WriteFile2Root(abs, "pwned"); }},
        {"CopyFile2Root", [&] { return !FileUtils::CopyFile2Root("a", abs); }},
        {"CopyRes source", [&] { return !FileUtils::CopyRes(up, "copy"); }},
        {"MoveRootFile2Root", [&] { return !FileUtils::MoveRootFile2Root(abs, "moved"); }},
        {"ReadFileStringInRoot", [&] { return FileUtils::ReadFileStringInRoot(abs).empty(); }},
        {"ReadResBytesInData", [&] { return !FileUtils::ReadResBytesInData(up); }},
        {"IsFileInData", [&] { return !FileUtils::IsFileInData(up); }},
        {"IsResInLocal", [&] { return !FileUtils::IsResInLocal("a/../../b", true); }},
        {"ListFiles", [&] { return FileUtils::ListFiles("..") == "[]"; }},
        {"CopyFileDirectory", [&] { return !FileUtils::CopyFileDirectory("..", "x"); }},
        {"GetResFullFilePaths", [&] { return !FileUtils::GetResFullFilePaths(outside.path()); }},
        {"Windows form", [&] { return !FileUtils::DeleteFile("a\\..\\..\\victim.txt"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        EXPECT_TRUE(c.op());
        // One line is expected even where the named file does not exist, such as "a" or "moved".
        // Missing files are silent, so the line shows that the name itself was refused.
        EXPECT_EQ(errors.size(), 1u);
    }
    EXPECT_EQ(ReadText(abs), "safe");
    EXPECT_FALSE(fs::exists("moved"));

    // Full-path operations keep taking full paths.
    EXPECT_EQ(FileUtils::GetFileSizeByPath(abs), 4);
    EXPECT_TRUE(FileUtils::ReadFileBytesByPath(abs).has_value());
    EXPECT_EQ(
        FileUtils::GetFiles(outside.path(), "*.txt", FileUtils::SearchOption::TopDirectoryOnly),
        (std::vector<std::string>{abs}));
}

// Every rooted operation against names that must never reach the system: ones that leave
// the root, ones the system would cut short at a NUL byte ("..\0" opens the parent), and
// the root itself, which is never deleted, moved or replaced (reads of it are fine).
TEST_F(FileUtilsTest, BadNamesAreRefusedByEveryRootedOperation) {
    // The data folder one level down, so that a ".." that got through stays in this test.
    test::TempDir outer;
    outer.Put("canary.txt", "canary");
    outer.Put("data/keep.txt", "keep");
    outer.Put("work/keep.txt", "keep");
    // The order matters: the data path is moved first, then the derived paths are reset and set up
    // again, so that the resource path read below lies under the new folder.
    engine::Application::SetPersistentDataPath(outer / "data");
    QOVDef::Reset();
    QOVDef::InitResSetting();
    const std::string res = QOVDef::DataResPathNoFileProtocol();
    // Each source named "keep" in the table exists in the root it is read from. A copy or move
    // whose target is the bad name can therefore not fail merely for want of a source.
    outer.Put("data/Bundles/" + QOVDef::GetBuildPlatformName() + "/keep.bytes", "keep");
    PutPackaged("keep.bytes", "keep");

    using Name = const std::string&;
    using F = FileUtils;
    const std::vector<uint8_t> bytes = {'x'};
    struct Op {
        const char* what;
        // Decides whether the root itself is a bad name for this operation. A copy is listed twice
        // for this reason: its source is only read (false), while its target is replaced (true).
        // Both ends of a move are true, because the source disappears.
        bool changes;                      // deletes, moves or replaces what it names
        // Takes a std::string so that a NUL inside the name arrives intact; a plain character
        // pointer would end there.
        std::function<bool(Name)> failed;  // the operation gave its failure answer
    };
    const std::vector<Op> ops = {
        {"IsResInData", false, [](Name n) { return !F::IsResInData(n); }},
        {"IsResInApp", false, [](Name n) { return !F::IsResInApp(n, false); }},
        {"IsResInApp lua", false, [](Name n) { return !F::IsResInApp(n, true); }},
        {"IsResInLocal", false, [](Name n) { return !F::IsResInLocal(n, false); }},
        {"IsFileInApp", false, [](Name n) { return !F::IsFileInApp(n); }},
        {"IsFileInData", false, [](Name n) { return !F::IsFileInData(n); }},
        {"ReadResBytesInApp", false, [](Name n) { return !F::ReadResBytesInApp(n); }},
        {"ReadResStringInApp", false, [](Name n) { return F::ReadResStringInApp(n).empty(); }},
        {"ReadFileBytesInApp", false, [](Name n) { return !F::ReadFileBytesInApp(n); }},
        {"ReadFileStringInApp", false, [](Name n) { return F::ReadFileStringInApp(n).empty(); }},
        {"ReadResBytesInData", false, [](Name n) { return !F::ReadResBytesInData(n); }},
        {"ReadResStringInData", false, [](Name n) { return F::ReadResStringInData(n).empty(); }},
        {"ReadFileBytesInData", false, [](Name n) { return !F::ReadFileBytesInData(n); }},
        {"ReadFileStringInData", false, [](Name n) { return F::ReadFileStringInData(n).empty(); }},
        {"ReadFileStringInRoot", false, [](Name n) { return F::ReadFileStringInRoot(n).empty(); }},
        {"ReadResBytes", false, [](Name n) { return !F::ReadResBytes(n); }},
        {"ReadResString", false, [](Name n) { return F::ReadResString(n).empty(); }},
        {"ReadShareFileBytesInData", false, [](Name n) { return !F::ReadShareFileBytesInData(n); }},
        {"ReadShareFileStringInData", false,
         [](Name n) { return F::ReadShareFileStringInData(n).empty(); }},
        {"CreateResDirectory", false, [](Name n) { return !F::CreateResDirectory(n); }},
        {"CreateFileDirectory", false, [](Name n) { return !F::CreateFileDirectory(n); }},
        {"ListFiles", false, [](Name n) { return F::ListFiles(n) == "[]"; }},
        {"WriteRes bytes", true, [&](Name n) { return !F::WriteRes(n, bytes); }},
        {"WriteFile bytes", true, [&](Name n) { return !F::WriteFile(n, bytes); }},
        {"WriteFile2Root bytes", true, [&](Name n) { return !F::WriteFile2Root(n, bytes); }},
        {"WriteRes text", true, [](Name n) { return !F::WriteRes(n, "x"); }},
        {"WriteFile text", true, [](Name n) { return !F::WriteFile(n, "x"); }},
        {"WriteFile2Root text", true, [](Name n) { return !F::WriteFile2Root(n, "x"); }},
        {"DeleteRes", true, [](Name n) { return !F::DeleteRes(n); }},
        {"DeleteFile", true, [](Name n) { return !F::DeleteFile(n); }},
        {"DeleteResDirectory", true, [](Name n) { return !F::DeleteResDirectory(n); }},
        {"DeleteFileDirectory", true, [](Name n) { return !F::DeleteFileDirectory(n); }},
        {"DeleteFileDirectoryInRoot", true,
         [](Name n) { return !F::DeleteFileDirectoryInRoot(n); }},
        {"CopyRes from", false, [](Name n) { return !F::CopyRes(n, "c.bytes"); }},
        {"CopyRes to", true, [](Name n) { return !F::CopyRes("keep.bytes", n); }},
        {"CopyFile from", false, [](Name n) { return !F::CopyFile(n, "c.txt"); }},
        {"CopyFile to", true, [](Name n) { return !F::CopyFile("keep.txt", n); }},
        {"CopyRes2File from", false, [](Name n) { return !F::CopyRes2File(n, "c.txt"); }},
        {"CopyRes2File to", true, [](Name n) { return !F::CopyRes2File("keep.bytes", n); }},
        {"CopyFile2Res from", false, [](Name n) { return !F::CopyFile2Res(n, "c.bytes"); }},
        {"CopyFile2Res to", true, [](Name n) { return !F::CopyFile2Res("keep.txt", n); }},
        {"CopyFile2Root from", false, [](Name n) { return !F::CopyFile2Root(n, "c.txt"); }},
        {"CopyFile2Root to", true, [](Name n) { return !F::CopyFile2Root("keep.txt", n); }},
        {"CopyRootFile2Root from", false, [](Name n) { return !F::CopyRootFile2Root(n, "c.txt"); }},
        {"CopyRootFile2Root to", true, [](Name n) { return !F::CopyRootFile2Root("keep.txt", n); }},
        {"MoveRes2File from", true, [](Name n) { return !F::MoveRes2File(n, "m.txt"); }},
        {"MoveRes2File to", true, [](Name n) { return !F::MoveRes2File("keep.bytes", n); }},
        {"MoveRootFile2Root from", true, [](Name n) { return !F::MoveRootFile2Root(n, "m.txt"); }},
        {"MoveRootFile2Root to", true, [](Name n) { return !F::MoveRootFile2Root("keep.txt", n); }},
        {"CopyResDirectory from", false, [](Name n) { return !F::CopyResDirectory(n, "cd"); }},
        {"CopyFileDirectory from", false, [](Name n) { return !F::CopyFileDirectory(n, "cd"); }},
        {"CopyRes2FileDirectory from", false,
         [](Name n) { return !F::CopyRes2FileDirectory(n, "cd"); }},
        {"CopyFile2ResDirectory from", false,
         [](Name n) { return !F::CopyFile2ResDirectory(n, "cd"); }},
    };
    struct Row {
        const char* what;
        std::string name;
        bool isRoot;  // only the operations that change what they name refuse it
    };
    // The explicit lengths keep the NUL bytes: "..\0" is 3 characters and "x/..\0" is 5. Without
    // them the string would end before the NUL and the row would test a different name.
    const std::vector<Row> rows = {
        {"parent", "..", false},
        {"absolute", outer / "canary.txt", false},
        {"NUL after a parent step", std::string("..\0", 3), false},
        {"NUL after an inner parent step", std::string("x/..\0", 5), false},
        {"NUL inside", std::string("a\0b", 3), false},
        {"empty", "", true},
        {"dot", ".", true},
    };
    // Root operations resolve against the working directory. From "work" a parent step leads to
    // the outer folder, where a stray change shows up in the checks at the end.
    InDirectory(outer / "work", [&] {
        for (const Row& row : rows) {
            for (const Op& op : ops) {
                // The empty name and "." mean the root itself. Reading or listing it is allowed,
                // so these rows run only against operations that change what they name.
                if (row.isRoot && !op.changes) {
                    continue;
                }
                SCOPED_TRACE(std::string(row.what) + " / " + op.what);
                errors.clear();
                EXPECT_TRUE(op.failed(row.name));
                // Exactly one line per refusal, also for operations that look in two places, such
                // as ReadResBytes with the data folder and then the package.
                EXPECT_EQ(errors.size(), 1u);
            }
        }
    });
    EXPECT_EQ(ReadText(outer / "canary.txt"), "canary");
    EXPECT_EQ(ReadText(outer / "data/keep.txt"), "keep");
    EXPECT_EQ(ReadText(outer / "work/keep.txt"), "keep");
    EXPECT_EQ(ReadText(res + "keep.bytes"), "keep");
    // The exact list of entries catches files created beside the roots, which the content checks
    // above would miss.
    EXPECT_EQ(Entries(outer.path()), (std::vector<std::string>{"canary.txt", "data", "work"}));
    // If "a\0b" were cut at the NUL, the system would see "a". These are the places where a file
    // or folder of that shortened name would appear, one for each root that can be written.
    for (const std::string& shortened : {outer / "data/a", outer / "work/a", res + "a"}) {
        EXPECT_FALSE(fs::exists(shortened)) << shortened;
    }
}

// Full-path operations take any path, but not one the system would read only up to a NUL.
TEST_F(FileUtilsTest, FullPathsWithANulByteAreRefused) {
    // The shortened paths must lead to something real, or the calls would fail anyway. "a" exists
    // with 1 byte, so a size of 0 for the cut path means refusal and not absence.
    data.Put("a", "A");
    PutRes("ui/b.bytes", "B");
    const std::string root = FileUtils::GetResRootPath();
    const std::string cut = data / std::string("a\0b", 3);
    // The 7 characters are "/ui/.." and a NUL. Cut short, the path would lead through the existing
    // "ui" back to the resource folder, which has content to list.
    const std::string up = root + std::string("/ui/..\0", 7);
    struct Case {
        const char* what;
        std::function<bool()> failed;
    };
    const std::vector<Case> cases = {
        {"ReadFileBytesByPath", [&] { return !FileUtils::ReadFileBytesByPath(cut); }},
        {"GetFileSizeByPath", [&] { return FileUtils::GetFileSizeByPath(cut) == 0; }},
        {"GetFiles",
         [&] {
             return FileUtils::GetFiles(up, "*", FileUtils::SearchOption::AllDirectories).empty();
         }},
        {"GetResFullFilePaths", [&] { return !FileUtils::GetResFullFilePaths(up); }},
        {"GetResTopFilePaths", [&] { return !FileUtils::GetResTopFilePaths(up); }},
        {"GetResTopDirPaths", [&] { return !FileUtils::GetResTopDirPaths(up); }},
        {"ReadFileWithBuffer", [&] { return StreamUtils::ReadFileWithBuffer(cut) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        EXPECT_TRUE(c.failed());
        EXPECT_EQ(errors.size(), 1u);
    }
    EXPECT_EQ(FileUtils::GetFileSizeByPath(data / "a"), 1) << "the path without the NUL is fine";
}

TEST_F(FileUtilsTest, FolderCopiesAreRecursive) {
    // Answers false without logging, like a missing file. The error count of 1 at the end of this
    // test relies on that.
    EXPECT_FALSE(FileUtils::CopyFileDirectory("nodir", "x"));
    data.Put("tree/a.txt", "A");
    data.Put("tree/s/b.txt", "B");
    // The target folder already exists with its own a.txt. The copy merges into it: the file of
    // the same name is replaced and "s" is added.
    data.Put("dst/a.txt", "old");
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "dst"));
    EXPECT_EQ(ReadText(DataFile("dst/a.txt")), "A");
    EXPECT_EQ(ReadText(DataFile("dst/s/b.txt")), "B");
    EXPECT_TRUE(FileUtils::CopyFile2ResDirectory("tree", "t"));
    EXPECT_EQ(ReadText(ResFile("t/s/b.txt")), "B");

    data.Put("blocked", "file");
    EXPECT_FALSE(FileUtils::CopyFileDirectory("tree", "blocked"));
    EXPECT_EQ(errors.size(), 1u);
}

// Copying a folder into its own subtree would nest the copy in itself until the path
// grows too long; a sibling whose name only starts like the source is fine.
TEST_F(FileUtilsTest, FolderCopyIntoItsOwnSubtreeIsRefused) {
    data.Put("tree/a.txt", "A");
    // The three spellings all mean tree/copy. The last one passes through "tree/s", which does not
    // exist, so the path has to be worked out from its text before it is compared with the source.
    for (const char* target : {"tree/copy", "tree/./copy/", "tree/s/../copy"}) {
        SCOPED_TRACE(target);
        errors.clear();
        EXPECT_FALSE(FileUtils::CopyFileDirectory("tree", target));
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_FALSE(fs::exists(DataFile("tree/copy"))) << "nothing was copied";
    }
    // "treecopy" starts with the letters "tree" but is a sibling. The comparison must go by whole
    // path parts, since a plain prefix test would refuse this copy.
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "treecopy"));
    EXPECT_EQ(ReadText(DataFile("treecopy/a.txt")), "A");
    // The trailing slash makes the target a different string for the same folder. Copying onto
    // itself answers true, and the content must come through unchanged.
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "tree/")) << "onto itself is harmless";
    EXPECT_EQ(ReadText(DataFile("tree/a.txt")), "A");
}

TEST_F(FileUtilsTest, ResourceListings) {
    // Before anything is written the folder does not exist, which gives no value and not an empty
    // list. An empty argument stands for the resource folder.
    EXPECT_FALSE(FileUtils::GetResFullFilePaths("").has_value()) << "no resource folder yet";
    PutRes("a.bytes", "");
    PutRes("ui/b.bytes", "");
    const std::string root = FileUtils::GetResRootPath();
    EXPECT_EQ(*FileUtils::GetResFullFilePaths(""),
              (std::vector<std::string>{root + "/a.bytes", root + "/ui/b.bytes"}));
    EXPECT_EQ(*FileUtils::GetResTopFilePaths(""), (std::vector<std::string>{root + "/a.bytes"}));
    // The argument ends in a slash, but the results must not contain a double one: the expected
    // entry is the root, one slash and "ui".
    EXPECT_EQ(*FileUtils::GetResTopDirPaths(root + "/"), (std::vector<std::string>{root + "/ui"}));
    EXPECT_EQ(*FileUtils::GetResTopFilePaths(root + "/ui"),
              (std::vector<std::string>{root + "/ui/b.bytes"}));
    EXPECT_EQ(FileUtils::GetFiles(root, "*.*", FileUtils::SearchOption::AllDirectories).size(), 2u);
    // "?" stands for one character, so "?.bytes" fits both a.bytes and b.bytes. Only the first
    // counts here, because b.bytes lies in "ui" and the search stays in the top folder.
    EXPECT_EQ(
        FileUtils::GetFiles(root, "?.bytes", FileUtils::SearchOption::TopDirectoryOnly).size(), 1u);
    EXPECT_TRUE(
        FileUtils::GetFiles(root + "/none", "*", FileUtils::SearchOption::AllDirectories).empty());
}

// A writer's temporary file is not a file of the folder, whether its writer still runs (this
// process) or was killed (an older name form included).
TEST_F(FileUtilsTest, ListingsAndFolderCopiesLeaveTemporaryFilesOut) {
    const std::string root = FileUtils::GetResRootPath();
    // The name comes from the writer's own naming function, so the test follows that scheme if it
    // changes. Only the second, older name is spelled out.
    const std::string running =
        fs::path(engine::AtomicFile::TemporaryPathFor(root + "/a.bytes")).filename().string();
    // Both names are planted in the resource folder, in its subfolder and in a data folder, so
    // that recursive listings, top-level listings and the folder copy all meet them.
    for (const std::string& name : {running, std::string(".b.bytes.tmp4242_0")}) {
        PutRes(name, "partial");
        PutRes("ui/" + name, "partial");
        data.Put("l/" + name, "partial");
    }
    PutRes("a.bytes", "A");
    PutRes("ui/b.bytes", "B");
    data.Put("l/plain.txt", "P");

    EXPECT_EQ(FileUtils::ListFiles("l"), "[\"plain.txt\"]");
    EXPECT_EQ(*FileUtils::GetResFullFilePaths(""),
              (std::vector<std::string>{root + "/a.bytes", root + "/ui/b.bytes"}));
    EXPECT_EQ(*FileUtils::GetResTopFilePaths(""), (std::vector<std::string>{root + "/a.bytes"}));
    EXPECT_EQ(FileUtils::GetFiles(root, "*", FileUtils::SearchOption::AllDirectories),
              (std::vector<std::string>{root + "/a.bytes", root + "/ui/b.bytes"}));
    // The pattern asks for names that begin with a dot, which the planted ".b.bytes.tmp4242_0"
    // does. The empty result shows that temporary files are left out even when the pattern fits
    // them.
    EXPECT_EQ(FileUtils::GetFiles(data / "l", ".*", FileUtils::SearchOption::TopDirectoryOnly),
              std::vector<std::string>{});
    ASSERT_TRUE(FileUtils::CopyFileDirectory("l", "copy"));
    EXPECT_EQ(Entries(DataFile("copy")), (std::vector<std::string>{"plain.txt"}));
}

TEST_F(FileUtilsTest, PackagedVersionFileByPointerWidth) {
    pkg.Put("version.json", "{\"v\":64}");
    pkg.Put("version_32.json", "{\"v\":32}");
    // A pointer size of 8 selects version.json and 4 selects version_32.json. The two contents
    // differ, so each read shows which file was used.
    engine::Application::SetPointerSize(8);
    EXPECT_EQ(FileUtils::ReadVersionStringInApp(), "{\"v\":64}");
    FileUtils::CopyAppVersionToRes();
    EXPECT_EQ(ReadText(ResFile("version.json")), "{\"v\":64}");
    engine::Application::SetPointerSize(4);
    EXPECT_EQ(FileUtils::ReadVersionStringInApp(), "{\"v\":32}");
    // Back to 8 before version.json is removed, so that the missing file is the one looked up.
    // version_32.json is still there, and the empty answer shows that it is not used as a
    // fallback.
    engine::Application::SetPointerSize(8);

    fs::remove(pkg / "version.json");
    EXPECT_EQ(FileUtils::ReadVersionStringInApp(), "");
    FileUtils::CopyAppVersionToRes();
    EXPECT_EQ(ReadText(ResFile("version.json")), "{\"v\":64}") << "nothing written when missing";
}

}  // namespace
}  // namespace qov
