/*
 * Runs QOVCore's start-up steps against a package folder, a data folder, stored preferences and a
 * recording native bridge, then checks the files, preferences, log lines and native calls they
 * leave behind. Record and VersionFile build version texts, PutPackagedVersion and PutRes place
 * them in the two folders, and the lookup and clean-up tests read them back through QOVCore. Much
 * of the state under test is static, so QOVCoreTest clears it before and after its tests, and
 * derived fixtures build on that. The version table is cached, so a test that changes a version
 * file must forget the table before it expects the new content. The reader itself is tested on
 * plain strings without that fixture. Parameterised suites hold the rule tables, and the later
 * tests cover the experiment, reset, render pipeline, fonts, device record, UI root and the
 * complete run.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/app/QOVApp.h"
#include "core/app/QOVCore.h"
#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/StreamUtils.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Application.h"
#include "engine/app/Prefs.h"
#include "engine/app/Random.h"
#include "engine/app/Screen.h"
#include "engine/app/SystemInfo.h"
#include "engine/native/CrashReportService.h"
#include "engine/native/NativeBridge.h"
#include "engine/native/PackageLibrary.h"
#include "engine/object/SceneObject.h"
#include "engine/render/GraphicsSettings.h"
#include "engine/render/RenderPipelineAsset.h"
#include "engine/render/RenderSettings.h"
#include "engine/ui/UIRoot.h"
#include "platform/QOVSDK.h"
#include "resources/AbstractLoader.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

namespace fs = std::filesystem;
using Type = QOVCore::PkgCoverHandleType;

// A version file record in the canonical layout.
std::string Record(const std::string& path, const std::string& md5, int size = 1) {
    // Type stands before size because the reader rejects a record that ends with its type, as the
    // case TypeLastFailsTheRecordOnly shows. The path also gives the resource name, so "p/x"
    // yields "r/p/x". Nothing is escaped on the way in.
    return R"({"path":")" + path + R"(","res":"r/)" + path + R"(","md5":")" + md5 +
           R"(","type":0,"size":)" + std::to_string(size) + "}";
}

// A canonical version file of records.
std::string VersionFile(const std::vector<std::string>& records, const std::string& version = "1") {
    // The version shares the first line with the opening brace, which keeps its key away from
    // position zero, where the reader would not find it. Records follow one to a line.
    std::string text = R"({"version":")" + version + R"(","resources":[)" + "\n";
    for (size_t i = 0; i < records.size(); ++i) {
        // The last record gets no comma. An empty list leaves just the header line followed by the
        // closing brackets.
        text += records[i] + (i + 1 < records.size() ? ",\n" : "\n");
    }
    return text + "]}\n";
}

// Shared ground for the tests that touch files, preferences or static state. A derived fixture
// that overrides SetUp must call this one first, because it resets the services and would drop
// hooks installed earlier.
class QOVCoreTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::PackageLibrary::SetPackageFolder(package_.path());
        QOVDef::Reset();
        QOVDef::InitResSetting();
        StreamUtils::CacheBuffer::ClearCache();
        // State is cleared here as well as in TearDown, so a test does not depend on what ran
        // before it in the same process.
        ResetState();
        sdk_ = engine::SceneObject::Create("sdk")->AddComponent<QOVSDK>();
        engine::NativeBridge::Default().SetRecording(true);
        // Cleared as the last step, so calls made during the set-up do not show up in the lists
        // that Stages and Calls return.
        engine::NativeBridge::Default().ClearRecordedCalls();
    }
    void TearDown() override {
        // Runs before the base fixture is torn down. It also drops service hooks whose lambdas
        // refer to the fixture or to locals of the test body.
        ResetState();
        engine::PackageLibrary::SetPackageFolder("");
        QOVDef::Reset();
        RuntimeFixture::TearDown();
    }
    // Static settings and caches outlive a test object, so they are put back by hand. A new static
    // setting in the code under test needs a line here, or one test's value leaks into the next.
    static void ResetState() {
        QOVConf::Reset();
        QOVUtils::ResetCaches();
        QOVUtils::CrashReportInited = false;
        // Without this, the next lookup would be served from the table an earlier test had loaded,
        // whatever version file the new test writes.
        QOVCore::ForgetVersionTable();
        QOVCore::ResetServices();
        QOVCore::IsArabic = false;
        QOVApp::ResetFlags();
        AbstractLoader::GCStrategy = "A";
        engine::SystemInfo::ResetToDefaults();
        engine::RenderSettings::ResetToDefaults();
        engine::GraphicsSettings::renderPipelineAsset = {};
        engine::QualitySettings::renderPipeline = {};
        engine::CrashReportService::Reset();
        StreamUtils::CacheBuffer::ClearCache();
    }

    // The downloaded-resource folder and the package's script lookup root.
    std::string Res(const std::string& name) const { return "Bundles/Android/" + name; }
    // Writes into the data folder under Bundles/Android, the place of downloaded resources. A
    // version.json put here takes precedence over the packaged one.
    void PutRes(const std::string& name, const std::string& content) {
        data_.Write(Res(name), content);
    }
    // Goes to the root of the package folder, not under Bundles/Android as the packaged
    // config.json does. The name can be changed to supply the separate list that a 32-bit process
    // reads.
    void PutPackagedVersion(const std::string& content, const std::string& name = "version.json") {
        package_.Write(name, content);
    }

    // Funnel stages sent to the native side, in order.
    std::vector<int> Stages() const {
        std::vector<int> stages;
        for (const auto& c : engine::NativeBridge::Default().RecordedCalls()) {
            if (c.method == "logGameLoginEvent") {
                // The stage is the second argument and must be a 32-bit integer. With another type
                // std::get throws and the test fails.
                stages.push_back(std::get<int32_t>(c.args[1]));
            }
        }
        return stages;
    }
    std::vector<engine::NativeCall> Calls(const std::string& method, const std::string& first) {
        std::vector<engine::NativeCall> found;
        for (const auto& c : engine::NativeBridge::Default().RecordedCalls()) {
            // The method and the argument count are tested before the first argument is read as
            // text. Reordering these would index an empty list or throw on a call whose first
            // argument has another type.
            if (c.method == method && !c.args.empty() &&
                std::get<std::string>(c.args[0]) == first) {
                found.push_back(c);
            }
        }
        return found;
    }

    QOVSDK* sdk_ = nullptr;
};

// ---- the version-line reader

struct Node {
    std::string path, res, md5;
    // Size comes before type here, while the record text has them the other way round. The
    // initialiser {"a/b.png", "x/y", "0f", 12, 1} therefore means size 12 and type 1.
    int size;
    int type;
};

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<Node> nodes;  // the whole table afterwards
    // Can be set even when a failure is expected: a text that breaks off in a later record has
    // already given its version.
    std::optional<std::string> version;
    // A failure ends the reading, but records read before it stay in the table. The unfinished
    // record "b" gives a failure text while "a" is still expected as a node.
    const char* failure;  // the start of the failure's text; null: none
    // Counts records that were rejected on their own without ending the reading. With a type-last
    // record "a" followed by a good "b", this is 1, the failure is null and "b" is in the table.
    size_t recordErrors;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print a
// parameter. Without it, a failing case would be shown as raw bytes.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

// Needs no runtime fixture, since ReadVersionLines takes its text and its result objects as
// arguments.
class VersionLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(VersionLinesTest, ReadsRecordsByTheLayoutRules) {
    const LinesCase& c = GetParam();
    QOVCore::VersionTable table;
    std::optional<std::string> version;
    std::vector<std::string> errors;
    std::optional<std::string> failure = QOVCore::ReadVersionLines(c.text, table, version, &errors);
    if (c.failure) {
        // Must be an assertion that stops the test, because the next line dereferences the
        // optional.
        ASSERT_TRUE(failure.has_value());
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test. The rest of the failure text is left open.
        EXPECT_EQ(failure->rfind(c.failure, 0), 0u) << *failure;
    } else {
        EXPECT_EQ(failure, std::nullopt);
    }
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(errors.size(), c.recordErrors) << (errors.empty() ? "" : errors[0]);
    // The equal count together with the lookups below proves that the table holds the expected
    // records and no others.
    EXPECT_EQ(table.size(), c.nodes.size());
    for (const Node& n : c.nodes) {
        auto it = table.find(n.path);
        ASSERT_NE(it, table.end()) << n.path;
        EXPECT_EQ(it->second.path, n.path);
        EXPECT_EQ(it->second.res, n.res) << n.path;
        EXPECT_EQ(it->second.md5, n.md5) << n.path;
        EXPECT_EQ(it->second.size, n.size) << n.path;
        EXPECT_EQ(it->second.type, n.type) << n.path;
    }
}

// The version key starts at position 1, after the brace. VersionKeyAtPositionZeroFails uses its
// own header instead, with the key at the start of the second line, and expects no version and no
// records.
const char* kHead = "{\"version\":\"2.1\",\"resources\":[\n";

// The 32-bit case uses values that would look valid if they wrapped: 4294967308 is 2^32 + 12 and
// would become 12, and -2147483649 is one below the smallest 32-bit integer and would become
// 2147483647. Both records must be rejected, giving two record errors and an empty table. A
// duplicate path also counts as one record error, while an empty line ends the reading without an
// error, so "b" after it is not seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionLinesTest,
    ::testing::Values(
        LinesCase{"EscapedSlashes",
                  std::string(kHead) +
                      R"({"path":"a\/b.png","res":"x\/y","md5":"0f","type":1,"size":12})" + "\n]}",
                  {{"a/b.png", "x/y", "0f", 12, 1}},
                  "2.1",
                  nullptr,
                  0},
        LinesCase{"SeveralRecordsOnALine",
                  std::string(kHead) + R"({"path":"a","res":"ra","md5":"1","type":1,"size":1},)" +
                      R"({"path":"b","res":"rb","md5":"2","type":2,"size":2})" + "\n" +
                      R"({"path":"c","res":"rc","md5":"3","type":3,"size":3})" + "\n]}",
                  {{"a", "ra", "1", 1, 1}, {"b", "rb", "2", 2, 2}, {"c", "rc", "3", 3, 3}},
                  "2.1",
                  nullptr,
                  0},
        LinesCase{"TypeLastFailsTheRecordOnly",
                  std::string(kHead) + R"({"path":"a","res":"x","md5":"0f","size":12,"type":1},)" +
                      "\n" + R"({"path":"b","res":"y","md5":"1f","type":1,"size":3})" + "\n]}",
                  {{"b", "y", "1f", 3, 1}},
                  "2.1",
                  nullptr,
                  1},
        LinesCase{"DuplicateKeepsTheFirst",
                  std::string(kHead) + R"({"path":"a","res":"x","md5":"01","type":1,"size":1},)" +
                      "\n" + R"({"path":"a","res":"y","md5":"02","type":1,"size":2})" + "\n]}",
                  {{"a", "x", "01", 1, 1}},
                  "2.1",
                  nullptr,
                  1},
        LinesCase{"EmptyLineEndsTheReading",
                  std::string(kHead) + R"({"path":"a","res":"x","md5":"01","type":1,"size":1})" +
                      "\n\n" + R"({"path":"b","res":"y","md5":"02","type":1,"size":2})" + "\n]}",
                  {{"a", "x", "01", 1, 1}},
                  "2.1",
                  nullptr,
                  0},
        LinesCase{"UnfinishedRecordFailsAndKeepsWhatCameBefore",
                  std::string(kHead) + R"({"path":"a","res":"x","md5":"01","type":1,"size":1},)" +
                      "\n" + R"({"path":"b","res":"y")" + "\n]}",
                  {{"a", "x", "01", 1, 1}},
                  "2.1",
                  "Version node is incomplete: {\"path\":\"b\",\"res\":\"y\"",
                  0},
        LinesCase{"VersionKeyAtPositionZeroFails",
                  "{\n\"version\":\"2.1\",\n\"resources\":[\n" +
                      std::string(R"({"path":"a","res":"x","md5":"01","type":1,"size":1})") +
                      "\n]}",
                  {},
                  std::nullopt,
                  "Version value cannot be read",
                  0},
        LinesCase{"WhiteSpaceAroundNumbers",
                  std::string(kHead) +
                      R"({"path":"a","res":"x","md5":"01","type": 7 ,"size": 12 })" + "\n]}",
                  {{"a", "x", "01", 12, 7}},
                  "2.1",
                  nullptr,
                  0},
        LinesCase{"NumbersBeyond32BitsAreRejectedNotWrapped",
                  std::string(kHead) +
                      R"({"path":"a","res":"x","md5":"01","type":1,"size":4294967308},)" + "\n" +
                      R"({"path":"b","res":"x","md5":"01","type":-2147483649,"size":1})" + "\n]}",
                  {},
                  "2.1",
                  nullptr,
                  2},
        LinesCase{"MissingResAndMd5AreEmpty",
                  std::string(kHead) + R"({"path":"a","type":1,"size":5})" + "\n]}",
                  {{"a", "", "", 5, 1}},
                  "2.1",
                  nullptr,
                  0},
        LinesCase{"CarriageReturnLineEnds",
                  "{\"version\":\"3\",\"resources\":[\r\n" +
                      std::string(R"({"path":"a","res":"x","md5":"01","type":1,"size":1},)") +
                      "\r\n" + R"({"path":"b","res":"y","md5":"02","type":1,"size":2})" +
                      "\r\n]}\r\n",
                  {{"a", "x", "01", 1, 1}, {"b", "y", "02", 2, 1}},
                  "3",
                  nullptr,
                  0},
        LinesCase{"NoRecordsAtAll", "{\"version\":\"4\",\"resources\":[]}", {}, "4", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A key found at index 0 is treated like a missing key, so the same text gives "x" once a space
// stands before it. The last argument says whether to skip the opening quote of the value, and the
// third is the text that ends the value.
TEST(VersionLines, KeyAtTheStartOfTheTextGivesNone) {
    EXPECT_EQ(QOVCore::GetTargetTypeString("\"a\":", "\"a\":\"x\"", "\"", true), std::nullopt);
    EXPECT_EQ(QOVCore::GetTargetTypeString("\"a\":", " \"a\":\"x\"", "\"", true),
              std::optional<std::string_view>("x"));
    EXPECT_EQ(QOVCore::GetTargetTypeString("\"a\":", " \"a\":", "\"", true), std::nullopt)
        << "the skipped quote is past the end";
    // The number 12 is followed by no closing brace, so the end of the value is not found and
    // there is no result, rather than the remaining text.
    EXPECT_EQ(QOVCore::GetTargetTypeString("\"a\":", " \"a\":12", "}", false), std::nullopt);
}

// ---- version lookups from the files

TEST_F(QOVCoreTest, DownloadedVersionFileWinsAndA32BitProcessReadsItsOwnPackagedFile) {
    // The two packaged lists give the same path different MD5s and sizes, so the answer shows
    // which file was read.
    PutPackagedVersion(VersionFile({Record("p/x", "aa", 5)}, "1"));
    PutPackagedVersion(VersionFile({Record("p/x", "32", 6)}, "32"), "version_32.json");
    std::string res, md5;
    int size = -1;
    ASSERT_TRUE(QOVCore::CheckOutVersionInfo("p/x", res, md5, size));
    EXPECT_EQ(res + " " + md5 + " " + std::to_string(size), "r/p/x aa 5");
    EXPECT_EQ(QOVCore::GetVersion(), std::optional<std::string>("1"));

    engine::Application::SetPointerSize(4);
    // The lookups above have filled the table. Changing the pointer size alone would still return
    // the record with "aa".
    QOVCore::ForgetVersionTable();
    ASSERT_TRUE(QOVCore::CheckOutVersionInfo("p/x", res, md5, size));
    EXPECT_EQ(md5, "32");

    PutRes("version.json", VersionFile({Record("p/x", "dd", 7)}, "2"));
    ASSERT_TRUE(QOVCore::CheckOutVersionInfo("p/x", res, md5, size));
    EXPECT_EQ(md5, "32") << "the table is read once until it is forgotten";
    // The process still counts as 32-bit here, so the answer "dd 7" shows that the downloaded
    // version.json also goes before version_32.json.
    QOVCore::ForgetVersionTable();
    ASSERT_TRUE(QOVCore::CheckOutVersionInfo("p/x", res, md5, size));
    EXPECT_EQ(md5 + " " + std::to_string(size), "dd 7");
    EXPECT_EQ(QOVCore::GetVersion(), std::optional<std::string>("2"));
}

TEST_F(QOVCoreTest, UnlistedPathIsAnErrorAndACrashReportLine) {
    // ResetState turned this off, so the test turns it on before it expects a line in the crash
    // report.
    QOVUtils::CrashReportInited = true;
    PutPackagedVersion(VersionFile({Record("p/x", "aa")}));
    std::string res = "?", md5 = "?";
    int size = 9;
    ClearLogs();
    EXPECT_FALSE(QOVCore::CheckOutVersionInfo("p/none", res, md5, size));
    // The outputs started as "?", "?" and 9. A failed lookup empties both texts and zeroes the
    // size, so joined together they read "0".
    EXPECT_EQ(res + md5 + std::to_string(size), "0");
    const std::string message = "[CheckOutVersionInfo] check version info error path: p/none";
    EXPECT_EQ(LogsContaining(message).size(), 1u);
    EXPECT_EQ(engine::CrashReportService::Default().LogLines(), std::vector<std::string>{message});
}

TEST_F(QOVCoreTest, FailedReadAnswersFalseOnceThenServesTheRecordsReadBeforeIt) {
    // The first record is complete, and the second breaks off after its path, so the read fails
    // with one usable record already in the table.
    PutPackagedVersion(std::string(kHead) + Record("p/a", "aa") + ",\n" + "{\"path\":\"p/b\"\n]}");
    std::string res, md5;
    int size = 0;
    ClearLogs();
    // The lookup that triggers the failed read answers false even though "p/a" had been read by
    // then. The second lookup below finds the table filled and does not read the file again.
    EXPECT_FALSE(QOVCore::CheckOutVersionInfo("p/a", res, md5, size));
    ASSERT_EQ(LogsContaining("Version node is incomplete").size(), 1u);
    // The path in the message is the one that was asked for, not that of the broken record "p/b".
    EXPECT_NE(LogsContaining("Version node is incomplete")[0].find("\npath: p/a"),
              std::string::npos);
    EXPECT_TRUE(QOVCore::CheckOutVersionInfo("p/a", res, md5, size));
    EXPECT_EQ(md5, "aa");
}

TEST_F(QOVCoreTest, NoVersionFileAnywhereFailsWithItsName) {
    std::string res, md5;
    int size = 0;
    EXPECT_FALSE(QOVCore::CheckOutVersionInfo("p/a", res, md5, size));
    EXPECT_EQ(LogsContaining("Version file not found: version.json\npath: p/a").size(), 1u);
    EXPECT_EQ(QOVCore::GetVersion(), std::nullopt);
    // With no version file to read, GetVersion falls back on this preference. Before it is set
    // there is no version at all.
    engine::Prefs::SetString("__version__", "9.9");
    EXPECT_EQ(QOVCore::GetVersion(), std::optional<std::string>("9.9")) << "the stored one";
}

// ---- gift bags

struct GiftCase {
    const char* name;
    std::string path;
    bool rule;  // served by the rule, without the table
};

void PrintTo(const GiftCase& c, std::ostream* os) {
    *os << c.name;
}

// Exactly 32 hexadecimal digits in both cases. The near misses are cut from it: substr(1) leaves
// 31, and adding "0" to the full text gives 33.
const std::string kHex = "0123456789abcdefABCDEF0123456789";

class GiftbagTest : public QOVCoreTest, public ::testing::WithParamInterface<GiftCase> {};

TEST_P(GiftbagTest, DerivedNamesOrTheTable) {
    const GiftCase& c = GetParam();
    // Every path is also listed, so the table's answer tells the two apart.
    PutPackagedVersion(VersionFile({Record(c.path, "table")}));
    std::string res, md5;
    int size = -1;
    ASSERT_TRUE(QOVCore::CheckOutVersionInfo(c.path, res, md5, size));
    if (c.rule) {
        // Just the file name survives from the path, in its original spelling: "GIFT_x.BYTES"
        // becomes "gift_android/GIFT_x.BYTES".
        EXPECT_EQ(res, "gift_android/" + c.path.substr(c.path.rfind('/') + 1));
        // The prefix "_giftbagtextures/" has 17 characters, so the 32 digits that serve as the MD5
        // start at index 17.
        EXPECT_EQ(md5, c.path.substr(17, 32)) << "as written";
        // The listed record has size 1, so 0 also shows that the answer did not come from the
        // table.
        EXPECT_EQ(size, 0);
    } else {
        EXPECT_EQ(md5, "table");
    }
}

// A near miss breaks one condition at a time. NotHex keeps the length at 32 by replacing a digit
// with "g", BareFileName has nothing between "gift_" and ".bytes", and AnotherFolder puts a
// further folder after the digits. These fall through to the table instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Cases, GiftbagTest,
    ::testing::Values(
        GiftCase{"MixedCaseDigits", "_giftbagtextures/" + kHex + "/gift_x.bytes", true},
        GiftCase{"PrefixAndSuffixIgnoreCase", "_GiftBagTextures/" + kHex + "/GIFT_x.BYTES", true},
        GiftCase{"ThirtyOneDigits", "_giftbagtextures/" + kHex.substr(1) + "/gift_x.bytes", false},
        GiftCase{"ThirtyThreeDigits", "_giftbagtextures/" + kHex + "0/gift_x.bytes", false},
        GiftCase{"NotHex", "_giftbagtextures/" + kHex.substr(1) + "g/gift_x.bytes", false},
        GiftCase{"Backslash", "_giftbagtextures/" + kHex + "/gift_x\\y.bytes", false},
        GiftCase{"BareFileName", "_giftbagtextures/" + kHex + "/gift_.bytes", false},
        GiftCase{"AnotherFolder", "_giftbagtextures/" + kHex + "/a/gift_x.bytes", false},
        GiftCase{"NotAGift", "_giftbagtextures/" + kHex + "/icon_x.bytes", false},
        GiftCase{"OtherPrefix", "giftbagtextures/" + kHex + "/gift_x.bytes", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the cover decision

struct CoverCase {
    const char* name;
    // Overrules the other inputs. The case NewPackage has an old stored version, no engine flag
    // and the wrong architecture, and still asks for no clean-up.
    bool newPackage;
    const char* stored;  // "__version__"; null: none
    const char* flag;    // "__engine2022flag__"; null: none
    const char* arch;    // "__currarch__"; null: none
    // In bytes: 8 goes with a stored "arm64" and 4 with "arm". A mismatch in either direction is
    // the wrong architecture, while a missing stored value is not.
    int pointerSize;
    bool cover;
    Type type;
};

void PrintTo(const CoverCase& c, std::ostream* os) {
    *os << c.name;
}

class CoverDecisionTest : public QOVCoreTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(CoverDecisionTest, DecidesWhyDownloadedDataMustGo) {
    const CoverCase& c = GetParam();
    QOVApp::IsNewPackage = c.newPackage;
    // The fixed point that stored versions are compared with: "1.1.9" is older, while "1.2.0" and
    // "1.3" are not.
    engine::Application::SetVersion("1.2.0");
    engine::Application::SetPointerSize(c.pointerSize);
    // A null leaves the key unset, which is an input of its own: a missing engine flag asks for a
    // clean-up, but a missing version or architecture does not.
    if (c.stored) {
        engine::Prefs::SetString("__version__", c.stored);
    }
    if (c.flag) {
        engine::Prefs::SetString("__engine2022flag__", c.flag);
    }
    if (c.arch) {
        engine::Prefs::SetString("__currarch__", c.arch);
    }
    // No case expects this start value, so a decision that forgot to write its output would be
    // noticed.
    Type type = Type::PKG_2020;
    EXPECT_EQ(QOVCore::CheckPkgCoverError(type), c.cover);
    EXPECT_EQ(type, c.type);
}

// The rows also fix the order of the checks. An older version without an engine flag gives PKG,
// not PKG_2022, so the version is judged first. The rows for the architecture keep the version
// current and the flag set, so that neither of the earlier reasons applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoverDecisionTest,
    ::testing::Values(
        CoverCase{"NewPackage", true, "0.1", nullptr, "arm", 8, false, Type::NONE},
        CoverCase{"OlderStoredVersion", false, "1.1.9", "1.0", "arm64", 8, true, Type::PKG},
        CoverCase{"OlderVersionBeforeTheFlag", false, "1.1", nullptr, nullptr, 8, true, Type::PKG},
        CoverCase{"NoEngineFlag", false, "1.2.0", nullptr, "arm64", 8, true, Type::PKG_2022},
        CoverCase{"NewerAndNoArch", false, "1.3", "1.0", nullptr, 8, false, Type::NONE},
        CoverCase{"SameArchIgnoringCase", false, "1.2.0", "1.0", "ARM64", 8, false, Type::NONE},
        CoverCase{"ThirtyTwoBitDataIn64", false, "1.2.0", "1.0", "arm", 8, true, Type::WRONG_ARCH},
        CoverCase{"SixtyFourBitDataIn32", false, "1.2.0", "1.0", "arm64", 4, true,
                  Type::WRONG_ARCH},
        // Right after a clean-up nothing is stored until the scripts store a version.
        CoverCase{"NoStoredVersionAfterACleanUp", false, nullptr, "1.0", "arm64", 8, false,
                  Type::NONE}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the clean-up

class PkgUpdateTest : public QOVCoreTest {
protected:
    // An install over an older one: downloaded a, b, d, e and the scripts' leftovers.
    void OlderInstall(const std::string& downloadedVersion) {
        // The stored version 1.1.0 is older than 1.2.0, while the flag and the architecture are in
        // order, so the clean-up runs for the older version. Tests of the other reasons store
        // 1.2.0 again after calling this.
        engine::Application::SetVersion("1.2.0");
        engine::Prefs::SetString("__version__", "1.1.0");
        engine::Prefs::SetString("__engine2022flag__", "1.0.0");
        engine::Prefs::SetString("__engine2020flag__", "x");
        engine::Prefs::SetString("__currarch__", "arm64");
        engine::Prefs::SetInt("__IS__UPDATING__", 1);
        engine::Prefs::SetString("__tmp__version__", "1.1.1");
        PutRes("version.json", downloadedVersion);
        for (const char* name :
             {"a.bytes", "b.bytes", "d.bytes", "e.bytes", "src/main.lua", "sdkchat/c.bytes"}) {
            PutRes(name, name);
        }
        data_.Write("__tmp__res__/t", "t");
        data_.Write("Databases/download.db", "db");
        data_.Write("Databases/download_tmp.db-journal", "j");
        // A neighbour of the download databases that is not part of the download state and must
        // survive.
        data_.Write("Databases/keep.db", "k");
    }
    // Chosen to be compared with the downloaded list: "AA" differs from "aa" in case only, "b2"
    // differs from "b1", and e.bytes is not packaged at all.
    const std::string packaged_ = VersionFile(
        {Record("a.bytes", "AA"), Record("b.bytes", "b2"), Record("d.bytes", "dd")}, "1.2.0");
};

TEST_F(PkgUpdateTest, OlderVersionDeletesChangedResourcesAndTakesThePackagedVersionFile) {
    // The second record for a.bytes has an MD5 that does not match the packaged one. The file
    // would be deleted if a later duplicate replaced the first.
    OlderInstall(VersionFile({Record("a.bytes", "aa"), Record("b.bytes", "b1"),
                              Record("e.bytes", "ee"), Record("a.bytes", "zz")}));
    PutPackagedVersion(packaged_);
    QOVCore::CheckPkgUpdate();

    EXPECT_TRUE(data_.Exists(Res("a.bytes"))) << "same MD5 ignoring case (the first record)";
    EXPECT_FALSE(data_.Exists(Res("b.bytes"))) << "changed";
    EXPECT_FALSE(data_.Exists(Res("d.bytes"))) << "not in the downloaded list";
    EXPECT_TRUE(data_.Exists(Res("e.bytes"))) << "not packaged";
    EXPECT_FALSE(data_.Exists(Res("src")));
    EXPECT_FALSE(data_.Exists(Res("sdkchat")));
    EXPECT_FALSE(data_.Exists("__tmp__res__"));
    EXPECT_FALSE(data_.Exists("Databases/download.db"));
    EXPECT_FALSE(data_.Exists("Databases/download_tmp.db-journal"));
    EXPECT_TRUE(data_.Exists("Databases/keep.db"));
    // The packaged text is taken over unchanged, so later lookups, which prefer the downloaded
    // file, describe the new package.
    EXPECT_EQ(data_.Read(Res("version.json")), packaged_);
    // Removing the stored version is what keeps the next run from cleaning up again, as
    // CleanUpRunsOnceUntilTheScriptsStoreAVersion relies on.
    EXPECT_FALSE(engine::Prefs::HasKey("__version__"));
    // The fallback "?" tells a stored empty text from a missing key. The fallback 9 does the same
    // for the two integers below.
    EXPECT_EQ(engine::Prefs::GetString("__tmp__version__", "?"), "");
    EXPECT_EQ(engine::Prefs::GetInt("__IS__UPDATING__", 9), 0);
    EXPECT_EQ(engine::Prefs::GetInt("__IOS32__FIRST__UPDATED__", 9), 0);
    EXPECT_FALSE(engine::Prefs::HasKey("__engine2020flag__"));
    EXPECT_EQ(engine::Prefs::GetString("__engine2022flag__"), "1.0.0") << "kept when set";
}

TEST_F(PkgUpdateTest, MissingEngineFlagDeletesEveryPlatformsBundles) {
    OlderInstall(VersionFile({Record("a.bytes", "AA")}));
    // Equal to the application version, so the older-version reason does not apply and the missing
    // flag decides.
    engine::Prefs::SetString("__version__", "1.2.0");
    engine::Prefs::DeleteKey("__engine2022flag__");
    data_.Write("Bundles/iOS/x.bytes", "x");
    PutPackagedVersion(packaged_);
    QOVCore::CheckPkgUpdate();
    EXPECT_FALSE(data_.Exists("Bundles/iOS"));
    // Its MD5 equals the packaged one, so the per-file comparison would have kept it. This reason
    // removes the whole Bundles folder without comparing.
    EXPECT_FALSE(data_.Exists(Res("a.bytes")));
    EXPECT_EQ(data_.Read(Res("version.json")), packaged_);
    // A missing flag is filled with the application version, whereas an existing value such as
    // "1.0.0" is left as it is.
    EXPECT_EQ(engine::Prefs::GetString("__engine2022flag__"), "1.2.0");
}

// The downloaded MD5s agree with the packaged ones, so the resources stay although the
// architecture is wrong. The script folder goes regardless of any MD5.
TEST_F(PkgUpdateTest, WrongArchitectureCleansPerFileAndStoresTheNewOne) {
    OlderInstall(
        VersionFile({Record("a.bytes", "AA"), Record("b.bytes", "b2"), Record("d.bytes", "dd")}));
    engine::Prefs::SetString("__version__", "1.2.0");
    // A 64-bit process with data stored for "arm" is the mismatch. After the clean-up the stored
    // value must match the process, or the next start would find the same mismatch.
    engine::Prefs::SetString("__currarch__", "arm");
    PutPackagedVersion(packaged_);
    QOVCore::CheckPkgUpdate();
    EXPECT_TRUE(data_.Exists(Res("a.bytes")));
    EXPECT_TRUE(data_.Exists(Res("b.bytes")));
    EXPECT_FALSE(data_.Exists(Res("src")));
    EXPECT_EQ(engine::Prefs::GetString("__currarch__"), "arm64");
}

TEST_F(PkgUpdateTest, CorruptDownloadedVersionFileCountsAsAbsentAndTheRunGoesOn) {
    // The text breaks off inside its first record, so it yields no MD5 to compare with.
    OlderInstall("{\"version\":\"1.1.0\",\"resources\":[{\"path\":");
    PutPackagedVersion(packaged_);
    ClearLogs();
    QOVCore::CheckPkgUpdate();
    const auto lines = LogsContaining("unreadable downloaded version file");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Bundles/Android/version.json"), std::string::npos) << lines[0];
    // Nothing vouches for the downloaded copies: every packaged one goes, the rest stays.
    EXPECT_FALSE(data_.Exists(Res("a.bytes")));
    EXPECT_FALSE(data_.Exists(Res("b.bytes")));
    EXPECT_TRUE(data_.Exists(Res("e.bytes")));
    EXPECT_EQ(data_.Read(Res("version.json")), packaged_) << "the clean-up finished";
    EXPECT_FALSE(engine::Prefs::HasKey("__version__"));
}

TEST_F(PkgUpdateTest, CorruptPackagedVersionFileDeletesNothingPerFile) {
    OlderInstall(VersionFile({Record("a.bytes", "aa")}));
    // Without a readable packaged list there is no telling which downloaded files the package
    // replaces, so the per-file step has nothing to work from and keeps them.
    PutPackagedVersion("{\"resources\":[{\"path\":\"a.bytes\",");
    ClearLogs();
    QOVCore::CheckPkgUpdate();
    EXPECT_EQ(LogsContaining("unreadable packaged version file").size(), 1u);
    for (const char* name : {"a.bytes", "b.bytes", "d.bytes", "e.bytes"}) {
        EXPECT_TRUE(data_.Exists(Res(name))) << name;
    }
    EXPECT_FALSE(data_.Exists(Res("src"))) << "the rest of the clean-up still runs";
}

TEST_F(PkgUpdateTest, MissingPackagedVersionFileLeavesAnEmptyDownloadedOne) {
    OlderInstall(VersionFile({Record("a.bytes", "aa")}));
    QOVCore::CheckPkgUpdate();
    ASSERT_TRUE(data_.Exists(Res("version.json")));
    // The previous list is overwritten with nothing rather than kept or removed, so the old
    // records no longer describe the resources.
    EXPECT_EQ(data_.Read(Res("version.json")), "");
    EXPECT_TRUE(data_.Exists(Res("a.bytes")));
}

TEST_F(PkgUpdateTest, NothingToCleanStillMarksTheEngineAndTheArchitecture) {
    // A new package asks for no clean-up, so the file survives. The preferences checked below are
    // written on this path too.
    QOVApp::IsNewPackage = true;
    engine::Prefs::SetString("__engine2020flag__", "old");
    PutRes("a.bytes", "a");
    QOVCore::CheckPkgUpdate();
    EXPECT_TRUE(data_.Exists(Res("a.bytes")));
    EXPECT_EQ(engine::Prefs::GetString("__engine2022flag__"), "1.0.0");
    EXPECT_FALSE(engine::Prefs::HasKey("__engine2020flag__"));
    EXPECT_EQ(engine::Prefs::GetString("__currarch__"), "arm64");
}

TEST_F(PkgUpdateTest, CleanUpRunsOnceUntilTheScriptsStoreAVersion) {
    OlderInstall(VersionFile({Record("a.bytes", "aa")}));
    PutPackagedVersion(packaged_);
    QOVCore::CheckPkgUpdate();
    // The scripts download since; a soft restart runs the run step again.
    PutRes("src/new.lua", "new");
    PutRes("version.json", "downloaded");
    // No version is stored after the first run, and the decision reads that as nothing to clean.
    QOVCore::CheckPkgUpdate();
    EXPECT_TRUE(data_.Exists(Res("src/new.lua")));
    EXPECT_EQ(data_.Read(Res("version.json")), "downloaded");
}

// ---- the collection experiment

TEST_F(QOVCoreTest, ExperimentGroupPicksTheStrategyAndItsStage) {
    struct Case {
        const char* answer;
        const char* force;
        std::string group;
        int stage;
    };
    // An answer of "B" leads to stage 8 and "C" to stage 7, while "A" and an empty answer both
    // lead to stage 9. In the last row the forced "C" beats the answered "A".
    for (const Case& c : {Case{"B", "", "B", 8}, Case{"C", "", "C", 7}, Case{"A", "", "A", 9},
                          Case{"", "", "", 9}, Case{"A", "C", "C", 7}}) {
        // Recorded calls add up across the passes. Without this, the exact comparison of stages
        // and the single upload would fail from the second pass on.
        engine::NativeBridge::Default().ClearRecordedCalls();
        engine::NativeBridge::Default().SetAnswer("getSdkResult", "devideGroups",
                                                  std::string(c.answer));
        QOVConf::ForceGCStrategyAB = c.force;
        // Put back for each pass, since the row with the empty answer expects the strategy to stay
        // as it was and would otherwise inherit the previous group.
        AbstractLoader::GCStrategy = "A";
        QOVCore::InitGCStrategyAB();
        // Stage 6 is sent before the group is known, and the group's own stage follows it.
        EXPECT_EQ(Stages(), (std::vector<int>{6, c.stage})) << c.answer << c.force;
        EXPECT_EQ(AbstractLoader::GCStrategy, c.group.empty() ? "A" : c.group);
        // The group is stored even when it is empty. The fallback "?" would show a key that was
        // not written.
        EXPECT_EQ(engine::Prefs::GetString("GCStrategyAB", "?"), c.group);
        auto uploads = Calls("callSdk", "uploadTargetExperimentalLog");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_NE(
            std::get<std::string>(uploads[0].args[1]).find("\"trackingGroup\":\"" + c.group + "\""),
            std::string::npos);
        // Log lines are not cleared between passes, so more than one can match. Group "C" occurs
        // twice, and the empty group matches the lines of the other groups too.
        EXPECT_EQ(LogsStartingWith("GCStrategy : " + c.group).size() >= 1, true);
    }
}

TEST_F(QOVCoreTest, FormerWhiteListDeviceKeepsItsGroupOrDrawsOne) {
    engine::Prefs::SetInt("__used_to_be_white_ip__", 1);
    engine::Prefs::SetString("GCStrategyAB", "B");
    // The native side would answer "C", so keeping "B" shows that the stored group wins on such a
    // device.
    engine::NativeBridge::Default().SetAnswer("getSdkResult", "devideGroups", std::string("C"));
    QOVCore::InitGCStrategyAB();
    EXPECT_EQ(AbstractLoader::GCStrategy, "B");
    EXPECT_EQ(Stages(), (std::vector<int>{6, 8}));
    EXPECT_EQ(LogsStartingWith("__used_to_be_white_ip__").size(), 1u);

    // No stored group: a draw above 50 of the seeded source gives "B", else "C".
    std::set<std::string> seen;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // An empty stored group counts as none. It is emptied for each seed so that a group kept
        // from the previous pass cannot replace the draw.
        engine::Prefs::SetString("GCStrategyAB", "");
        engine::Random::InitState(seed);
        const std::string expected = engine::Random::Range(0, 100) > 50 ? "B" : "C";
        // The prediction has used up the first number of this seed. Seeding again lets
        // InitGCStrategyAB draw the same one. The comparison is strict, so 50 gives "C" and 51
        // gives "B".
        engine::Random::InitState(seed);
        engine::NativeBridge::Default().ClearRecordedCalls();
        QOVCore::InitGCStrategyAB();
        EXPECT_EQ(AbstractLoader::GCStrategy, expected) << seed;
        EXPECT_EQ(Stages(), (std::vector<int>{6, expected == "B" ? 8 : 7})) << seed;
        seen.insert(expected);
    }
    // Guards the loop itself: if the 20 seeds led to one group, the other branch would have gone
    // untested.
    EXPECT_EQ(seen.size(), 2u) << "both groups drawn";
}

TEST_F(QOVCoreTest, ClosedExperimentSendsOnlyStageSixAndKeepsTheDefault) {
    QOVConf::CloseGCStrategyAB = true;
    engine::NativeBridge::Default().SetAnswer("getSdkResult", "devideGroups", std::string("C"));
    QOVCore::InitGCStrategyAB();
    EXPECT_EQ(Stages(), std::vector<int>{6});
    EXPECT_EQ(AbstractLoader::GCStrategy, "A");
    // A closed experiment does not ask the native side for a group, so the prepared answer "C" has
    // no effect.
    EXPECT_TRUE(Calls("getSdkResult", "devideGroups").empty());
    EXPECT_FALSE(engine::Prefs::HasKey("GCStrategyAB"));
}

// ---- reset

TEST_F(QOVCoreTest, ResetRestoresTheEngineSettingsAndForgetsTheCaches) {
    engine::NativeBridge::Default().SetAnswer("getLang", std::string("de_de"));
    engine::NativeBridge::Default().SetAnswer("getDeviceID", std::string("abc"));
    // The native side reports "de_de", which is not among the supported languages at this point,
    // so the answer falls back to "en_us".
    EXPECT_EQ(QOVUtils::GetGameLang(), "en_us");
    QOVConf::SupportLangs = std::vector<std::string>{"de_de"};
    EXPECT_EQ(QOVUtils::GetGameLang(), "en_us") << "cached until the reset";
    // These two are called to fill the device id caches that Reset must bring back to 0.
    QOVUtils::GetDeviceID2Int();
    QOVUtils::GetDeviceID2Long();
    PutPackagedVersion(VersionFile({Record("p/a", "aa")}));
    // Loads the table, so that the count of 0 after the reset means it was dropped.
    ASSERT_TRUE(QOVCore::InitVersionNodes());
    engine::RenderSettings::fog = true;

    QOVCore* core = engine::SceneObject::Create("core")->AddComponent<QOVCore>();
    core->Reset();
    EXPECT_EQ(QOVCore::GameLang(), "");
    EXPECT_EQ(QOVCore::DeviceID2Int(), 0);
    EXPECT_EQ(QOVCore::DeviceID2Long(), 0);
    EXPECT_EQ(QOVCore::VersionNodeCount(), 0u);
    EXPECT_EQ(engine::Application::targetFrameRate(), 30);
    EXPECT_EQ(QOVCore::FrameRate(), 30);
    EXPECT_EQ(engine::Application::backgroundLoadingPriority(), engine::ThreadPriority::Low);
    EXPECT_EQ(engine::Screen::sleepTimeout(), -1);
    EXPECT_FALSE(engine::RenderSettings::fog);
    EXPECT_EQ(engine::RenderSettings::ambientMode, engine::AmbientMode::Flat);
    EXPECT_FLOAT_EQ(engine::RenderSettings::ambientLight.g, 0.6f);
    EXPECT_FLOAT_EQ(engine::RenderSettings::ambientLight.a, 1.0f);
    // The supported languages were changed before the reset, but only now is the language worked
    // out again with them.
    EXPECT_EQ(QOVUtils::GetGameLang(), "de_de") << "the new language after the restart";
}

// ---- render pipeline

class PipelineTest : public QOVCoreTest {
protected:
    void SetUp() override {
        // Must come first: the base set-up resets the services and would discard the loader
        // installed below.
        QOVCoreTest::SetUp();
        post_ = engine::NewObject<engine::PostProcessData>();
        settings_ = engine::NewObject<engine::RenderPipelineAsset>();
        // The lambda uses the fixture through this. The base TearDown resets the services, so the
        // hook does not outlive the objects it points to.
        QOVCore::Services().LoadAsset = [this](const std::string& path,
                                               const engine::TypeInfo&) -> engine::Object* {
            loads_.push_back(path);
            if (path == "RenderPipeline/Asset/PostProcessData") {
                return post_;
            }
            // The flag is read when the asset is loaded, so a test can still set it after SetUp. A
            // path other than the post-processing one is answered with the pipeline settings.
            return settingsMissing_ ? nullptr : settings_;
        };
    }
    engine::PostProcessData* post_ = nullptr;
    engine::RenderPipelineAsset* settings_ = nullptr;
    bool settingsMissing_ = false;
    std::vector<std::string> loads_;
};

TEST_F(PipelineTest, ForwardRendererGetsThePostProcessingAndThePipelineIsInstalled) {
    auto* forward = engine::NewObject<engine::ForwardRendererData>();
    settings_->rendererDataList.push_back(engine::Handle<engine::ScriptableRendererData>(forward));
    QOVCore::ReloadPipeline();
    // The post-processing data is loaded before the settings that receive it.
    EXPECT_EQ(loads_, (std::vector<std::string>{"RenderPipeline/Asset/PostProcessData",
                                                "RenderPipeline/Asset/RenderPipelineAsset"}));
    EXPECT_EQ(forward->postProcessData.Get(), post_);
    EXPECT_EQ(engine::GraphicsSettings::renderPipelineAsset.Get(), settings_);
    EXPECT_EQ(engine::QualitySettings::renderPipeline.Get(), settings_);
}

TEST_F(PipelineTest, OtherRendererKindIsLeftAlone) {
    // A renderer of the base kind has no place for the post-processing data. It is passed over,
    // and the pipeline is still installed.
    auto* other = engine::NewObject<engine::ScriptableRendererData>();
    settings_->rendererDataList.push_back(engine::Handle<engine::ScriptableRendererData>(other));
    QOVCore::ReloadPipeline();
    EXPECT_EQ(engine::GraphicsSettings::renderPipelineAsset.Get(), settings_);
}

TEST_F(PipelineTest, EmptyRendererListIsSkippedWithOneLine) {
    // The settings made in SetUp have no renderer until a test adds one. An earlier pipeline is
    // installed first, to show that it stays in place rather than being cleared.
    auto* previous = engine::NewObject<engine::RenderPipelineAsset>();
    engine::GraphicsSettings::renderPipelineAsset = previous;
    ClearLogs();
    QOVCore::ReloadPipeline();
    EXPECT_EQ(LogsContaining("render pipeline settings without a renderer").size(), 1u);
    EXPECT_EQ(engine::GraphicsSettings::renderPipelineAsset.Get(), previous);
    EXPECT_FALSE(engine::QualitySettings::renderPipeline);
}

TEST_F(PipelineTest, MissingSettingsChangeNothing) {
    settingsMissing_ = true;
    ClearLogs();
    QOVCore::ReloadPipeline();
    EXPECT_FALSE(engine::GraphicsSettings::renderPipelineAsset);
    // Missing settings are passed over silently, unlike an empty renderer list, which logs one
    // line.
    EXPECT_TRUE(LogsContaining("QOVCore").empty());
}

// ---- font pre-fill, right-to-left, device record, UI root

TEST_F(QOVCoreTest, FontPrefillAsksForTheLanguagesFontsThenTheCharacters) {
    std::vector<std::string> calls;
    std::string text;
    QOVCore::Services().SetupFontNames = [&](const std::string& lang) {
        calls.push_back("fonts " + lang);
    };
    QOVCore::Services().RequestFontCharacters = [&](std::string_view t) {
        calls.push_back("chars");
        text = std::string(t);
    };
    // Sets the cached language directly, so the font request does not depend on a native answer.
    QOVUtils::GameLang = "zh_tw";
    QOVCore::InitFontTexture();
    EXPECT_EQ(calls, (std::vector<std::string>{"fonts zh_tw", "chars"}));
    // Counted in bytes: 4000 characters of three bytes each in UTF-8.
    EXPECT_EQ(text.size(), 12000u);
    EXPECT_EQ(text.rfind("五于天末开下理事画现", 0), 0u);
    std::set<std::string> distinct;
    // Steps over whole characters, which works because each one takes three bytes. Of the 4000
    // characters 2684 differ, so the text contains repeats.
    for (size_t i = 0; i + 3 <= text.size(); i += 3) {
        distinct.insert(text.substr(i, 3));
    }
    EXPECT_EQ(distinct.size(), 2684u);
}

TEST_F(QOVCoreTest, RightToLeftFromTheLanguageOrTheStoredSwitch) {
    // Either source is enough: "en_us" with the switch at 1 is right-to-left, and "ar_sa" stays so
    // with the switch at -1. Two true rows come before the first false one, which shows that a
    // call also turns the flag off again.
    for (auto [lang, forced, arabic] :
         {std::tuple{"ar_sa", 0, true}, std::tuple{"AR_EG", 0, true}, std::tuple{"en_us", 0, false},
          std::tuple{"", 0, false}, std::tuple{"en_us", 1, true}, std::tuple{"ar_sa", -1, true}}) {
        engine::Prefs::SetInt("__is_arabic__", forced);
        QOVCore::CheckArabic(lang);
        EXPECT_EQ(QOVCore::IsArabic, arabic) << lang << " " << forced;
    }
}

TEST_F(QOVCoreTest, DeviceRecordHasItsMembersInOrder) {
    engine::SystemInfo::SetFact("batteryLevel", 0.25f);
    engine::SystemInfo::SetFact("graphicsDeviceType", std::string("Vulkan"));
    engine::Screen::SetResolution(1280, 720, false);
    engine::Screen::SetDpi(200);
    QOVCore::RecordDeviceInfo();
    // The ordered type keeps the members as they were written. The plain json type sorts its keys
    // and would make the checks of the order below meaningless.
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(QOVUtils::GetDeviceInfo());
    ASSERT_EQ(record.size(), 88u);
    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys.front(), "batteryLevel");
    // The record has 88 members, and the last five are computed or come from the screen. Index 82
    // is therefore the last of the 83 that stand before them.
    EXPECT_EQ(keys[82], "usesReversedZBuffer");
    EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
              (std::vector<std::string>{"supportsAstc", "supportsPvrtc", "screenWidth",
                                        "screenHeight", "screenDpi"}));
    EXPECT_FLOAT_EQ(record["batteryLevel"].get<float>(), 0.25f);
    EXPECT_EQ(record["graphicsDeviceType"], "Vulkan");
    EXPECT_EQ(record["supportsInstancing"], true);
    EXPECT_EQ(record["supportsMultisampledTextures"], 1);
    EXPECT_EQ(record["unsupportedIdentifier"], "n/a");
    EXPECT_EQ(record["supportsAstc"], false);
    EXPECT_EQ(record["screenWidth"], 1280);
    EXPECT_EQ(record["screenHeight"], 720);
    // A single recording writes this heading twice.
    EXPECT_EQ(LogsContaining("=== DEVICE INFO ===").size(), 2u);
    for (const auto& item : record.items()) {
        // A null value marks a member for which no value was obtained, so a new member without a
        // source fails here by name.
        EXPECT_FALSE(item.value().is_null()) << item.key() << " has no engine query";
    }
}

TEST_F(QOVCoreTest, AstcNeedsAllSixBlockSizesAndPvrtcBothFormats) {
    const std::vector<std::string> blocks = {"ASTC_4x4", "ASTC_5x5",   "ASTC_6x6",
                                             "ASTC_8x8", "ASTC_10x10", "ASTC_12x12"};
    // Leaves out one block size at a time, so a check that skipped a size would be caught on that
    // size's pass.
    for (size_t missing = 0; missing < blocks.size(); ++missing) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            engine::SystemInfo::SetSupports(blocks[i], i != missing);
        }
        EXPECT_FALSE(QOVCore::IsSupportASTC()) << blocks[missing];
    }
    // The last pass left just the final block size unsupported, so this completes the set of six.
    engine::SystemInfo::SetSupports(blocks.back(), true);
    engine::SystemInfo::SetSupports(blocks.front(), true);
    EXPECT_TRUE(QOVCore::IsSupportASTC());
    engine::SystemInfo::SetSupports("PVRTC_RGB4", true);
    QOVCore::RecordDeviceInfo();
    EXPECT_EQ(nlohmann::json::parse(QOVUtils::GetDeviceInfo())["supportsPvrtc"], false);
    engine::SystemInfo::SetSupports("PVRTC_RGBA4", true);
    // The device text is built by the recording, so it is recorded again after a format changes.
    QOVCore::RecordDeviceInfo();
    EXPECT_EQ(nlohmann::json::parse(QOVUtils::GetDeviceInfo())["supportsPvrtc"], true);
    EXPECT_EQ(nlohmann::json::parse(QOVUtils::GetDeviceInfo())["supportsAstc"], true);
}

TEST_F(QOVCoreTest, BootUIRootIsFoundOnceAndHeldByHandle) {
    QOVCore* core = engine::SceneObject::Create("core")->AddComponent<QOVCore>();
    EXPECT_FALSE(core->loadingUIRoot()) << "no tagged object yet";
    engine::SceneObject* rootObject = engine::SceneObject::Create("BootUIRoot");
    // The tag is what the lookup goes by: the second object below has another name but the same
    // tag, and is found as well.
    rootObject->tag = "BootUIRoot";
    engine::UIRoot* root = rootObject->AddComponent<engine::UIRoot>();
    root->ignoreScaleResize = true;
    EXPECT_EQ(core->loadingUIRoot().Get(), root);
    EXPECT_FALSE(root->ignoreScaleResize);
    // Switched back on by hand so that a second lookup that went through the set-up again would be
    // noticed.
    root->ignoreScaleResize = true;
    EXPECT_EQ(core->loadingUIRoot().Get(), root);
    EXPECT_TRUE(root->ignoreScaleResize) << "set once, when found";

    engine::Object::DestroyImmediate(rootObject);
    Step();
    // The handle to the destroyed root reads as empty instead of dangling. The lookup then
    // searches again and can pick up a new root, as the end of the test shows.
    EXPECT_FALSE(core->loadingUIRoot()) << "a destroyed root reads as none";
    engine::SceneObject* next = engine::SceneObject::Create("BootUIRoot2");
    next->tag = "BootUIRoot";
    engine::UIRoot* nextRoot = next->AddComponent<engine::UIRoot>();
    EXPECT_EQ(core->loadingUIRoot().Get(), nextRoot);
}

// ---- the run step

TEST_F(QOVCoreTest, RunStepsComeInOrderAndTheConfigurationIsReadBeforeTheExperiment) {
    std::vector<std::string> steps;
    CoreServices& s = QOVCore::Services();
    s.ReloadManifest = [&] { steps.push_back("manifest"); };
    s.LoadAsset = [&](const std::string& path, const engine::TypeInfo&) -> engine::Object* {
        steps.push_back("load " + path.substr(path.rfind('/') + 1));
        // Returning no asset makes the pipeline step stop early without a failure, and the steps
        // after it still run.
        return nullptr;
    };
    s.SetupFontNames = [&](const std::string& lang) { steps.push_back("fonts " + lang); };
    s.RequestFontCharacters = [&](std::string_view) { steps.push_back("chars"); };
    // A handler is used instead of a fixed answer so that the moment of the question enters the
    // list of steps.
    engine::NativeBridge::Default().SetHandler("getSdkResult", [&](const engine::NativeArgs& a) {
        steps.push_back("groups");
        (void)a;
        return engine::NativeValue(std::string("A"));
    });
    engine::NativeBridge::Default().SetAnswer("getLang", std::string("ar_sa"));
    // The forced "C" contradicts the answered "A", so the resulting strategy shows whether the
    // configuration was in place before the experiment ran. The language list must include "ar_sa"
    // for the reported language to be accepted.
    package_.Write("Bundles/Android/config.json",
                   R"({"force_gcstrategy_ab": "C", "support_langs": ["en_us", "ar_sa"]})");
    // Keeps the package check from cleaning up, while it still stores the architecture that is
    // checked at the end.
    QOVApp::IsNewPackage = true;

    QOVCore* core = engine::SceneObject::Create("core")->AddComponent<QOVCore>();
    core->Run();
    EXPECT_EQ(steps,
              (std::vector<std::string>{"manifest", "groups", "load PostProcessData",
                                        "load RenderPipelineAsset", "fonts ar_sa", "chars"}));
    EXPECT_EQ(AbstractLoader::GCStrategy, "C") << "the configuration was read first";
    EXPECT_TRUE(QOVCore::IsArabic);
    EXPECT_FALSE(QOVUtils::GetDeviceInfo().empty());
    EXPECT_EQ(engine::Prefs::GetString("__currarch__"), "arm64") << "the package check ran";
}

TEST_F(QOVCoreTest, ConfigurationPrefersTheDownloadedCopyAndFallsBackOnABrokenOne) {
    package_.Write("Bundles/Android/config.json", R"({"tag": "packaged"})");
    QOVCore::InitEngineConfig();
    EXPECT_EQ(QOVConf::Tag, "packaged");
    PutRes("config.json", R"({"tag": "downloaded"})");
    QOVCore::InitEngineConfig();
    EXPECT_EQ(QOVConf::Tag, "downloaded");
    // The broken copy is still the preferred one, but it cannot be parsed. The tag must come from
    // the package again and not remain "downloaded" from the previous read.
    PutRes("config.json", R"({"tag": )");
    QOVCore::InitEngineConfig();
    EXPECT_EQ(QOVConf::Tag, "packaged");
}

}  // namespace
}  // namespace qov::test
