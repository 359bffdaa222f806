#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/QOVConf.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Application.h"
#include "engine/app/Prefs.h"
#include "engine/app/Screen.h"
#include "engine/app/SystemInfo.h"
#include "engine/native/CrashReportService.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "engine/render/Camera.h"
#include "platform/QOVSDK.h"
#include "tests/support/LuaHostFixture.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

class QOVUtilsTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        QOVUtils::ResetCaches();
        QOVConf::Reset();
        engine::SystemInfo::ResetToDefaults();
    }
    void TearDown() override {
        QOVUtils::ResetCaches();
        QOVConf::Reset();
        QOVUtils::CrashReportInited = false;
        engine::CrashReportService::Reset();
        engine::SystemInfo::ResetToDefaults();
        RuntimeFixture::TearDown();
    }

    // The bridge component whose native calls the helpers make.
    QOVSDK* AddSdk() {
        engine::SceneObject* object = engine::SceneObject::Create("sdk");
        return object->AddComponent<QOVSDK>();
    }

    std::vector<engine::NativeCall> CallsOf(const std::string& method) {
        std::vector<engine::NativeCall> found;
        for (auto& c : engine::NativeBridge::Default().RecordedCalls()) {
            if (c.method == method) {
                found.push_back(c);
            }
        }
        return found;
    }
};

// ---- versions

struct VersionCase {
    const char* a;
    const char* b;
    int result;
};

class CompVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompVersionTest, ComparesPartByPartAndIsAntisymmetric) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(QOVUtils::CompVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
    EXPECT_EQ(QOVUtils::CompVersion(c.b, c.a), -c.result) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompVersionTest,
    ::testing::Values(VersionCase{"1.2.10", "1.2.9", 1},  // numbers, not texts
                      VersionCase{"1.2", "1.2.0", -1},    // more parts is greater
                      VersionCase{"1.0", "1", 1}, VersionCase{"1.a", "1.0", 0},  // not a number: 0
                      VersionCase{"2", "10", -1}, VersionCase{"", "0", 0},
                      VersionCase{"", "1.0.0", -1},
                      VersionCase{" 3 .1", "3.1", 0},         // white space around a part
                      VersionCase{"4294967297.1", "0.1", 0},  // overflow counts 0, never wraps
                      VersionCase{"-1.5", "0.5", -1}, VersionCase{"1.2.3", "1.2.3", 0}));

// ---- language

struct LangCase {
    const char* name;
    const char* file;    // the external-storage language file; null: none
    const char* stored;  // "Vorsk.Lang"; null: not stored
    const char* device;  // the native answer to "getLang"; null: none
    std::optional<std::vector<std::string>> support;
    std::optional<std::map<std::string, std::string>> special;
    const char* lang;
};

void PrintTo(const LangCase& c, std::ostream* os) {
    *os << c.name;
}

class GameLangTest : public QOVUtilsTest, public ::testing::WithParamInterface<LangCase> {};

using Langs = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

