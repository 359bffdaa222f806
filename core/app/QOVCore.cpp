/*
 * Carries out the start-up sequence of the core and answers lookups in the version file. Run
 * clears out stale downloads first, then reloads the manifest and configuration, picks the
 * collection strategy, installs the render pipeline, prepares fonts and records the device. The
 * version file is scanned by hand on the first lookup, and its records and version stay in two
 * static caches until ForgetVersionTable drops them. CheckPkgUpdate and Reset both drop them, so
 * the next lookup reads the file afresh. Engine calls that tests need to intercept go through the
 * replaceable table behind Services.
 */
#include "core/app/QOVCore.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <map>

#include <nlohmann/json.hpp>

#include "core/app/FontPrefillText.h"
#include "core/app/QOVApp.h"
#include "core/base/ApkUtils.h"
#include "core/base/FileUtils.h"
#include "core/base/JsonReader.h"
#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/app/Random.h"
#include "engine/app/Screen.h"
#include "engine/app/SystemInfo.h"
#include "engine/app/Utf8.h"
#include "engine/object/SceneObject.h"
#include "engine/render/GraphicsSettings.h"
#include "engine/render/RenderPipelineAsset.h"
#include "engine/render/RenderSettings.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/ui/UIRoot.h"
#include "platform/QOVSDK.h"
#include "resources/AbstractLoader.h"
#include "script/StringExt.h"

namespace qov {

// Holding a table means that a read was attempted, not that it succeeded: InitVersionNodes creates
// it before opening the file and does not try again while it exists.
std::optional<QOVCore::VersionTable> QOVCore::versionConfig_;
// Filled by the scan of the version file, or by GetVersion from the stored "__version__" when the
// scan found none.
std::optional<std::string> QOVCore::version_;

namespace {

// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add([] {
    QOVCore::ForgetVersionTable();
    QOVCore::IsArabic = false;
});

constexpr std::string_view kTag = "QOVCore";
constexpr std::string_view kNodeTag = "Version Node";
constexpr const char* kUIRootTag = "BootUIRoot";

// The keys include their quotes and colon and are matched byte for byte, so a file with a space
// around the colon would not be recognised.
constexpr std::string_view kVersionKey = "\"version\":";
// A record is found by this opening, so "path" has to be its first field.
constexpr std::string_view kRecordStart = "{\"path\":";
constexpr std::string_view kPathKey = "\"path\":";
constexpr std::string_view kResKey = "\"res\":";
constexpr std::string_view kMd5Key = "\"md5\":";
constexpr std::string_view kSizeKey = "\"size\":";
constexpr std::string_view kTypeKey = "\"type\":";

constexpr std::string_view kGiftbagPrefix = "_giftbagtextures/";
constexpr size_t kGiftbagHexLength = 32;

constexpr const char* kExperimentId = "7jxua";

using Json = nlohmann::ordered_json;

// The table is built on first use, which keeps it independent of the order of static
// initialisation. Callers get a reference to the one instance, so a replaced entry takes effect
// everywhere.
CoreServices& ServiceTable() {
    static CoreServices services = CoreServices::Real();
    return services;
}

// First `needle` in `haystack` at or after `from`. glibc's memmem skips ahead by a shift
// table, where a find that starts at every quote of a record costs several times more.
size_t Find(std::string_view haystack, std::string_view needle, size_t from = 0) {
    // The lengths are unsigned: without this test a start past the end would wrap the remaining
    // length to a huge value. A start equal to the size is allowed and leaves nothing to search.
    if (from > haystack.size()) {
        return std::string_view::npos;
    }
    const void* at =
        ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - haystack.data())
              : std::string_view::npos;
}

// Works on ASCII letters alone and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool IStartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && IEquals(s.substr(0, prefix.size()), prefix);
}

// The length test has to come before the subtraction, which would wrap for a string shorter than
// the suffix.
bool IEndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && IEquals(s.substr(s.size() - suffix.size()), suffix);
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A "/" may be written "\/" inside the file's strings.
std::string Unescaped(std::string_view s) {
    // Most of the work is avoided for text without a backslash, which is copied in one go.
    if (s.find('\\') == std::string_view::npos) {
        return std::string(s);
    }
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the pair "\/" is reduced, so "a\/b" becomes "a/b"; other escapes keep both
        // characters. The bound check lets a backslash at the very end through as it is.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '/') {
            out += '/';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Text as a text reader sees it: no byte-order mark, broken bytes as U+FFFD.
std::string AsText(std::string bytes) {
    // The casts matter where plain char is signed: 0xEF would then be held as a negative number
    // and never compare equal.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF) {
        bytes.erase(0, 3);
    }
    if (auto repaired = engine::Utf8::Repair(bytes)) {
        return std::move(*repaired);
    }
    return bytes;
}

