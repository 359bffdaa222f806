/*
 * Checks picture upload, picture download and the file-choosing dialog against temporary folders.
 * UploadImage answers later, as JSON text through the SDK callback, so a test calls it, steps the
 * engine a few frames and then reads answers_. SetUp fixes the clock that upload names are made
 * from and the shared folder that downloads go to. Two parameterized suites run tables of bad
 * input: a refused upload gives no answer at all, a refused download answers with status 0, and
 * each logs exactly one line.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/QOVDef.h"
#include "engine/app/Application.h"
#include "engine/native/FileDialog.h"
#include "engine/object/SceneObject.h"
#include "platform/QOVSDK.h"
#include "platform/UploadImage.h"
#include "platform/WindowDll.h"
#include "tests/support/LuaHostFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPictures.h"

namespace qov::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class UploadImageTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        // A quote in the data folder's name must survive in the answer's JSON.
        engine::Application::SetPersistentDataPath(data_.At("da\"ta"));
        QOVDef::Reset();
        engine::FileDialog::SetSharedPicturesFolder(shared_.path());
        // A fixed clock makes the copy's name predictable, upload_1700000000.png. The hook is
        // static, so TearDown has to clear it, or later tests would keep the frozen time.
        UploadImage::UnixSeconds = [] { return int64_t{1700000000}; };
        sdk_ = engine::SceneObject::Create("QOVSDK")->AddComponent<QOVSDK>();
        sdk_->AddSdkCallBack(
            QOVSDK::SdkCallback([this](const std::string& json) { answers_.push_back(json); }));
        png_ = PngBytes(3, 2);
    }
    void TearDown() override {
        UploadImage::UnixSeconds = nullptr;
        QOVDef::Reset();
        LuaHostFixture::TearDown();
    }

    std::vector<std::string> PictureFiles() {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code overload a missing folder gives an empty list instead of an
        // exception. The names are sorted afterwards because directory order is unspecified.
        for (const auto& e : fs::directory_iterator(QOVDef::PicturePath(), ec)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir shared_{"qov-shared"};
    TempDir source_{"qov-source"};
    QOVSDK* sdk_ = nullptr;
    std::vector<std::string> answers_;
    std::string png_;
};

TEST_F(UploadImageTest, UploadCopiesThePictureAndAnnouncesItTwoFramesLater) {
    // Backslashes are folder separators, NUL characters are dropped.
    std::string chosen = source_.Write("in/pic.png", png_);
    // Replaces the last slash by two characters, a backslash and a NUL; without the explicit
    // length 2 the NUL would be lost.
    chosen.replace(chosen.rfind('/'), 1, std::string("\\\0", 2));
    ASSERT_TRUE(UploadImage::Upload(chosen));
    Step();
    EXPECT_TRUE(answers_.empty());
    Step();
    ASSERT_EQ(answers_.size(), 1u);
    nlohmann::json answer = nlohmann::json::parse(answers_[0]);
    std::string target = QOVDef::PicturePath() + "upload_1700000000.png";
    EXPECT_EQ(answer["opCode"], 100002);
    EXPECT_EQ(answer["height"], 2);
    EXPECT_EQ(answer["width"], 3);
    EXPECT_EQ(answer["path"], target);
    // Compared as raw text as well, because parsing hides the order of the fields and the spaces
    // after the commas. The prefix up to the comma after the width is 40 characters.
    EXPECT_EQ(answers_[0].substr(0, 40), R"({"opCode":100002, "height":2, "width":3,)");
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png_);
    EXPECT_THAT(PictureFiles(), ElementsAre("upload_1700000000.png"));
}

TEST_F(UploadImageTest, TwoUploadsInOneSecondKeepBothFilesAndTheLastAnswer) {
    std::string chosen = source_.Write("pic.png", png_);
    ASSERT_TRUE(UploadImage::Upload(chosen));
    Step();
    // This upload comes one frame before the first would be announced and takes its place, so
    // there is one answer. The name for that second is taken already, so the copy gets _1.
    ASSERT_TRUE(UploadImage::Upload(chosen));
    Step(3);
    EXPECT_THAT(PictureFiles(), ElementsAre("upload_1700000000.png", "upload_1700000000_1.png"));
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(answers_[0])["path"],
              QOVDef::PicturePath() + "upload_1700000000_1.png");
}

struct BadUploadCase {
    const char* name;
    const char* content;  // null: no file
};

void PrintTo(const BadUploadCase& c, std::ostream* os) {
    *os << c.name;
}

class UploadImageRefusalTest : public UploadImageTest,
                               public ::testing::WithParamInterface<BadUploadCase> {};

TEST_P(UploadImageRefusalTest, IsNotAnnouncedAndLeavesNoCopy) {
    // Null and empty content differ: null leaves the file out, while the empty text writes a file
    // of zero bytes.
    std::string chosen = GetParam().content ? source_.Write("pic.png", GetParam().content)
                                            : source_.At("missing.png");
    ClearLogs();
    EXPECT_FALSE(UploadImage::Upload(chosen));
    // One frame more than an announcement needs, so an answer queued by mistake would be seen.
    Step(3);
    EXPECT_TRUE(answers_.empty());
    EXPECT_TRUE(PictureFiles().empty());
    EXPECT_EQ(Logs().size(), 1u) << ::testing::PrintToString(Logs());
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadImageRefusalTest,
                         ::testing::Values(BadUploadCase{"NoPicture", "not a picture"},
                                           BadUploadCase{"Missing", nullptr},
                                           BadUploadCase{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadImageTest, DownloadWritesTheSharedPicture) {
    // Moves the data folder from the quoted name to the plain one, where the relative path
    // shots/pic.png is then looked up.
    engine::Application::SetPersistentDataPath(data_.path());
    data_.Write("shots/pic.png", png_);
    ASSERT_TRUE(UploadImage::Download("shots/pic.png", "mine"));
    Step(2);
    EXPECT_THAT(answers_, ElementsAre(R"({"opCode":103, "status":1})"));
    EXPECT_EQ(shared_.Read("mine.png"), png_);
    std::vector<std::string> left;
    // Lists the whole folder, so a temporary file left beside the result would fail the test too.
    for (const auto& e : fs::directory_iterator(shared_.path())) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_THAT(left, ElementsAre("mine.png"));
}

struct BadDownloadCase {
    const char* name;
    // A std::string and not a char pointer, because there are cases with a NUL inside, which would
    // end a C string early.
    std::string path;
    std::string picture;
};

void PrintTo(const BadDownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadRefusalTest : public UploadImageTest,
                            public ::testing::WithParamInterface<BadDownloadCase> {};

TEST_P(DownloadRefusalTest, AnswersFailureWithOneLineAndWritesNothing) {
    engine::Application::SetPersistentDataPath(data_.path());
    // Both pictures exist, so a case such as NameUp is refused for its name and not for a missing
    // source.
    data_.Write("pic.png", png_);
    data_.Write("sub/pic.png", png_);
    ClearLogs();
    EXPECT_FALSE(UploadImage::Download(GetParam().path, GetParam().picture));
    Step(2);
    EXPECT_THAT(answers_, ElementsAre(R"({"opCode":103, "status":0})"));
    EXPECT_EQ(Logs().size(), 1u) << ::testing::PrintToString(Logs());
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(shared_.path(), ec));
    // The place where the name ../x would end up if it were joined to the shared folder.
    EXPECT_FALSE(fs::exists(shared_.At("../x.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRefusalTest,
    ::testing::Values(BadDownloadCase{"AbsolutePath", "/etc/hostname", "x"},
                      BadDownloadCase{"PathUp", "../pic.png", "x"},
                      BadDownloadCase{"PathUpInside", "sub/../../pic.png", "x"},
                      BadDownloadCase{"PathBackslashUp", "..\\pic.png", "x"},
                      BadDownloadCase{"PathNul", std::string("pic.png\0x", 9), "x"},
                      BadDownloadCase{"NameUp", "pic.png", "../x"},
                      BadDownloadCase{"NameDotDot", "pic.png", ".."},
                      BadDownloadCase{"NameSlash", "pic.png", "a/b"},
                      BadDownloadCase{"NameBackslash", "pic.png", "a\\b"},
                      BadDownloadCase{"NameNul", "pic.png", std::string("a\0b", 3)},
                      BadDownloadCase{"NameEmpty", "pic.png", ""},
                      BadDownloadCase{"NameAbsolute", "pic.png", "/tmp/x"},
                      BadDownloadCase{"MissingSource", "nothing.png", "x"},
                      BadDownloadCase{"SourceIsAFolder", "sub", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadImageTest, DownloadWithoutASharedFolderAnswersFailure) {
    engine::FileDialog::SetSharedPicturesFolder("");
    EXPECT_FALSE(UploadImage::Download("pic.png", "x"));
    Step(2);
    EXPECT_THAT(answers_, ElementsAre(R"({"opCode":103, "status":0})"));
}

TEST_F(UploadImageTest, TheDialogChoosesFromItsFolderByTheFilter) {
    // The choice goes by name, not by order of writing: a.txt fails the first filter, and b.jpg is
    // taken before c.PNG, which was written earlier.
    source_.Write("a.txt", "");
    source_.Write("c.PNG", "");
    source_.Write("b.jpg", "");
    source_.Write("sub.png/inner.png", "");
    engine::FileDialog::SetAnswerFolder(source_.path());
    OpenFileName ofn;
    // A filter is a label and its patterns, each ended by a NUL, with a semicolon between
    // patterns. The length is given because a plain literal would stop at the first NUL: 6 + 1 +
    // 11 + 1 + 1 = 20.
    ofn.filter = std::string("Images\0*.png;*.jpg\0\0", 20);
    ofn.maxFile = 260;
    ASSERT_TRUE(WindowDll::GetOpenFileName(ofn));
    EXPECT_EQ(ofn.file, source_.At("b.jpg"));
    EXPECT_EQ(ofn.fileTitle, "b.jpg");
    // Both values are indexes into the full path: the start of the name, and the first character
    // after the dot.
    EXPECT_EQ(ofn.file.substr(static_cast<size_t>(ofn.fileOffset)), "b.jpg");
    EXPECT_EQ(ofn.file.substr(static_cast<size_t>(ofn.fileExtension)), "jpg");
    ofn.filter = std::string("All\0*.*\0", 8);
    ASSERT_TRUE(WindowDll::GetOpenFileName(ofn));
    EXPECT_EQ(ofn.fileTitle, "a.txt");
    // The pattern is lower case and the file is c.PNG, so matching has to ignore case.
    ofn.filter = std::string("Pictures\0*.png\0", 15);
    ASSERT_TRUE(WindowDll::GetOpenFileName(ofn));
    EXPECT_EQ(ofn.fileTitle, "c.PNG");
    // A path longer than the caller's buffer fails, as the system's dialog does.
    ofn.maxFile = 4;
    EXPECT_FALSE(WindowDll::GetOpenFileName(ofn));
    ofn.maxFile = 0;
    ofn.filter = std::string("Sounds\0*.ogg\0", 13);
    EXPECT_FALSE(WindowDll::GetOpenFileName(ofn));
    engine::FileDialog::SetAnswerFolder("");
    EXPECT_FALSE(WindowDll::GetOpenFileName(ofn));
}

}  // namespace
}  // namespace qov::test