TEST_P(GameLangTest, FileThenStoredThenDeviceMappedAndMatchedToTheSupportedList) {
    const LangCase& c = GetParam();
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SetRecording(true);
    if (c.file) {
        bridge.SetAnswer("readSdcardFile", std::string(c.file));
    }
    if (c.stored) {
        engine::Prefs::SetString("Vorsk.Lang", c.stored);
    }
    if (c.device) {
        bridge.SetAnswer("getLang", std::string(c.device));
    }
    QOVConf::SupportLangs = c.support;
    QOVConf::SpecialLangs = c.special;
    EXPECT_EQ(QOVUtils::GetGameLang(), c.lang);
    EXPECT_EQ(QOVUtils::GameLang, c.lang) << "cached for the next ask";
    ASSERT_FALSE(CallsOf("readSdcardFile").empty());
    EXPECT_EQ(engine::NativeBridge::FormatCall("readSdcardFile", CallsOf("readSdcardFile")[0].args),
              "readSdcardFile(\"com.qov.test.lang\")");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameLangTest,
    ::testing::Values(LangCase{"Nothing", nullptr, nullptr, nullptr, Langs{"en_us"}, std::nullopt,
                               "en_us"},
                      LangCase{"PrefixPicksASupportedRegion", nullptr, nullptr, "pt_pt",
                               Langs{"en_us", "pt_br"}, std::nullopt, "pt_br"},
                      LangCase{"SpecialMappingFirst", nullptr, nullptr, "pt_pt",
                               Langs{"en_us", "pt_br"}, Map{{"pt_pt", "en_us"}}, "en_us"},
                      LangCase{"FirstInTheFilesOrder", nullptr, nullptr, "zh_hk",
                               Langs{"zh_tw", "zh_cn"}, std::nullopt, "zh_tw"},
                      LangCase{"CodeWithoutRegion", nullptr, nullptr, "pt", Langs{"en_us", "pt_br"},
                               std::nullopt, "pt_br"},
                      LangCase{"NoSupportedListIsTheDefault", nullptr, nullptr, "fr_fr",
                               std::nullopt, std::nullopt, "en_us"},
                      LangCase{"UnmatchedIsTheDefault", nullptr, nullptr, "ja_jp",
                               Langs{"en_us", "pt_br"}, std::nullopt, "en_us"},
                      LangCase{"DeviceLowerCased", nullptr, nullptr, "KO_KR", Langs{"ko_kr"},
                               std::nullopt, "ko_kr"},
                      LangCase{"StoredBeforeDevice", nullptr, "de_de", "pt_br",
                               Langs{"de_de", "pt_br"}, std::nullopt, "de_de"},
                      LangCase{"EmptyStoredFallsThrough", nullptr, "", "pt_br", Langs{"pt_br"},
                               std::nullopt, "pt_br"},
                      LangCase{"FileBeforeStored", "fr_fr", "de_de", "pt_br",
                               Langs{"de_de", "fr_fr"}, std::nullopt, "fr_fr"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QOVUtilsTest, GameLanguageStaysCachedUntilTheCacheIsCleared) {
    engine::NativeBridge::Default().SetAnswer("getLang", std::string("de_de"));
    QOVConf::SupportLangs = Langs{"de_de", "fr_fr"};
    EXPECT_EQ(QOVUtils::GetGameLang(), "de_de");
    engine::NativeBridge::Default().SetAnswer("getLang", std::string("fr_fr"));
    EXPECT_EQ(QOVUtils::GetGameLang(), "de_de");
    QOVUtils::GameLang.clear();
    EXPECT_EQ(QOVUtils::GetGameLang(), "fr_fr");
}

TEST_F(QOVUtilsTest, LanguageFamilyFollowsItsOwnSources) {
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    EXPECT_EQ(QOVUtils::GetSetLang(), "");
    EXPECT_EQ(QOVUtils::GetGameLangCode(), "en_us");
    EXPECT_EQ(QOVUtils::GetTransLangCode(), "en_us");
    bridge.SetAnswer("getLang", std::string("pt_PT"));
    EXPECT_EQ(QOVUtils::GetGameLangCode(), "pt_pt") << "no mapping and no support check";
    EXPECT_EQ(QOVUtils::GetTransLangCode(), "pt_pt");
    engine::Prefs::SetString("Vorsk.Lang", "de_de");
    EXPECT_EQ(QOVUtils::GetSetLang(), "de_de");
    EXPECT_EQ(QOVUtils::GetGameLangCode(), "de_de");
    EXPECT_EQ(QOVUtils::GetTransLangCode(), "pt_pt") << "always the device's";
}

TEST_F(QOVUtilsTest, SupportTestsUseTheListAndThePrefixRule) {
    EXPECT_FALSE(QOVUtils::IsSupportLang("en_us")) << "no list";
    EXPECT_FALSE(QOVUtils::IsSupportDeviceLang());
    QOVConf::SupportLangs = Langs{"en_us", "pt_br"};
    EXPECT_TRUE(QOVUtils::IsSupportLang("en_us"));
    EXPECT_TRUE(QOVUtils::IsSupportLang("pt_pt"));
    EXPECT_FALSE(QOVUtils::IsSupportLang("ja_jp"));
    EXPECT_TRUE(QOVUtils::IsSupportLang("")) << "\"_\" is in every supported code";
    EXPECT_FALSE(QOVUtils::IsSupportDeviceLang()) << "no device language";
    engine::NativeBridge::Default().SetAnswer("getLang", std::string("pt_pt"));
    EXPECT_TRUE(QOVUtils::IsSupportDeviceLang());
}

TEST_F(QOVUtilsTest, ArabicAndKoreanFollowTheGameLanguage) {
    for (auto [lang, arabic, ko] :
         {std::tuple{"ar_sa", true, false}, std::tuple{"AR", true, false},
          std::tuple{"a", false, false}, std::tuple{"ko_kr", false, true}}) {
        QOVUtils::GameLang = lang;
        EXPECT_EQ(QOVUtils::IsArabicLang(), arabic) << lang;
        EXPECT_EQ(QOVUtils::IsKo(), ko) << lang;
    }
}

// ---- device numbers, buckets and width

TEST_F(QOVUtilsTest, DeviceNumbersOfAbcAreTheDigestsLeadingBytesAndHexDigits) {
    AddSdk();
    engine::NativeBridge::Default().SetAnswer("getDeviceID", std::string("abc"));
    // MD5("abc") = 900150983cd24fb0...: bytes 90 01 50 98 little-endian, hex 90015098.
    EXPECT_EQ(QOVUtils::GetDeviceID2Int(), -1739587184);
    EXPECT_EQ(QOVUtils::GetDeviceID2Long(), 2416005272LL);
    engine::NativeBridge::Default().SetAnswer("getDeviceID", std::string("other"));
    EXPECT_EQ(QOVUtils::GetDeviceID2Int(), -1739587184) << "cached";
    EXPECT_EQ(QOVUtils::GetDeviceID2Long(), 2416005272LL);
}

TEST_F(QOVUtilsTest, OpeningBucketNeedsARemainderOfZeroAndTheTag) {
    AddSdk();
    engine::NativeBridge::Default().SetAnswer("getDeviceID", std::string("abc"));
    // 2416005272 = 8 * 302000659.
    for (auto [num, tag, in] :
         {std::tuple{8, "e", true}, std::tuple{8, "x", false}, std::tuple{7, "e", false},
          std::tuple{-8, "e", true}, std::tuple{0, "e", false}}) {
        QOVConf::Num = num;
        QOVConf::Tag = tag;
        EXPECT_EQ(QOVUtils::IsInOpeningAB(), in) << num << " " << tag;
    }
}

TEST_F(QOVUtilsTest, ArchitectureFollowsThePointerWidth) {
    engine::Application::SetPointerSize(4);
    EXPECT_EQ(QOVUtils::GetArch(), "arm");
    EXPECT_TRUE(QOVUtils::Is32Bit());
    EXPECT_FALSE(QOVUtils::Is64Bit());
    engine::Application::SetPointerSize(8);
    EXPECT_EQ(QOVUtils::GetArch(), "arm64");
    EXPECT_TRUE(QOVUtils::Is64Bit());
}

// ---- digests

TEST_F(QOVUtilsTest, Md5OfBytesIsLowerCaseHex) {
    EXPECT_EQ(QOVUtils::CalcMD5(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(QOVUtils::CalcMD5(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(QOVUtilsTest, Md5OfAFileIsTheMd5OfItsBytesAcrossReadChunks) {
    // Past the reader's chunk size, with an odd tail, and with NUL bytes inside.
    std::string bytes((3 << 20) + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 131) >> 3);
    }
    const std::string path = data_.Write("big.bin", bytes);
    ClearLogs();
    EXPECT_EQ(QOVUtils::CalcMD5ByPath(path), QOVUtils::CalcMD5(std::string_view(bytes)));
    EXPECT_EQ(QOVUtils::CalcMD5ByPath(data_.Write("empty.bin", "")),
              "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(Logs().empty());
}

TEST_F(QOVUtilsTest, Md5OfAMissingFileIsEmptyWithoutALineAndOfAFolderIsAnError) {
    ClearLogs();
    EXPECT_EQ(QOVUtils::CalcMD5ByPath(data_.At("missing.bin")), "");
    EXPECT_EQ(QOVUtils::CalcMD5ByPath(data_.At("missing/dir/x.bin")), "");
    EXPECT_TRUE(LogsContaining("QOVUtils").empty());
    std::filesystem::create_directories(data_.At("folder"));
    EXPECT_EQ(QOVUtils::CalcMD5ByPath(data_.At("folder")), "");
    EXPECT_EQ(LogsContaining("CalcMD5ByPath failed").size(), 1u);
}

// ---- percent-encoding

struct EscapeCase {
    const char* name;
    std::u16string text;
    std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, EscapesUtf16UnitsAsUtf8Bytes) {
    EXPECT_EQ(QOVUtils::EscapeDataString(std::u16string_view(GetParam().text)), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(EscapeCase{"Empty", u"", ""},
                      EscapeCase{"UnreservedUnchanged", u"Az09-._~", "Az09-._~"},
                      EscapeCase{"Space", u"a b", "a%20b"},
                      EscapeCase{"Reserved", u"/?#[]@!$&'()*+,;=%",
                                 "%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25"},
                      EscapeCase{"TwoByteLetter", u"\u00e9", "%C3%A9"},
                      EscapeCase{"ThreeByteUnitIsNineCharacters", u"\u4e2d", "%E4%B8%AD"},
                      EscapeCase{"SurrogatePairIsOneCodePoint", u"x\U0001F600", "x%F0%9F%98%80"},
                      EscapeCase{"LoneHighSurrogate", std::u16string(1, char16_t(0xD83D)),
                                 "%EF%BF%BD"},
                      EscapeCase{"LoneLowSurrogateBetweenLetters",
                                 std::u16string{u'a', char16_t(0xDE00), u'b'}, "a%EF%BF%BDb"},
                      EscapeCase{"HighSurrogateBeforeALetter",
                                 std::u16string{char16_t(0xD83D), u'a'}, "%EF%BF%BDa"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EscapeDataString, OutputGrowsPastThreeTimesTheInput) {
    // Each unit becomes nine characters: three times the first buffer.
    const std::u16string text(4096, u'\u4e2d');
    const std::string escaped = QOVUtils::EscapeDataString(std::u16string_view(text));
    ASSERT_EQ(escaped.size(), text.size() * 9);
    EXPECT_EQ(escaped.substr(escaped.size() - 9), "%E4%B8%AD");
}

TEST(EscapeDataString, Utf8TextMatchesItsUtf16FormAndBrokenBytesAreReplaced) {
    EXPECT_EQ(QOVUtils::EscapeDataString(std::string_view("a b\xc3\xa9\xf0\x9f\x98\x80~")),
              "a%20b%C3%A9%F0%9F%98%80~");
    EXPECT_EQ(QOVUtils::EscapeDataString(std::string_view("x\xff")), "x%EF%BF%BD");
    EXPECT_EQ(QOVUtils::EscapeDataString(std::string_view("plain-text_1.0~")), "plain-text_1.0~");
}

// ---- the funnel

TEST_F(QOVUtilsTest, FunnelRecordKeepsItsKeyOrderAndALaterEventOnlyChangesTheStage) {
    AddSdk();
    engine::SystemInfo::SetProcessorFrequency(3100);
    engine::SystemInfo::SetGraphicsDeviceVersion("GL 4.6");
    engine::SystemInfo::SetGraphicsShaderLevel(50);
    engine::SystemInfo::SetSupports("computeShaders", false);
    engine::Application::SetPlatform(engine::Platform::WindowsPlayer);
    engine::Screen::SetDpi(120.5f);
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SetRecording(true);

    QOVUtils::LogGameLoginEvent("first", 1, "1.0.0", false);
    engine::SystemInfo::SetProcessorFrequency(1);  // gathered once
    QOVUtils::LogGameLoginEvent("second", 4, "1.0.0", false);
    QOVUtils::LogGameLoginEvent("plain", -5, "1.0.0", true);

    std::vector<engine::NativeCall> calls = CallsOf("logGameLoginEvent");
    ASSERT_EQ(calls.size(), 3u);
    auto json = [&](size_t i) {
        return nlohmann::ordered_json::parse(std::get<std::string>(calls[i].args[0]));
    };
    const nlohmann::ordered_json first = json(0);
    std::vector<std::string> keys;
    for (const auto& item : first.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "operatingSystem", "processorCount", "processorFrequency", "processorType",
                        "systemMemorySize", "graphicsDeviceName", "graphicsDeviceVersion",
                        "graphicsMemorySize", "maxTextureSize", "graphicsShaderLevel",
                        "supportsComputeShaders", "platform", "dpi", "stageDesc"}));
    EXPECT_EQ(json(0)["processorFrequency"], 3100);
    EXPECT_EQ(json(0)["graphicsDeviceVersion"], "GL 4.6");
    EXPECT_EQ(json(0)["graphicsShaderLevel"], 50);
    EXPECT_EQ(json(0)["supportsComputeShaders"], 0);
    EXPECT_EQ(json(0)["platform"], "WindowsPlayer");
    EXPECT_FLOAT_EQ(json(0)["dpi"].get<float>(), 120.5f);
    EXPECT_EQ(json(0)["stageDesc"], "first");

    nlohmann::ordered_json second = json(1);
    EXPECT_EQ(second["stageDesc"], "second");
    second["stageDesc"] = "first";
    EXPECT_EQ(second, json(0)) << "the same facts, only a new stage text";
    EXPECT_EQ(std::get<int32_t>(calls[1].args[1]), 4);
    EXPECT_EQ(std::get<std::string>(calls[1].args[2]), "1.0.0");
    EXPECT_EQ(std::get<std::string>(calls[2].args[0]), "plain") << "a simple event as written";
    EXPECT_EQ(LogsStartingWith("plain").size(), 1u) << "written to the log as a plain line";
}

TEST_F(QOVUtilsTest, FirstStartIsDecidedOnceAndAStoredVersionSilencesTheFunnel) {
    AddSdk();
    engine::NativeBridge::Default().SetRecording(true);
    EXPECT_TRUE(QOVUtils::IsFirstStart());
    engine::Prefs::SetString("__version__", "1.0.0");
    EXPECT_TRUE(QOVUtils::IsFirstStart()) << "kept for the process";
    QOVUtils::LogGameLoginEvent("still sent", 2, "1.0.0", true);
    EXPECT_EQ(CallsOf("logGameLoginEvent").size(), 1u);

    QOVUtils::ResetCaches();  // a new process with the version stored
    EXPECT_FALSE(QOVUtils::IsFirstStart());
    QOVUtils::LogGameLoginEvent("not sent", 3, "1.0.0", false);
    EXPECT_EQ(CallsOf("logGameLoginEvent").size(), 1u);
    EXPECT_TRUE(LogsContaining("not sent").empty());
}

TEST_F(QOVUtilsTest, FunnelSurvivesBrokenTextInTheDeviceFacts) {
    AddSdk();
    engine::SystemInfo::SetOperatingSystem("Linux \xff");
    engine::NativeBridge::Default().SetRecording(true);
    QOVUtils::LogGameLoginEvent("stage", 1, "1.0.0", false);
    ASSERT_EQ(CallsOf("logGameLoginEvent").size(), 1u);
    auto record =
        nlohmann::json::parse(std::get<std::string>(CallsOf("logGameLoginEvent")[0].args[0]));
    EXPECT_EQ(record["operatingSystem"], "Linux \xef\xbf\xbd");
}

// ---- object paths

TEST_F(QOVUtilsTest, PathsStopAtTheirRootAndAtTenAncestors) {
    engine::SceneObject* layer = engine::SceneObject::Create("UI_WindowLayer_2");
    engine::SceneObject* a = engine::SceneObject::Create("a", layer);
    engine::SceneObject* b = engine::SceneObject::Create("b", a);
    engine::SceneObject* c = engine::SceneObject::Create("c", b);
    EXPECT_EQ(QOVUtils::GetFullPath(c), "c/b/a");
    EXPECT_EQ(QOVUtils::GetFullPath(a), "a") << "the parent is the window layer";
    EXPECT_EQ(QOVUtils::GetChildPath(c, "a"), "b/c");
    EXPECT_EQ(QOVUtils::GetChildPath(c, "nowhere"), "UI_WindowLayer_2/a/b/c");
    EXPECT_EQ(QOVUtils::GetFullPath(nullptr), "");
    EXPECT_EQ(QOVUtils::GetChildPath(nullptr, "a"), "");

    engine::SceneObject* node = engine::SceneObject::Create("n0");
    for (int i = 1; i <= 12; ++i) {
        node = engine::SceneObject::Create("n" + std::to_string(i), node);
    }
    EXPECT_EQ(QOVUtils::GetFullPath(node), "n12/n11/n10/n9/n8/n7/n6/n5/n4/n3/n2");
    EXPECT_EQ(QOVUtils::GetChildPath(node, "x"), "n2/n3/n4/n5/n6/n7/n8/n9/n10/n11/n12");
}

// ---- interpolation

struct LerpCase {
    float d1, d2, a1, a2, d;
    bool limit;
    float result;
};

class LinearInterpokationTest : public ::testing::TestWithParam<LerpCase> {};

TEST_P(LinearInterpokationTest, MapsTheRangeAndHoldsItsEndsWhenLimited) {
    const LerpCase& c = GetParam();
    EXPECT_FLOAT_EQ(QOVUtils::LinearInterpokation(c.d1, c.d2, c.a1, c.a2, c.d, c.limit), c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinearInterpokationTest,
                         ::testing::Values(LerpCase{0, 10, 0, 100, 5, false, 50},
                                           LerpCase{0, 10, 0, 100, 20, false, 200},
                                           LerpCase{0, 10, 0, 100, 20, true, 100},
                                           LerpCase{0, 10, 0, 100, -5, true, 0},
                                           LerpCase{10, 0, 0, 100, 20, true, 0},    // d > d1: a1
                                           LerpCase{10, 0, 0, 100, -5, true, 100},  // d < d2: a2
                                           LerpCase{10, 0, 0, 100, 2.5f, true, 75}));

TEST(Tracing, MeetsTheGroundPlaneOrGivesZeroForAFlatLine) {
    float x = 9, y = 9, z = 9;
    QOVUtils::Tracing(1, -2, 0.5f, 3, 4, 5, x, y, z);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_FLOAT_EQ(z, 6);
    QOVUtils::Tracing(1, 0.0000001f, 1, 3, 4, 5, x, y, z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
}

// ---- crash reports, stopwatch, pass-throughs

TEST_F(QOVUtilsTest, CrashWrappersActOnlyOnceTheServiceStarted) {
    engine::CrashReportService& service = engine::CrashReportService::Default();
    QOVUtils::SetCrashReportCustomKey("k", "early");
    QOVUtils::SetCrashReportPlayerID("p0");
    QOVUtils::SetCrashReportLog("line0");
    QOVUtils::SetCrashReportLogException(std::string("e0"));
    EXPECT_EQ(service.GetCustomKey("k"), "");
    EXPECT_EQ(service.UserId(), "");
    EXPECT_TRUE(service.LogLines().empty());
    EXPECT_TRUE(service.Exceptions().empty());

    QOVUtils::CrashReportInited = true;
    QOVUtils::SetCrashReportCustomKey("k", "v");
    QOVUtils::SetCrashReportPlayerID("p1");
    QOVUtils::SetCrashReportLog("line1");
    QOVUtils::SetCrashReportLogException(std::string("e1"));
    QOVUtils::SetCrashReportLogException(std::runtime_error("e2"));
    EXPECT_EQ(service.GetCustomKey("k"), "v");
    EXPECT_EQ(service.UserId(), "p1");
    EXPECT_EQ(service.LogLines(), (std::vector<std::string>{"line1"}));
    EXPECT_EQ(service.Exceptions(), (std::vector<std::string>{"e1", "e2"}));
    std::string time = "t", size = "s";
    QOVUtils::GetLatestCrashLogTimeAndSize(time, size);
    EXPECT_EQ(time + size, "");
}

TEST_F(QOVUtilsTest, StopwatchLogsOnlyWhenSwitchedOnOrForced) {
    QOVUtils::StopStopwatch("never started", true);
    QOVUtils::StartStopwatch(false);
    QOVUtils::StopStopwatch("off", false);
    EXPECT_TRUE(LogsContaining("耗时").empty());
    QOVUtils::StartStopwatch(true);
    QOVUtils::StopStopwatch("forced", true);
    QOVUtils::SetStopwatchEnabled(true);
    QOVUtils::StartStopwatch(false);
    QOVUtils::StopStopwatch("switched on", false);
    std::vector<std::string> lines = LogsStartingWith("耗时：");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ms forced"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("ms switched on"), std::string::npos) << lines[1];
}

TEST_F(QOVUtilsTest, ConfigurationPassThroughsAndTheCdnSetter) {
    ASSERT_TRUE(QOVConf::InitConfig(R"({"cdn_url": "https://c.example/r/", "test": true})"));
    EXPECT_EQ(QOVUtils::CdnUrl(), "https://c.example/r/");
    EXPECT_TRUE(QOVUtils::IsTest());
    QOVUtils::SetCdnUrl("", "https://d.example/");
    EXPECT_EQ(QOVUtils::CdnUrl(), "https://c.example/r/") << "an empty address is ignored";
    EXPECT_EQ(QOVConf::ResDomain, "https://d.example/");
    QOVUtils::SetCdnUrl("https://e.example/r/", "");
    EXPECT_EQ(QOVUtils::CdnUrl(), "https://e.example/r/");
    EXPECT_EQ(QOVConf::ResDomain, "https://d.example/");
}

TEST_F(QOVUtilsTest, EditionDependsOnTheApplicationIdentifier) {
    EXPECT_TRUE(QOVUtils::IsGooglePlayGamesLogin());
    engine::Application::SetIdentifier("com.dralvenhof.zupelka");
    EXPECT_FALSE(QOVUtils::IsGooglePlayGamesLogin());
}

// ---- scene and platform (kept from the start-up helpers)

TEST_F(QOVUtilsTest, SetChildCameraActiveFindsTheFirstCameraOnActiveObjects) {
    engine::SceneObject* root = engine::SceneObject::Create("root");
    root->tag = "BootUIRoot";
    engine::SceneObject* hidden = engine::SceneObject::Create("hidden", root);
    hidden->SetActive(false);
    engine::Camera* hiddenCamera = hidden->AddComponent<engine::Camera>();
    hiddenCamera->enabled = false;
    engine::SceneObject* shown = engine::SceneObject::Create("shown", root);
    engine::Camera* camera = shown->AddComponent<engine::Camera>();
    camera->enabled = false;

    QOVUtils::SetChildCameraActive("BootUIRoot", true);
    EXPECT_TRUE(camera->enabled);
    EXPECT_FALSE(hiddenCamera->enabled);
    QOVUtils::SetChildCameraActive("BootUIRoot", false);
    EXPECT_FALSE(camera->enabled);
}

TEST_F(QOVUtilsTest, SetChildCameraActivePrefersTheTaggedObjectsOwnCamera) {
    engine::SceneObject* root = engine::SceneObject::Create("root");
    root->tag = "T";
    engine::Camera* own = root->AddComponent<engine::Camera>();
    own->enabled = false;
    engine::SceneObject* child = engine::SceneObject::Create("child", root);
    engine::Camera* below = child->AddComponent<engine::Camera>();
    below->enabled = false;
    QOVUtils::SetChildCameraActive("T", true);
    EXPECT_TRUE(own->enabled);
    EXPECT_FALSE(below->enabled);
}

TEST_F(QOVUtilsTest, SetChildCameraActiveWithoutTagOrCameraDoesNothing) {
    QOVUtils::SetChildCameraActive("Nobody", true);
    engine::SceneObject* root = engine::SceneObject::Create("root");
    root->tag = "Empty";
    QOVUtils::SetChildCameraActive("Empty", true);
    SUCCEED();
}

TEST_F(QOVUtilsTest, OnPcAnswerIsAskedOnceAndCached) {
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SetRecording(true);
    EXPECT_FALSE(QOVUtils::IsGooglePlayGamesOnPC());
    bridge.SetAnswer("getSdkResult", "isGooglePlayGamesOnPC", "1");
    EXPECT_FALSE(QOVUtils::IsGooglePlayGamesOnPC());
    ASSERT_EQ(bridge.RecordedCalls().size(), 1u);
    EXPECT_EQ(engine::NativeBridge::FormatCall(bridge.RecordedCalls()[0].method,
                                               bridge.RecordedCalls()[0].args),
              "getSdkResult(\"isGooglePlayGamesOnPC\", \"\")");
    QOVUtils::ResetCaches();
    EXPECT_TRUE(QOVUtils::IsGooglePlayGamesOnPC());
}

TEST_F(QOVUtilsTest, SdkWindowMaximumIsFixedOnThisBuild) {
    engine::SceneObject* object = engine::SceneObject::Create("sdk");
    QOVSDK* sdk = object->AddComponent<QOVSDK>();
    EXPECT_EQ(QOVSDK::Instance(), sdk);
    ASSERT_TRUE(engine::NativeBridge::Default().LoadAnswersJson(
        R"({"getAppMaxHeight": 900, "getAppMaxWidth": 1600})"));
    EXPECT_EQ(sdk->GetAppMaxHeight(), 1080);
    EXPECT_EQ(sdk->GetAppMaxWidth(), 1920);
    engine::Object::DestroyImmediate(object);
    Step();
    EXPECT_EQ(QOVSDK::Instance(), nullptr);
}

// ---- translation through the scripts

class DoTranslateTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        QOVUtils::ResetCaches();
    }
};

TEST_F(DoTranslateTest, CallsTheScriptGlobalAndGivesEmptyOnAnError) {
    EXPECT_EQ(QOVUtils::DoTranslate({"k"}), "") << "no state yet";
    StartLua();
    ASSERT_TRUE(Run(R"(
        function __(...)
            local n = select('#', ...)
            if (...) == "boom" then error("bad key") end
            return table.concat({...}, "|") .. "#" .. n
        end)")
                    .ok());
    EXPECT_EQ(QOVUtils::DoTranslate({"a"}), "a#1");
    EXPECT_EQ(QOVUtils::DoTranslate({"a", "b", "c", "d", "e"}), "a|b|c|d|e#5");
    EXPECT_EQ(QOVUtils::DoTranslate({"1", "2", "3", "4", "5", "6"}), "#0") << "six pass none";
    EXPECT_EQ(QOVUtils::DoTranslate({"boom"}), "");
    EXPECT_FALSE(host_->luaCallTranslateHasError) << "the flag is cleared again";
    EXPECT_EQ(QOVUtils::DoTranslate({"a"}), "a#1");
    ASSERT_TRUE(Run("__ = nil").ok());
    EXPECT_EQ(QOVUtils::DoTranslate({"a"}), "");
}

TEST_F(DoTranslateTest, ScriptsReachTheHelpersThroughTheirTable) {
    StartLua();
    ASSERT_TRUE(Run(R"(
        md5 = QOVUtils.CalcMD5("abc")
        cmp = QOVUtils.CompVersion("1.2.10", "1.2.9")
        esc = QOVUtils.EscapeDataString("a b")
        x, y, z = QOVUtils.Tracing(1, -2, 0.5, 3, 4, 5)
        t, s = QOVUtils.GetLatestCrashLogTimeAndSize()
        info = QOVUtils.DeviceInfo
        QOVUtils.DeviceInfo = "slot"
        info2 = QOVUtils.DeviceInfo
        first = QOVUtils.IsFirstStart
    )")
                    .ok());
    EXPECT_EQ(String("md5"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Number("cmp"), 1);
    EXPECT_EQ(String("esc"), "a%20b");
    EXPECT_EQ(Number("x"), 5);
    EXPECT_EQ(Number("z"), 6);
    EXPECT_EQ(String("t") + String("s"), "");
    EXPECT_EQ(String("info"), "<nil>");
    EXPECT_EQ(String("info2"), "slot");
    EXPECT_EQ(QOVUtils::DeviceInfo, std::optional<std::string>("slot"));
    EXPECT_TRUE(Bool("first"));
    QOVUtils::DeviceInfo.reset();
}

}  // namespace
}  // namespace qov::test