// One record "{"path":...}"; the failure's text, or nullopt once added.
std::optional<std::string> ReadRecord(std::string_view record, QOVCore::VersionTable& table) {
    using Q = QOVCore;
    // The fields are views into the record, and nothing is copied until the record has passed its
    // checks. Path, size and type are required, while a missing res or md5 becomes an empty
    // string.
    std::optional<std::string_view> res = Q::GetTargetTypeString(kResKey, record, "\"", true);
    std::optional<std::string_view> path = Q::GetTargetTypeString(kPathKey, record, "\"", true);
    std::optional<std::string_view> md5 = Q::GetTargetTypeString(kMd5Key, record, "\"", true);
    if (!path) {
        return "Version node has no path: " + std::string(record);
    }
    // Size is read up to the closing brace and type, below, up to a comma, so size must be the
    // last field and type must have another after it. In {"path":"a","type":1,"size":20} they give
    // "20" and "1".
    std::optional<std::string_view> sizeText = Q::GetTargetTypeString(kSizeKey, record, "}", false);
    std::optional<int32_t> size = sizeText ? StringExt::TryToInt32(*sizeText) : std::nullopt;
    if (!size) {
        return "Version node size is not a 32-bit number: " + std::string(record);
    }
    std::optional<std::string_view> typeText = Q::GetTargetTypeString(kTypeKey, record, ",", false);
    std::optional<int32_t> type = typeText ? StringExt::TryToInt32(*typeText) : std::nullopt;
    if (!type) {
        return "Version node type is not a 32-bit number: " + std::string(record);
    }
    std::string key = Unescaped(*path);
    // The first record of a path stays in the table and a later one is reported. The comparison
    // uses the unescaped path, so "a\/b" and "a/b" count as the same.
    if (table.find(key) != table.end()) {
        return "Version node path is listed twice: " + key;
    }
    Q::VersionNode node;
    node.res = res ? Unescaped(*res) : std::string();
    node.md5 = md5 ? std::string(*md5) : std::string();
    node.size = *size;
    node.type = *type;
    node.path = key;
    // The node took its own copy of the path above, so the key can be moved into the table here.
    table.emplace(std::move(key), std::move(node));
    return std::nullopt;
}

// Path -> md5 of a version file's "resources"; the first record of a path wins. nullopt
// when the text is no JSON.
std::optional<std::map<std::string, std::string>> ResourceMd5s(std::string_view text) {
    std::optional<Json> root = JsonReader::Parse(text);
    if (!root) {
        return std::nullopt;
    }
    std::map<std::string, std::string> md5s;
    const Json* resources = JsonReader::GetMember(*root, "resources");
    // A document without a "resources" array gives an empty map, which callers can tell apart from
    // the nullopt of unparsable text.
    if (JsonReader::IsArray(resources)) {
        for (const Json& record : *resources) {
            md5s.emplace(JsonReader::GetMemberText(record, "path"),
                         JsonReader::GetMemberText(record, "md5"));
        }
    }
    return md5s;
}

