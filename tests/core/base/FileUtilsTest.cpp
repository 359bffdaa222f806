#include "core/base/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/base/QOVConf.h"
#include "tests/core/base/FilesFixture.h"

namespace qov {
namespace {

namespace fs = std::filesystem;
using test::ReadText;

class FileUtilsTest : public test::FilesFixture {
protected:
    std::string DataFile(const std::string& rel) const { return data / rel; }

    // Folder entries other than the named ones (a left-over temporary file, for example).
    static std::vector<std::string> Entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Runs `body` with the working directory moved to `dir`.
void InDirectory(const std::string& dir, const std::function<void()>& body) {
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    body();
    fs::current_path(before);
}

TEST_F(FileUtilsTest, DownloadedCopyWinsOverThePackagedOne) {
    PutPackaged("ui/a.txt", "packaged");
    EXPECT_EQ(FileUtils::ReadResString("ui/a.txt"), "packaged");
    PutRes("ui/a.txt", "downloaded");
    EXPECT_EQ(FileUtils::ReadResString("ui/a.txt"), "downloaded");
    const auto bytes = FileUtils::ReadResBytes("ui/a.txt");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "downloaded");
    EXPECT_TRUE(FileUtils::IsResInLocal("ui/a.txt", false));
    EXPECT_EQ(FileUtils::ReadResString("ui/none.txt"), "");
    EXPECT_FALSE(FileUtils::ReadResBytes("ui/none.txt").has_value());
    EXPECT_TRUE(errors.empty());
}

TEST_F(FileUtilsTest, PackageLookupsByNamespace) {
    PutPackaged("b.bytes", "x");
    pkg.Put("src/main.lua", "y");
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
    EXPECT_TRUE(FileUtils::DeleteFile("d/f.txt"));
    EXPECT_TRUE(FileUtils::DeleteFileDirectory("d"));
    EXPECT_FALSE(fs::exists(DataFile("d")));
}

// Makes every single-file removal fail with `error` for the scope.
class FailingRemoval {
public:
    explicit FailingRemoval(std::errc error) {
        FileUtils::RemoveFileHook = [error](const std::string&) {
            return std::make_error_code(error);
        };
    }
    ~FailingRemoval() { FileUtils::RemoveFileHook = nullptr; }
};

TEST_F(FileUtilsTest, FailedDeletionAnswersFalseWithOneLine) {
    data.Put("ro/f.txt", "keep");
    PutRes("r.bytes", "keep");
    {
        FailingRemoval failing(std::errc::permission_denied);
        EXPECT_FALSE(FileUtils::DeleteFile("ro/f.txt"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(DataFile("ro/f.txt")), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("FileUtils::DeleteFile("), std::string::npos) << errors[0];
        EXPECT_FALSE(FileUtils::DeleteRes("r.bytes"));
        EXPECT_EQ(errors.size(), 2u);
    }
    EXPECT_EQ(ReadText(DataFile("ro/f.txt")), "keep");
    EXPECT_EQ(ReadText(ResFile("r.bytes")), "keep");
    EXPECT_TRUE(FileUtils::DeleteFile("ro/f.txt")) << "the seam is gone with its scope";
}

// The line's place is the operation that failed, wherever inside the file layer the failure
// was met, and never the shared logging helper.
TEST_F(FileUtilsTest, ErrorLinesNameTheFailingOperation) {
    data.Put("src.txt", "content");
    data.Put("blocker", "a file where a folder is needed");
    data.Put("tree/a.txt", "A");
    struct Case {
        const char* operation;
        std::function<void()> fail;
    };
    const std::vector<Case> cases = {
        {"FileUtils::DeleteFile(", [] { FileUtils::DeleteFile("../x"); }},
        {"FileUtils::CopyFile(", [] { FileUtils::CopyFile("src.txt", "blocker/x"); }},
        {"FileUtils::WriteFile(", [] { FileUtils::WriteFile("blocker/x", "text"); }},
        {"FileUtils::CopyFileDirectory(", [] { FileUtils::CopyFileDirectory("tree", "blocker"); }},
        {"FileUtils::GetResTopFilePaths(", [] { FileUtils::GetResTopFilePaths("/"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        errors.clear();
        c.fail();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("FileUtils.cpp:"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.operation), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find("LogError"), std::string::npos) << errors[0];
    }
}

TEST_F(FileUtilsTest, CopiesAnswerFalseOnFailure) {
    EXPECT_FALSE(FileUtils::CopyFile("missing", "x"));
    EXPECT_TRUE(errors.empty());

    data.Put("src.txt", "content");
    data.Put("blocker", "a file where a folder is needed");
    EXPECT_FALSE(FileUtils::CopyFile("src.txt", "blocker/dst.txt"));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.back().find("src.txt"), std::string::npos);

    fs::create_directories(DataFile("adir/inner"));
    EXPECT_FALSE(FileUtils::CopyFile("src.txt", "adir")) << "a folder is not replaced";
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(fs::is_directory(DataFile("adir/inner")));
}

TEST_F(FileUtilsTest, CopiesReplaceAcrossRoots) {
    PutRes("r.bytes", "res");
    data.Put("out/old.txt", "old");
    EXPECT_TRUE(FileUtils::CopyRes2File("r.bytes", "out/old.txt"));
    EXPECT_EQ(ReadText(DataFile("out/old.txt")), "res");
    EXPECT_TRUE(FileUtils::CopyFile2Res("out/old.txt", "deep/er/r2.bytes"));
    EXPECT_EQ(ReadText(ResFile("deep/er/r2.bytes")), "res");
    EXPECT_TRUE(FileUtils::CopyRes("r.bytes", "r3.bytes"));
    EXPECT_EQ(Entries(DataFile("out")), (std::vector<std::string>{"old.txt"}))
        << "no temporary file is left";
}

TEST_F(FileUtilsTest, MoveReplacesTheTargetAndKeepsItWhenTheMoveFails) {
    PutRes("m.bytes", "new");
    data.Put("t/m.bytes", "old");
    EXPECT_TRUE(FileUtils::MoveRes2File("m.bytes", "t/m.bytes"));
    EXPECT_EQ(ReadText(DataFile("t/m.bytes")), "new");
    EXPECT_FALSE(fs::exists(ResFile("m.bytes")));

    // A move that cannot land leaves both sides as they were.
    PutRes("m2.bytes", "newer");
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
        EXPECT_TRUE(FileUtils::MoveRootFile2Root("sub/a.txt", "b.txt"));
        EXPECT_TRUE(FileUtils::CopyRootFile2Root("b.txt", "c/d.txt"));
        EXPECT_EQ(FileUtils::ReadFileStringInRoot("c/d.txt"), "A");
        EXPECT_TRUE(FileUtils::WriteFile2Root("e.txt", "E"));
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
    EXPECT_TRUE(FileUtils::WriteRes("v/version.json", "{}"));
    EXPECT_EQ(ReadText(ResFile("v/version.json")), "{}");
    const std::vector<uint8_t> bytes = {0, 1, 2};
    EXPECT_TRUE(FileUtils::WriteFile("b/bin", bytes));
    EXPECT_EQ(*FileUtils::ReadFileBytesInData("b/bin"), bytes);
    EXPECT_EQ(Entries(ResFile("v")), (std::vector<std::string>{"version.json"}));
}

// Stops writes past a small size for the scope, the way a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(FileUtilsTest, FailedTextWriteLeavesTheOldFileWhole) {
    PutRes("version.json", "{\"old\":true}");
    const std::string big(64 * 1024, 'x');
    bool written = true;
    {
        FileSizeLimit limit(4096);
        written = FileUtils::WriteRes("version.json", big);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.back().find("version.json"), std::string::npos);
    EXPECT_EQ(ReadText(ResFile("version.json")), "{\"old\":true}");
    EXPECT_EQ(Entries(QOVDef::DataResPathNoFileProtocol()),
              (std::vector<std::string>{"version.json"}))
        << "the temporary file is gone";
}

TEST_F(FileUtilsTest, ListFilesEscapesNames) {
    EXPECT_EQ(FileUtils::ListFiles("none"), "[]");
    data.Put("l/plain.txt", "");
    data.Put("l/q\"uote.txt", "");
    data.Put("l/back\\slash", "");
    data.Put("l/sub/inner.txt", "");
    const std::string listed = FileUtils::ListFiles("l");
    const auto parsed = nlohmann::json::parse(listed);
    EXPECT_EQ(parsed, (nlohmann::json{"back\\slash", "plain.txt", "q\"uote.txt"})) << listed;
}

TEST_F(FileUtilsTest, NamesThatLeaveTheirRootAreRefused) {
    test::TempDir outside;
    outside.Put("victim.txt", "safe");
    const std::string abs = outside / "victim.txt";
    const std::string up = "../../../../../../../../.." + abs;
    const std::vector<uint8_t> bytes = {'x'};

    struct Case {
        const char* what;
        std::function<bool()> op;  // true when the operation answered failure
    };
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

TEST_F(FileUtilsTest, FolderCopiesAreRecursive) {
    EXPECT_FALSE(FileUtils::CopyFileDirectory("nodir", "x"));
    data.Put("tree/a.txt", "A");
    data.Put("tree/s/b.txt", "B");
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
    for (const char* target : {"tree/copy", "tree/./copy/", "tree/s/../copy"}) {
        SCOPED_TRACE(target);
        errors.clear();
        EXPECT_FALSE(FileUtils::CopyFileDirectory("tree", target));
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_FALSE(fs::exists(DataFile("tree/copy"))) << "nothing was copied";
    }
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "treecopy"));
    EXPECT_EQ(ReadText(DataFile("treecopy/a.txt")), "A");
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "tree/")) << "onto itself is harmless";
    EXPECT_EQ(ReadText(DataFile("tree/a.txt")), "A");
}

