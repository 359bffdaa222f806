#include "engine/app/Prefs.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "tests/support/TempDir.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::SetConsoleEcho(false);
        listener_ =
            Logger::AddLogListener([this](const std::string& c, const std::string&, LogType t) {
                if (t == LogType::Error) {
                    errors.push_back(c);
                }
            });
        Application::SetPersistentDataPath(dir.path());
        ASSERT_TRUE(Prefs::Load());
    }
    void TearDown() override {
        Logger::RemoveLogListener(listener_);
        Logger::SetConsoleEcho(true);
    }
    std::string FileText() {
        std::ifstream in(dir.At(Prefs::kFileName));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    qov::test::TempDir dir{"qov-prefs"};
    std::vector<std::string> errors;

private:
    int listener_ = -1;
};

TEST_F(PrefsTest, ValuesRoundTripThroughSaveAndLoadKeepingTypes) {
    const std::string text = "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80 \"q\" \\ \n\t";
    Prefs::SetString("s", text);
    Prefs::SetString("empty", "");
    Prefs::SetInt("i", -2147483647 - 1);
    Prefs::SetFloat("f", 0.1f);
    Prefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    Prefs::SetFloat("inf", -std::numeric_limits<float>::infinity());
    Prefs::SetString("__version__", "1.2.3");
    ASSERT_TRUE(Prefs::Save());

    Prefs::DeleteAll();
    EXPECT_FALSE(Prefs::HasKey("s"));
    ASSERT_TRUE(Prefs::Load());
    EXPECT_EQ(Prefs::GetString("s"), text);
    EXPECT_TRUE(Prefs::HasKey("empty"));
    EXPECT_EQ(Prefs::GetInt("i"), -2147483647 - 1);
    EXPECT_EQ(Prefs::GetFloat("f"), 0.1f);  // exact, not approximately
    EXPECT_TRUE(std::isnan(Prefs::GetFloat("nan")));
    EXPECT_EQ(Prefs::GetFloat("inf"), -std::numeric_limits<float>::infinity());
    // A value read as another type gives the fallback.
    EXPECT_EQ(Prefs::GetInt("s", 5), 5);
    EXPECT_EQ(Prefs::GetString("i", "x"), "x");
    EXPECT_EQ(Prefs::GetFloat("i", 2.5f), 2.5f);
    EXPECT_EQ(Prefs::GetInt("missing", 9), 9);
}

TEST_F(PrefsTest, FileChangesOnlyOnSaveAndCountsSaves) {
    const int before = Prefs::SaveCount();
    Prefs::SetInt("a", 1);
    EXPECT_FALSE(fs::exists(dir.At(Prefs::kFileName)));
    ASSERT_TRUE(Prefs::Save());
    const std::string saved = FileText();
    Prefs::SetInt("a", 2);
    Prefs::DeleteKey("a");
    EXPECT_EQ(FileText(), saved);
    ASSERT_TRUE(Prefs::Save());
    EXPECT_EQ(Prefs::SaveCount(), before + 2);
    // No temporary files are left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(PrefsTest, FailedSaveKeepsOldFileAndIsNotCounted) {
    if (::geteuid() == 0) {
        // Root ignores folder permissions; make the target a folder instead.
        Prefs::SetInt("a", 1);
        fs::create_directory(dir.At(Prefs::kFileName));
        const int before = Prefs::SaveCount();
        EXPECT_FALSE(Prefs::Save());
        EXPECT_EQ(Prefs::SaveCount(), before);
        EXPECT_TRUE(fs::is_directory(dir.At(Prefs::kFileName)));
    } else {
        Prefs::SetInt("a", 1);
        ASSERT_TRUE(Prefs::Save());
        const std::string saved = FileText();
        ::chmod(dir.path().c_str(), 0500);
        Prefs::SetInt("a", 2);
        const int before = Prefs::SaveCount();
        EXPECT_FALSE(Prefs::Save());
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(Prefs::SaveCount(), before);
        EXPECT_EQ(FileText(), saved);
    }
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(PrefsTest, UnreadableFileLoadsEmptyWithOneLogLine) {
    for (const char* bad : {"{not json", "[1,2]", "{\"values\": 3}"}) {
        errors.clear();
        dir.Write(Prefs::kFileName, bad);
        Prefs::SetInt("stale", 1);
        EXPECT_FALSE(Prefs::Load()) << bad;
        EXPECT_FALSE(Prefs::HasKey("stale")) << bad;
        EXPECT_EQ(errors.size(), 1u) << bad;
    }
    // Entries of unknown shape are skipped, the rest loads.
    dir.Write(
        Prefs::kFileName,
        R"({"version":1,"values":{"ok":{"int":3},"odd":{"bool":true},"big":{"int":99999999999}}})");
    EXPECT_TRUE(Prefs::Load());
    EXPECT_EQ(Prefs::GetInt("ok"), 3);
    EXPECT_FALSE(Prefs::HasKey("odd"));
    EXPECT_FALSE(Prefs::HasKey("big"));
}

TEST_F(PrefsTest, InvalidUtf8IsStoredAsReplacementInsteadOfFailing) {
    Prefs::SetString("bad", std::string("a\xFF"
                                        "b"));
    ASSERT_TRUE(Prefs::Save());
    ASSERT_TRUE(Prefs::Load());
    EXPECT_EQ(Prefs::GetString("bad"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(PrefsTest, ForeignFileValuesLoadSafely) {
    struct Case {
        const char* name;
        std::string file;
        std::string key;
        bool present;
    };
    const std::string head = "{\"version\": 1, \"values\": {\"keep\": {\"int\": 5}, ";
    const std::vector<Case> cases = {
        {"invalid UTF-8 in a string", head + "\"s\": {\"string\": \"ok\xFF\"}}}", "s", true},
        {"unsigned beyond int64", head + "\"i\": {\"int\": 18446744073709551615}}}", "i", false},
        {"unsigned beyond int32", head + "\"i\": {\"int\": 4294967295}}}", "i", false},
        {"float beyond float range", head + "\"f\": {\"float\": 1e300}}}", "f", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(dir.At(Prefs::kFileName), std::ios::binary | std::ios::trunc);
            out << c.file;
        }
        EXPECT_TRUE(Prefs::Load());
        EXPECT_EQ(Prefs::GetInt("keep"), 5);
        EXPECT_EQ(Prefs::HasKey(c.key), c.present);
    }
    EXPECT_EQ(Prefs::GetFloat("f"), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(errors.empty());
}

TEST_F(PrefsTest, InvalidUtf8FromAnotherWriterReadsAsReplacement) {
    {
        std::ofstream out(dir.At(Prefs::kFileName), std::ios::binary | std::ios::trunc);
        out << "{\"version\": 1, \"values\": {\"s\": {\"string\": \"ok\xFF\"}}}";
    }
    ASSERT_TRUE(Prefs::Load());
    EXPECT_EQ(Prefs::GetString("s"), "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace engine::test