// The capability queries of the device record, in the record's order.
constexpr std::array<std::string_view, 83> kDeviceQueries = {
    "batteryLevel",
    "batteryStatus",
    "constantBufferOffsetAlignment",
    "copyTextureSupport",
    "deviceModel",
    "deviceName",
    "deviceType",
    "deviceUniqueIdentifier",
    "graphicsDeviceID",
    "graphicsDeviceName",
    "graphicsDeviceType",
    "graphicsDeviceVendor",
    "graphicsDeviceVendorID",
    "graphicsDeviceVersion",
    "graphicsMemorySize",
    "graphicsMultiThreaded",
    "graphicsShaderLevel",
    "graphicsUVStartsAtTop",
    "hasDynamicUniformArrayIndexingInFragmentShaders",
    "hasHiddenSurfaceRemovalOnGPU",
    "hasMipMaxLevel",
    "hdrDisplaySupportFlags",
    "maxComputeBufferInputsCompute",
    "maxComputeBufferInputsDomain",
    "maxComputeBufferInputsFragment",
    "maxComputeBufferInputsGeometry",
    "maxComputeBufferInputsHull",
    "maxComputeBufferInputsVertex",
    "maxComputeWorkGroupSize",
    "maxComputeWorkGroupSizeX",
    "maxComputeWorkGroupSizeY",
    "maxComputeWorkGroupSizeZ",
    "maxCubemapSize",
    "maxTextureSize",
    "npotSupport",
    "operatingSystem",
    "operatingSystemFamily",
    "processorCount",
    "processorFrequency",
    "processorType",
    "renderingThreadingMode",
    "supportedRandomWriteTargetCount",
    "supportedRenderTargetCount",
    "supports2DArrayTextures",
    "supports32bitsIndexBuffer",
    "supports3DRenderTextures",
    "supports3DTextures",
    "supportsAccelerometer",
    "supportsAsyncCompute",
    "supportsAsyncGPUReadback",
    "supportsAudio",
    "supportsCompressed3DTextures",
    "supportsComputeShaders",
    "supportsConservativeRaster",
    "supportsCubemapArrayTextures",
    "supportsGeometryShaders",
    "supportsGpuRecorder",
    "supportsGraphicsFence",
    "supportsGyroscope",
    "supportsHardwareQuadTopology",
    "supportsInstancing",
    "supportsLocationService",
    "supportsMipStreaming",
    "supportsMotionVectors",
    "supportsMultisampleAutoResolve",
    "supportsMultisampled2DArrayTextures",
    "supportsMultisampledTextures",
    "supportsMultiview",
    "supportsRawShadowDepthSampling",
    "supportsRayTracing",
    "supportsRenderTargetArrayIndexFromVertexShader",
    "supportsSeparatedRenderTargetsBlend",
    "supportsSetConstantBuffer",
    "supportsShadows",
    "supportsSparseTextures",
    "supportsStoreAndResolveAction",
    "supportsTessellationShaders",
    "supportsTextureWrapMirrorOnce",
    "supportsVibration",
    "systemMemorySize",
    "unsupportedIdentifier",
    "usesLoadStoreActions",
    "usesReversedZBuffer",
};

// A fact the engine cannot give becomes a JSON null, so its name still appears in the device
// record.
Json ToJson(const std::optional<engine::DeviceFact>& fact) {
    if (!fact) {
        return nullptr;
    }
    return std::visit([](const auto& v) { return Json(v); }, *fact);
}

void Funnel(const std::string& desc, int stageId) {
    QOVUtils::LogGameLoginEvent(desc, stageId, engine::Application::version(), true);
}

}  // namespace

// ---- instance and caches

void QOVCore::OnCreate() {
    Publish();
}

void QOVCore::OnDestroy() {
    Withdraw();
}

const std::string& QOVCore::GameLang() {
    return QOVUtils::GameLang;
}

int32_t QOVCore::DeviceID2Int() {
    return QOVUtils::DeviceID2Int;
}

int64_t QOVCore::DeviceID2Long() {
    return QOVUtils::DeviceID2Long;
}

int QOVCore::FrameRate() {
    return engine::Application::targetFrameRate();
}

void QOVCore::SetFrameRate(int value) {
    engine::Application::SetTargetFrameRate(value);
}

CoreServices& QOVCore::Services() {
    return ServiceTable();
}

// Assigns into the existing table instead of making a new one, so references obtained earlier from
// Services remain valid and see the real entries again.
void QOVCore::ResetServices() {
    ServiceTable() = CoreServices::Real();
}

// ---- run and reset

void QOVCore::Run() {
    // The package check runs first because it may delete downloaded files and rewrite the version
    // file, which the later steps should not have begun to use. The configuration is loaded before
    // the strategy step, which reads its QOVConf switches.
    CheckPkgUpdate();
    ReloadManifest();
    InitEngineConfig();
    InitGCStrategyAB();
    ReloadPipeline();
    InitFontTexture();
    CheckArabic(QOVUtils::GetGameLang());
    RecordDeviceInfo();
}

void QOVCore::Reset() {
    engine::Application::SetTargetFrameRate(30);
    QOVUtils::GameLang.clear();
    QOVUtils::DeviceID2Int = 0;
    QOVUtils::DeviceID2Long = 0;
    engine::Application::SetBackgroundLoadingPriority(engine::ThreadPriority::Low);
    engine::Screen::SetSleepTimeout(-1);
    engine::RenderSettings::fog = false;
    engine::RenderSettings::ambientMode = engine::AmbientMode::Flat;
    engine::RenderSettings::ambientLight = engine::Color{0.6f, 0.6f, 0.6f, 1.0f};
    // A restart may follow a change of the version file, so neither the table nor the version may
    // outlive it.
    ForgetVersionTable();
}

// ---- package cover