TEST_F(FileUtilsTest, ResourceListings) {
    EXPECT_FALSE(FileUtils::GetResFullFilePaths("").has_value()) << "no resource folder yet";
    PutRes("a.bytes", "");
    PutRes("ui/b.bytes", "");
    const std::string root = FileUtils::GetResRootPath();
    EXPECT_EQ(*FileUtils::GetResFullFilePaths(""),
              (std::vector<std::string>{root + "/a.bytes", root + "/ui/b.bytes"}));
    EXPECT_EQ(*FileUtils::GetResTopFilePaths(""), (std::vector<std::string>{root + "/a.bytes"}));
    EXPECT_EQ(*FileUtils::GetResTopDirPaths(root + "/"), (std::vector<std::string>{root + "/ui"}));
    EXPECT_EQ(*FileUtils::GetResTopFilePaths(root + "/ui"),
              (std::vector<std::string>{root + "/ui/b.bytes"}));
    EXPECT_EQ(FileUtils::GetFiles(root, "*.*", FileUtils::SearchOption::AllDirectories).size(), 2u);
    EXPECT_EQ(
        FileUtils::GetFiles(root, "?.bytes", FileUtils::SearchOption::TopDirectoryOnly).size(), 1u);
    EXPECT_TRUE(
        FileUtils::GetFiles(root + "/none", "*", FileUtils::SearchOption::AllDirectories).empty());
}

TEST_F(FileUtilsTest, PackagedVersionFileByPointerWidth) {
    pkg.Put("version.json", "{\"v\":64}");
    pkg.Put("version_32.json", "{\"v\":32}");
    engine::Application::SetPointerSize(8);
    EXPECT_EQ(FileUtils::ReadVersionStringInApp(), "{\"v\":64}");
    FileUtils::CopyAppVersionToRes();
    EXPECT_EQ(ReadText(ResFile("version.json")), "{\"v\":64}");
    engine::Application::SetPointerSize(4);
    EXPECT_EQ(FileUtils::ReadVersionStringInApp(), "{\"v\":32}");
    engine::Application::SetPointerSize(8);

    fs::remove(pkg / "version.json");
    EXPECT_EQ(FileUtils::ReadVersionStringInApp(), "");
    FileUtils::CopyAppVersionToRes();
    EXPECT_EQ(ReadText(ResFile("version.json")), "{\"v\":64}") << "nothing written when missing";
}

}  // namespace
}  // namespace qov
