/*
 * Checks the folder and URL roots that QOVDef derives from the engine's platform and paths, along
 * with its language and hex tables. The fixture sets four engine::Application values, resets
 * QOVDef, runs InitResSetting and then lets a test read the getters. That order matters, because a
 * root can be formed once and then cached. Expected roots are mostly written out in full, so a
 * changed slash or protocol shows up at once. The language and hex tests need none of this setup.
 */
#include "core/base/QOVDef.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/core/base/FilesFixture.h"

namespace qov {
namespace {

using engine::Platform;

class QOVDefTest : public test::FilesFixture {
protected:
    // The setters run first because InitResSetting works from their values. Reset then drops what
    // an earlier call cached, which is what lets a test call this again for another platform.
    void Use(Platform platform, const std::string& persistent, const std::string& app,
             const std::string& streaming) {
        engine::Application::SetPlatform(platform);
        engine::Application::SetPersistentDataPath(persistent);
        engine::Application::SetDataPath(app);
        engine::Application::SetPackagePath(streaming);
        QOVDef::Reset();
        QOVDef::InitResSetting();
    }
};

TEST_F(QOVDefTest, AndroidRoots) {
    // The last argument is a marker that appears in none of the expected strings. On Android the
    // package roots come from the apk path plus "!/assets/", not from the package path.
    Use(Platform::Android, "/data/x/files", "/data/app/y/base.apk", "jar:ignored");
    EXPECT_EQ(QOVDef::GetBuildPlatformName(), "Android");
    EXPECT_EQ(QOVDef::GetFileProtocol(), "file://");
    EXPECT_EQ(QOVDef::RelativeResPath(), "Bundles/Android/");
    EXPECT_EQ(QOVDef::DataResPathNoFileProtocol(), "/data/x/files/Bundles/Android/");
    EXPECT_EQ(QOVDef::DataResPath(), "file:///data/x/files/Bundles/Android/");
    EXPECT_EQ(QOVDef::AppRawPath(), "/data/app/y/base.apk!/assets/");
    // The URL form puts "jar:" ahead of the file protocol, while the form on the next line has
    // neither.
    EXPECT_EQ(QOVDef::AppResPath(), "jar:file:///data/app/y/base.apk!/assets/Bundles/Android/");
    EXPECT_EQ(QOVDef::AppResPathNoFileProtocol(), "/data/app/y/base.apk!/assets/Bundles/Android/");
}

TEST_F(QOVDefTest, PlayerRootsByPlatform) {
    struct Case {
        Platform platform;
        const char* word;
        const char* proto;
    };
    for (const Case& c : {Case{Platform::WindowsPlayer, "Windows", "file:///"},
                          Case{Platform::MacPlayer, "OSX", "file://"},
                          Case{Platform::IOSPlayer, "iOS", "file://"}}) {
        SCOPED_TRACE(c.word);
        Use(c.platform, "C:/u/p", "C:/game/Data", "C:/game/Data/StreamingAssets");
        const std::string p = c.word;
        EXPECT_EQ(QOVDef::GetBuildPlatformName(), p);
        EXPECT_EQ(QOVDef::GetFileProtocol(), c.proto);
        EXPECT_EQ(QOVDef::DataResPath(), c.proto + std::string("C:/u/p/Bundles/") + p + "/");
        EXPECT_EQ(QOVDef::AppRawPath(), "C:/game/Data/StreamingAssets/");
        EXPECT_EQ(QOVDef::AppResPath(),
                  c.proto + std::string("C:/game/Data/StreamingAssets/Bundles/") + p + "/");
        EXPECT_EQ(QOVDef::AppResPathNoFileProtocol(),
                  "C:/game/Data/StreamingAssets/Bundles/" + p + "/");
    }
    // The example of a Windows player.
    Use(Platform::WindowsPlayer, "C:/u/p", "", "");
    EXPECT_EQ(QOVDef::DataResPath(), "file:///C:/u/p/Bundles/Windows/");
}

TEST_F(QOVDefTest, EditorRootsUseTheProductFolder) {
    // The editor root depends on the working directory, so the expected value is computed here,
    // absolute and with forward slashes. It has no slash at its end; AppRawPath adds one.
    const std::string product =
        std::filesystem::absolute("Product").lexically_normal().generic_string();
    for (Platform platform : {Platform::WindowsEditor, Platform::MacEditor}) {
        Use(platform, "/u", "/app", "/str");
        const std::string proto = QOVDef::GetFileProtocol();
        // Both editors use the Windows bundles, on macOS too, yet the protocol still follows the
        // host.
        EXPECT_EQ(QOVDef::GetBuildPlatformName(), "Windows");
        EXPECT_EQ(QOVDef::EditorRawFullPath(), product);
        EXPECT_EQ(QOVDef::AppRawPath(), product + "/");
        EXPECT_EQ(QOVDef::AppResPath(), proto + product + "/Bundles/Windows/");
        EXPECT_EQ(QOVDef::AppResPathNoFileProtocol(), product + "/Bundles/Windows/");
    }
    // The loop leaves MacEditor set, so swapping the two platforms above would break this check.
    EXPECT_EQ(QOVDef::GetFileProtocol(), "file://") << "the macOS editor";
}

TEST_F(QOVDefTest, UnlistedPlatformLeavesPackageRootsAsTheyWere) {
    Use(Platform::Android, "/d", "/a.apk", "");
    const std::string before = QOVDef::AppResPath();
    // Reset is left out on purpose here: whatever InitResSetting does not assign for LinuxPlayer
    // keeps its Android value. The build name and the relative path are worked out afresh and fall
    // back to Windows.
    engine::Application::SetPlatform(Platform::LinuxPlayer);
    QOVDef::InitResSetting();
    EXPECT_EQ(QOVDef::GetBuildPlatformName(), "Windows");
    EXPECT_EQ(QOVDef::GetFileProtocol(), "file://");
    EXPECT_EQ(QOVDef::RelativeResPath(), "Bundles/Windows/");
    EXPECT_EQ(QOVDef::AppResPath(), before);
    EXPECT_EQ(QOVDef::DataResPathNoFileProtocol(), "/d/Bundles/Android/")
        << "formed once and cached";
}

TEST_F(QOVDefTest, DataSubfoldersAreCreatedOnFirstAskAndCached) {
    namespace fs = std::filesystem;
    ASSERT_FALSE(fs::exists(data / "Logs"));
    const std::string log = QOVDef::LogPath();
    EXPECT_EQ(log, data.path() + "/Logs/");
    EXPECT_TRUE(fs::is_directory(data / "Logs"));

    // Deleting the folder shows whether the second call touches the disk. It returns the same
    // string and creates nothing, so code that removes the folder must also recreate it.
    fs::remove_all(data / "Logs");
    EXPECT_EQ(QOVDef::LogPath(), log);
    EXPECT_FALSE(fs::exists(data / "Logs")) << "the cached path is not checked again";

    EXPECT_EQ(QOVDef::DatabasePath(), data.path() + "/Databases/");
    EXPECT_EQ(QOVDef::PicturePath(), data.path() + "/Pictures/");
    EXPECT_EQ(QOVDef::CrashPath(), data.path() + "/Crashes/");
    for (const char* sub : {"Databases", "Pictures", "Crashes"}) {
        EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
    }
}

TEST(QOVDefLangTest, SdkLangTable) {
    struct Case {
        const char* game;
        const char* sdk;
    };
    // Several rows change the region and not just the case: zh_cn shares zh_TW, pt_pt gives pt_BR
    // and ar_ae gives ar_SA. The match is exact, so ZH_TW and pt_br both fall through to en_EN.
    for (const Case& c : {Case{"zh_tw", "zh_TW"}, Case{"zh_cn", "zh_TW"}, Case{"fr_fr", "fr_FR"},
                          Case{"de_de", "de_DE"}, Case{"ja_jp", "ja_JP"}, Case{"ko_kr", "ko_KR"},
                          Case{"ru_ru", "ru_RU"}, Case{"es_es", "es_ES"}, Case{"tr_tr", "tr_TR"},
                          Case{"it_it", "it_IT"}, Case{"pt_pt", "pt_BR"}, Case{"ar_ae", "ar_SA"},
                          Case{"en_us", "en_EN"}, Case{"ZH_TW", "en_EN"}, Case{"", "en_EN"},
                          Case{"pt_br", "en_EN"}}) {
        EXPECT_EQ(QOVDef::SdkLangFor(c.game), c.sdk) << c.game;
    }
    // The default is in the game's spelling, so it still has to pass through SdkLangFor, which
    // gives en_EN.
    EXPECT_EQ(QOVDef::GetDefaultLang(), "en_us");
}

TEST(QOVDefLangTest, Char2NumHoldsLowerCaseHexOnly) {
    // Upper-case digits are absent and not mapped to 10 to 15, so text must be in lower case
    // before a lookup. The absent keys are tested with count because at would throw.
    const auto& table = QOVDef::Char2Num();
    EXPECT_EQ(table.size(), 16u);
    EXPECT_EQ(table.at('0'), 0);
    EXPECT_EQ(table.at('9'), 9);
    EXPECT_EQ(table.at('a'), 10);
    EXPECT_EQ(table.at('f'), 15);
    EXPECT_EQ(table.count('A'), 0u);
    EXPECT_EQ(table.count('g'), 0u);
}

}  // namespace
}  // namespace qov