bool QOVCore::CheckPkgCoverError(PkgCoverHandleType& type) {
    // The out value is NONE whenever the result is false. The checks below are in order of
    // priority, and the first that applies decides the kind of clean-up.
    type = PkgCoverHandleType::NONE;
    if (QOVApp::IsNewPackage) {
        return false;
    }
    // No stored version is the state right after a clean-up: the scripts have not stored
    // the new one yet, and what they downloaded since must stay.
    const std::string stored = engine::Prefs::GetString("__version__", "");
    // Only a negative comparison counts as a cover; an equal or higher stored version goes on to
    // the checks below.
    if (!stored.empty() && QOVUtils::CompVersion(stored, engine::Application::version()) < 0) {
        type = PkgCoverHandleType::PKG;
        return true;
    }
    // CheckPkgUpdate writes this flag at its end, so the case applies until one such pass has
    // finished, even when no version is stored.
    if (engine::Prefs::GetString("__engine2022flag__", "").empty()) {
        type = PkgCoverHandleType::PKG_2022;
        return true;
    }
    const std::string arch = engine::Prefs::GetString("__currarch__", "");
    // An empty architecture means that none was recorded yet, which is no mismatch; CheckPkgUpdate
    // then records the present one.
    if (arch.empty() || IEquals(arch, QOVUtils::GetArch())) {
        return false;
    }
    type = PkgCoverHandleType::WRONG_ARCH;
    return true;
}

void QOVCore::CheckPkgUpdate() {
    PkgCoverHandleType type = PkgCoverHandleType::NONE;
    if (CheckPkgCoverError(type)) {
        // The checksums of the downloaded version file have to be collected now, because that file
        // is deleted and replaced further down.
        std::map<std::string, std::string> downloaded;
        if (FileUtils::IsResInData(VERSION_FILE)) {
            if (auto md5s = ResourceMd5s(FileUtils::ReadResStringInData(VERSION_FILE))) {
                downloaded = std::move(*md5s);
            } else {
                // Its records cannot be trusted: as if there were none, so every
                // downloaded copy of a packaged resource is checked against nothing.
                QOVLog::Error(kTag, "unreadable downloaded version file, treated as absent: {0}",
                              FileUtils::GetDataResPath2(VERSION_FILE));
            }
        }
        // Read once and used twice: as the list to compare downloads with, and as the text of the
        // new version file.
        const std::string packaged = FileUtils::ReadVersionStringInApp();
        // For these kinds the whole bundle directory goes, with no comparison of single files.
        if (type == PkgCoverHandleType::PKG_2020 || type == PkgCoverHandleType::PKG_2022) {
            FileUtils::DeleteFileDirectory("Bundles");
        }
        if ((type == PkgCoverHandleType::PKG || type == PkgCoverHandleType::WRONG_ARCH) &&
            !packaged.empty()) {
            if (auto records = JsonReader::Parse(packaged)) {
                const Json* resources = JsonReader::GetMember(*records, "resources");
                if (JsonReader::IsArray(resources)) {
                    for (const Json& record : *resources) {
                        const std::string path = JsonReader::GetMemberText(record, "path");
                        auto it = downloaded.find(path);
                        // A downloaded copy survives only if both lists name it with the same md5,
                        // ignoring case. With packaged a:1, b:2, c:3 and downloaded a:1, b:9, a is
                        // kept while b and c are deleted. Paths found only in the downloaded list
                        // are not touched by this loop.
                        if (it == downloaded.end() ||
                            !IEquals(it->second, JsonReader::GetMemberText(record, "md5"))) {
                            FileUtils::DeleteRes(path);
                        }
                    }
                }
            } else {
                // Only the per-file deletion is skipped; the rest of the clean-up still runs.
                QOVLog::Error(kTag, "unreadable packaged version file, nothing deleted: {0}",
                              std::string(QOVUtils::Is32Bit() ? VERSION_FILE_32 : VERSION_FILE));
            }
        }
        // The cached table describes the version file that is about to be replaced.
        ForgetVersionTable();
        FileUtils::DeleteResDirectory("src");
        FileUtils::DeleteResDirectory("sdkchat");
        FileUtils::DeleteFileDirectory("__tmp__res__");
        FileUtils::DeleteFile("Databases/download.db");
        FileUtils::DeleteFile("Databases/download_tmp.db");
        FileUtils::DeleteFile("Databases/download_tmp.db-journal");
        FileUtils::DeleteFile("Databases/download_app_tmp.db");
        FileUtils::DeleteFile("Databases/download_app_tmp.db-journal");
        engine::Prefs::SetInt("__IOS32__FIRST__UPDATED__", 0);
        engine::Prefs::SetInt("__IS__UPDATING__", 0);
        FileUtils::DeleteRes(VERSION_FILE);
        // The packaged text takes the place of the downloaded version file, so later lookups
        // describe what the package contains.
        FileUtils::WriteRes(VERSION_FILE, std::string_view(packaged));
        engine::Prefs::SetString("__tmp__version__", "");
        // Without a stored version the next CheckPkgCoverError skips its version comparison. The
        // key goes after the files, so a pass that stops earlier still finds the old version and
        // cleans up again.
        engine::Prefs::DeleteKey("__version__");
    }
    // Runs whether or not anything was cleaned up, and after the deletions, so that the flag
    // stands for a completed pass. A value already present is kept.
    if (engine::Prefs::GetString("__engine2022flag__", "").empty()) {
        engine::Prefs::SetString("__engine2022flag__", engine::Application::version());
    }
    engine::Prefs::DeleteKey("__engine2020flag__");
    // Written after a mismatch has been handled and also when nothing was recorded, so the next
    // start has an architecture to compare with.
    if (type == PkgCoverHandleType::WRONG_ARCH ||
        engine::Prefs::GetString("__currarch__", "").empty()) {
        engine::Prefs::SetString("__currarch__", QOVUtils::GetArch());
    }
}

