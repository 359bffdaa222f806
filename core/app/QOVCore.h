#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/app/CoreServices.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"
#include "engine/object/PublishedInstance.h"

namespace engine {
class UIRoot;
}

namespace qov {

// Core start services of the first scene: the core part of every run step (clean-up after a
// new package, manifest, configuration, collection experiment, render pipeline, font
// pre-fill, right-to-left flag, device record) and the resource version table that turns a
// resource path into its content-server name, MD5 and size. Main thread only.
class QOVCore : public engine::Behaviour, public engine::PublishedInstance<QOVCore> {
public:
    // One resource of the version table.
    struct VersionNode {
        std::string res;   // the file's name on the content server, without the MD5 suffix
        std::string path;  // the resource path, the table's key
        std::string md5;
        int32_t size = 0;
        int32_t type = 0;  // carried for the build tools and the scripts
    };

    // Why downloaded data of an earlier install must be cleaned.
    enum class PkgCoverHandleType { NONE = 0, PKG = 1, PKG_2020 = 2, PKG_2022 = 3, WRONG_ARCH = 4 };

    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using VersionTable = std::unordered_map<std::string, VersionNode, StringHash, std::equal_to<>>;

    static constexpr std::string_view VERSION_FILE = "version.json";
    static constexpr std::string_view VERSION_FILE_32 = "version_32.json";
    static constexpr std::string_view CONFIG_FILE = "config.json";

    // The game language as resolved by the helper library ("" until resolved) and the
    // numeric device ids (0 until computed); the reset clears them.
    static const std::string& GameLang();
    static int32_t DeviceID2Int();
    static int64_t DeviceID2Long();
    // A right-to-left language is in use (set by every run step).
    static inline bool IsArabic = false;
    // The engine's target frame rate.
    static int FrameRate();
    static void SetFrameRate(int value);

    void Run();
    void Reset();

    // The boot UI root: the UI root component of the object tagged "BootUIRoot", found on
    // first use and kept as a handle; empty when there is none.
    engine::Handle<engine::UIRoot> loadingUIRoot();

    // Content-server name, MD5 and size of a resource path: a gift-bag texture by its path's
    // own rule, anything else from the version table. False (an error line and a
    // crash-report line) when the path is not listed or the table could not be read.
    static bool CheckOutVersionInfo(const std::string& path, std::string& res, std::string& md5,
                                    int& size);
    static bool TryGetGiftbagDownloadInfo(const std::string& path, std::string& res,
                                          std::string& md5, int& size);
    // Reads the version table when it is not read yet. False when this read failed (the
    // records before the failure stay), with the failure's text in `failure`.
    static bool InitVersionNodes(std::string* failure = nullptr);
    // The version file's line reader: records and the "version" value of `text` into
    // `table` and `version`. Returns the failure that ended the reading, nullopt when the
    // records ran out. A record that cannot be read is skipped with an error line (or its
    // text in `recordErrors` when given).
    static std::optional<std::string> ReadVersionLines(
        std::string_view text, VersionTable& table, std::optional<std::string>& version,
        std::vector<std::string>* recordErrors = nullptr);
    // The text after `key` (and the value's opening quote when `quoted`) up to the next
    // `separator`; none when the key is missing or starts the line, or no separator follows.
    static std::optional<std::string_view> GetTargetTypeString(std::string_view key,
                                                               std::string_view line,
                                                               std::string_view separator,
                                                               bool quoted);
    // The resource version: from the version file, else the stored "__version__"; none
    // when both are missing.
    static std::optional<std::string> GetVersion();
    // Forgets the table and the version, so the next lookup reads the file again.
    static void ForgetVersionTable();
    // Records in the table (0 when it is not read).
    static size_t VersionNodeCount();

    static bool CheckPkgCoverError(PkgCoverHandleType& type);
    static void CheckPkgUpdate();
    static void InitEngineConfig();
    static void InitGCStrategyAB();
    static void ReloadManifest();
    static void ReloadPipeline();
    static void InitFontTexture();
    static void CheckArabic(const std::string& lang);
    static void RecordDeviceInfo();
    // All six ASTC block sizes from 4x4 to 12x12 are supported texture formats.
    static bool IsSupportASTC();

    // The subsystems the run step calls; tests put fakes in their place.
    static CoreServices& Services();
    static void ResetServices();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    static std::optional<VersionTable> versionConfig_;
    static std::optional<std::string> version_;
    engine::Handle<engine::UIRoot> loadingUIRoot_;
};

}  // namespace qov