// ---- the other run steps

void QOVCore::ReloadManifest() {
    const std::string banner = "=============================== RELOAD " +
                               QOVDef::GetBuildPlatformName() +
                               " MANIFEST ===============================";
    QOVLog::Info(kTag, "{0}", banner);
    Services().ReloadManifest();
    QOVLog::Info(kTag, "{0}", banner);
}

void QOVCore::InitEngineConfig() {
    QOVConf::InitConfigFromFiles();
}

void QOVCore::InitGCStrategyAB() {
    Funnel("QVCore.InitGCStrategyAB", 6);
    // With the experiment closed, neither the loader's strategy nor the stored group is touched,
    // and only the stage above is reported.
    if (QOVConf::CloseGCStrategyAB) {
        return;
    }
    QOVSDK* sdk = QOVSDK::Instance();
    if (sdk == nullptr) {
        QOVLog::Error(kTag, "no QOVSDK instance for the collection experiment");
    }
    // The group is settled in rising priority: the device's group, then a forced value from the
    // configuration, then the stored or drawn group of a device marked in the preferences. Without
    // an SDK the first of these is empty and the others still apply.
    std::string group = sdk ? sdk->GetDeviceGroups({40, 30, 30}, kExperimentId) : std::string();
    if (!QOVConf::ForceGCStrategyAB.empty()) {
        group = QOVConf::ForceGCStrategyAB;
    }
    if (engine::Prefs::GetInt("__used_to_be_white_ip__", 0) == 1) {
        engine::Logger::Log("__used_to_be_white_ip__");
        // A marked device ignores both earlier choices and takes the group stored by its last
        // start.
        group = engine::Prefs::GetString("GCStrategyAB", "");
        if (group.empty()) {
            // A draw above 50 gives B and one of 50 or less gives C, so A never comes from here.
            // The result is stored below, which makes the draw stick for later starts.
            group = engine::Random::Range(0, 100) > 50 ? "B" : "C";
        }
    }
    if (sdk) {
        sdk->UploadTargetExperimentalLog(kExperimentId, "", "participation", "", group);
    }
    engine::Logger::Log("GCStrategy : " + group);
    // An empty group leaves the loader with the strategy it already has.
    if (!group.empty()) {
        AbstractLoader::GCStrategy = group;
    }
    engine::Prefs::SetString("GCStrategyAB", group);
    // Groups other than B and C, an empty one included, are reported as the A stage.
    if (group == "C") {
        Funnel("QVCore.InitGCStrategyC", 7);
    } else if (group == "B") {
        Funnel("QVCore.InitGCStrategyB", 8);
    } else {
        Funnel("QVCore.InitGCStrategyA", 9);
    }
}

void QOVCore::ReloadPipeline() {
    auto* post = dynamic_cast<engine::PostProcessData*>(Services().LoadAsset(
        "RenderPipeline/Asset/PostProcessData", engine::PostProcessData::StaticType()));
    auto* settings = dynamic_cast<engine::RenderPipelineAsset*>(Services().LoadAsset(
        "RenderPipeline/Asset/RenderPipelineAsset", engine::RenderPipelineAsset::StaticType()));
    // Null covers a failed load as well as an asset of another type; the pipeline in use then
    // stays.
    if (settings == nullptr) {
        return;
    }
    // A pipeline without a renderer draws nothing: keep the current one.
    if (settings->rendererDataList.empty()) {
        QOVLog::Error(kTag, "render pipeline settings without a renderer, not installed: {0}",
                      settings->name());
        return;
    }
    // Only the first renderer gets the post-processing data. If it is of another type the pipeline
    // is still installed, just without that link.
    if (auto* forward =
            dynamic_cast<engine::ForwardRendererData*>(settings->rendererDataList[0].Get())) {
        forward->postProcessData = engine::Handle<engine::PostProcessData>(post);
    }
    // The same asset goes into both the graphics and the quality settings, so the two cannot name
    // different pipelines.
    engine::GraphicsSettings::renderPipelineAsset =
        engine::Handle<engine::RenderPipelineAsset>(settings);
    engine::QualitySettings::renderPipeline = engine::Handle<engine::RenderPipelineAsset>(settings);
}

void QOVCore::InitFontTexture() {
    Services().SetupFontNames(QOVUtils::GetGameLang());
    Services().RequestFontCharacters(FontPrefillText());
}

void QOVCore::CheckArabic(const std::string& lang) {
    // A positive preference turns Arabic on for any language. Otherwise the prefix decides,
    // ignoring case, so "AR-EG" counts and "en" does not.
    IsArabic = engine::Prefs::GetInt("__is_arabic__", 0) > 0 || IStartsWith(lang, "ar");
}

bool QOVCore::IsSupportASTC() {
    static constexpr std::array<std::string_view, 6> kBlocks = {
        "ASTC_4x4", "ASTC_5x5", "ASTC_6x6", "ASTC_8x8", "ASTC_10x10", "ASTC_12x12"};
    // The answer is yes only if all six block sizes are supported; one missing size is enough for
    // no.
    for (std::string_view block : kBlocks) {
        if (!engine::SystemInfo::Supports(block)) {
            return false;
        }
    }
    return true;
}

void QOVCore::RecordDeviceInfo() {
    static constexpr std::string_view kBanner =
        "=============================== DEVICE INFO ===============================";
    engine::Logger::Log(kBanner);
    // The JSON type keeps insertion order, so the output follows the query list and then the
    // derived fields added after the loop.
    Json record = Json::object();
    for (std::string_view name : kDeviceQueries) {
        record[std::string(name)] = ToJson(engine::SystemInfo::Query(name));
    }
    record["supportsAstc"] = IsSupportASTC();
    record["supportsPvrtc"] =
        engine::SystemInfo::Supports("PVRTC_RGB4") && engine::SystemInfo::Supports("PVRTC_RGBA4");
    record["screenWidth"] = engine::Screen::width();
    record["screenHeight"] = engine::Screen::height();
    record["screenDpi"] = engine::Screen::dpi();
    // By default dump throws on bytes that are not valid UTF-8. The replace handler puts U+FFFD in
    // their place, so an odd device or driver name cannot stop the start-up. The indent of -1
    // keeps the record on one line.
    const std::string text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
    engine::Logger::Log(text);
    engine::Logger::Log(kBanner);
    QOVUtils::SetDeviceInfo(text);
}

// ---- boot UI root

engine::Handle<engine::UIRoot> QOVCore::loadingUIRoot() {
    // The search is repeated on each call until a tagged object with a UIRoot turns up; until then
    // the caller gets an empty handle. The scale flag is changed only when a root is newly found.
    if (!loadingUIRoot_) {
        if (engine::SceneObject* tagged = engine::SceneObject::FindWithTag(kUIRootTag)) {
            if (engine::UIRoot* root = tagged->GetComponent<engine::UIRoot>()) {
                loadingUIRoot_ = engine::Handle<engine::UIRoot>(root);
                root->ignoreScaleResize = false;
            }
        }
    }
    return loadingUIRoot_;
}

// ---- version table

std::optional<std::string_view> QOVCore::GetTargetTypeString(std::string_view key,
                                                             std::string_view line,
                                                             std::string_view separator,
                                                             bool quoted) {
    // Returns a view into the line, valid only as long as the line's text. For
    // {"path":"a/b","size":5} and the quoted key "path": the key is at 1 and 7 long, so the value
    // starts at 1 + 7 + 1 = 9, the separator is found at 12 and the result is a/b.
    const size_t a = Find(line, key);
    // A key has to follow a brace, comma or other character; a match at the very start of the line
    // is not accepted.
    if (a == std::string_view::npos || a < 1) {
        return std::nullopt;
    }
    // For a quoted value the opening quote is stepped over without being checked. The value then
    // ends at the first separator, so it must not contain one itself.
    const size_t start = a + key.size() + (quoted ? 1 : 0);
    // A line that stops right after the key of a quoted value puts the start one past the end,
    // where substr would throw.
    if (start > line.size()) {
        return std::nullopt;
    }
    const size_t b = Find(line, separator, start);
    if (b == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(start, b - start);
}

std::optional<std::string> QOVCore::ReadVersionLines(std::string_view text, VersionTable& table,
                                                     std::optional<std::string>& version,
                                                     std::vector<std::string>* recordErrors) {
    bool started = false;
    size_t lineStart = 0;
    // Lines end at "\n", "\r" or "\r\n"; a carriage return is rare, so its next place is
    // looked up again only once passed.
    size_t nextReturn = text.find('\r');
    while (lineStart < text.size()) {
        if (nextReturn != std::string_view::npos && nextReturn < lineStart) {
            nextReturn = text.find('\r', lineStart);
        }
        // The nearer of the line feed and the carriage return ends the line. A missing one is
        // npos, the largest size_t, so min picks the other. For "a\r\nb" the line ends at 1, and
        // the pair is stepped over so that the next line starts at 3 instead of yielding an empty
        // line.
        const void* feed = ::memchr(text.data() + lineStart, '\n', text.size() - lineStart);
        size_t lineEnd = feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data())
                              : std::string_view::npos;
        lineEnd = std::min(lineEnd, nextReturn);
        std::string_view line =
            text.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                     : lineEnd - lineStart);
        if (lineEnd == std::string_view::npos) {
            lineStart = text.size();
        } else {
            lineStart = lineEnd + 1;
            if (text[lineEnd] == '\r' && lineStart < text.size() && text[lineStart] == '\n') {
                ++lineStart;
            }
        }

        // The plain search comes first because most lines have no version, which is no error. A
        // key that is there with an unreadable value stops the whole read, and a later version
        // replaces an earlier one.
        if (Find(line, kVersionKey) != std::string_view::npos) {
            std::optional<std::string_view> value =
                GetTargetTypeString(kVersionKey, line, "\"", true);
            if (!value) {
                return "Version value cannot be read: " + std::string(line);
            }
            version = std::string(*value);
        }
        bool any = false;
        size_t pos = 0;
        while (true) {
            const size_t start = Find(line, kRecordStart, pos);
            if (start == std::string_view::npos) {
                break;
            }
            // A record ends at the first closing brace, so it can hold neither a nested object nor
            // a brace inside a string. Several records may share a line, and each search resumes
            // after the last brace.
            const size_t end = line.find('}', start);
            if (end == std::string_view::npos) {
                // A record cut off at the end of its line ends the read with an error, but records
                // added before it stay in the table.
                return "Version node is incomplete: " + std::string(line.substr(start));
            }
            // A faulty record is reported and skipped while the scan goes on. The errors go to the
            // caller's list if there is one, otherwise to the log.
            if (std::optional<std::string> error =
                    ReadRecord(line.substr(start, end - start + 1), table)) {
                if (recordErrors) {
                    recordErrors->push_back(std::move(*error));
                } else {
                    QOVLog::Error(kNodeTag, "{0}", *error);
                }
            }
            pos = end + 1;
            any = true;
            // Set even if the record was rejected: it marks that the block of records has been
            // reached.
            started = true;
        }
        // Once records have begun, the first line without one ends the scan and saves reading the
        // rest. That line was already checked for a version, so one directly after the records is
        // still picked up.
        if (!any && started) {
            break;
        }
    }
    return std::nullopt;
}

bool QOVCore::InitVersionNodes(std::string* failure) {
    // Also true after an earlier failed read: the failure is reported by the call that met it, and
    // later calls work with the records read so far until ForgetVersionTable.
    if (versionConfig_) {
        return true;
    }
    // Made before reading, so a failed read keeps what it read so far.
    versionConfig_.emplace();
    std::string bytes;
    // A downloaded version file takes precedence over the packaged one, whose name depends on the
    // process being 32-bit or not.
    if (FileUtils::IsResInData(VERSION_FILE)) {
        std::optional<Bytes> data = FileUtils::ReadResBytesInData(VERSION_FILE);
        if (!data) {
            if (failure) {
                *failure =
                    "Version file cannot be read: " + FileUtils::GetDataResPath2(VERSION_FILE);
            }
            return false;
        }
        bytes.assign(data->begin(), data->end());
    } else {
        const std::string name(QOVUtils::Is32Bit() ? VERSION_FILE_32 : VERSION_FILE);
        if (!ApkUtils::IsFileExist(name, true)) {
            if (failure) {
                *failure = "Version file not found: " + name;
            }
            return false;
        }
        if (std::optional<Bytes> data = ApkUtils::GetFileContent(name, true)) {
            bytes.assign(data->begin(), data->end());
        }
    }
    // The cleaned text is a temporary that lives until this call returns. That is enough, because
    // the table, the version and the error all hold copies.
    std::optional<std::string> error =
        ReadVersionLines(AsText(std::move(bytes)), *versionConfig_, version_);
    if (error) {
        if (failure) {
            *failure = std::move(*error);
        }
        return false;
    }
    return true;
}

bool QOVCore::TryGetGiftbagDownloadInfo(const std::string& path, std::string& res, std::string& md5,
                                        int& size) {
    // Accepts a path of the form prefix, 32 hex digits, slash, gift_NAME.bytes, which carries its
    // own checksum. The outputs are written only after the last check, so a refused path leaves
    // them unchanged.
    if (path.empty() || !IStartsWith(path, kGiftbagPrefix) ||
        path.find('\\') != std::string::npos) {
        return false;
    }
    const size_t slash = path.find('/', kGiftbagPrefix.size());
    // The first slash after the prefix must come exactly 32 characters later, and no further slash
    // may follow, which rules out subdirectories.
    if (slash == std::string::npos || slash - kGiftbagPrefix.size() != kGiftbagHexLength ||
        path.find('/', slash + 1) != std::string::npos) {
        return false;
    }
    const std::string_view hex =
        std::string_view(path).substr(kGiftbagPrefix.size(), kGiftbagHexLength);
    for (char c : hex) {
        if (!IsHex(c)) {
            return false;
        }
    }
    const std::string_view file = std::string_view(path).substr(slash + 1);
    // "gift_.bytes" has 11 characters, so a longer name must have something between prefix and
    // suffix: "gift_7.bytes" with 12 passes.
    if (file.size() <= std::string_view("gift_.bytes").size() || !IStartsWith(file, "gift_") ||
        !IEndsWith(file, ".bytes")) {
        return false;
    }
    // For gift_7.bytes the md5 is the directory name and res becomes gift_android/gift_7.bytes.
    // The path tells no size, so 0 is given.
    md5 = std::string(hex);
    res = "gift_android/" + std::string(file);
    size = 0;
    return true;
}

bool QOVCore::CheckOutVersionInfo(const std::string& path, std::string& res, std::string& md5,
                                  int& size) {
    // Cleared first so that a failed lookup leaves no values from an earlier one.
    res.clear();
    md5.clear();
    size = 0;
    // Such paths are answered without the version file, and so even when it cannot be read.
    if (TryGetGiftbagDownloadInfo(path, res, md5, size)) {
        return true;
    }
    std::string failure;
    const bool read = InitVersionNodes(&failure);
    if (read) {
        // The search is exact, including case, and expects plain slashes, since the keys were
        // unescaped when they were stored.
        if (auto it = versionConfig_->find(path); it != versionConfig_->end()) {
            res = it->second.res;
            md5 = it->second.md5;
            size = it->second.size;
            return true;
        }
    }
    // The message separates a path missing from a readable table from a file that could not be
    // read, where the cause comes first.
    const std::string message = read
                                    ? "[CheckOutVersionInfo] check version info error path: " + path
                                    : failure + "\npath: " + path;
    QOVLog::Error(kTag, "{0}", message);
    QOVUtils::SetCrashReportLog(message);
    return false;
}

std::optional<std::string> QOVCore::GetVersion() {
    // The result is not needed: a version found before a failed read ended is still used, and
    // otherwise the stored one steps in.
    InitVersionNodes();
    if (!version_) {
        std::string stored = engine::Prefs::GetString("__version__", "");
        if (!stored.empty()) {
            // The stored version is cached too, so a later change of the preference is not seen
            // until ForgetVersionTable.
            version_ = std::move(stored);
        }
    }
    return version_;
}

void QOVCore::ForgetVersionTable() {
    // Both go together because they come from one scan. The next lookup reads the file again, even
    // after a failed read.
    versionConfig_.reset();
    version_.reset();
}

size_t QOVCore::VersionNodeCount() {
    // Does not start a read, so it gives 0 before the first lookup.
    return versionConfig_ ? versionConfig_->size() : 0;
}

}  // namespace qov
