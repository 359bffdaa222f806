/*
 * Builds the paths and URLs of the data folders and resource bundles from facts supplied by the
 * engine's Application, and keeps them in one struct behind one mutex. The data folders fill their
 * slots when first asked for, whereas the relative, data-URL and package roots are empty text
 * until InitResSetting has run. Getters hand out copies, so a caller's string stays valid when
 * another thread calls Reset. The language and digit lookups share none of this state.
 */
#include "core/base/QOVDef.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/base/BaseHooks.h"
#include "engine/app/Application.h"
#include "engine/runtime/ResetRegistry.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&QOVDef::Reset);

using engine::Platform;

// An empty optional means "not formed yet", so such a slot is filled once and then reused. The
// plain strings have no such mark: they start empty and hold whatever InitResSetting last stored.
struct Cached {
    std::optional<std::string> databasePath;
    std::optional<std::string> picturePath;
    std::optional<std::string> crashPath;
    std::optional<std::string> logPath;
    std::optional<std::string> dataResPathNoFileProtocol;
    std::string relativeResPath;
    std::string dataResPath;
    std::string appRawPath;
    std::string appResPath;
    std::string appResPathNoFileProtocol;
};

// Guards g_cached. It is not recursive, so code that holds it must not call a getter that locks it
// again; DataPath, StrPath and AppPath take no lock here.
std::mutex g_mutex;
Cached g_cached;

Platform CurrentPlatform() {
    return engine::Application::platform();
}

// The caller holds g_mutex. The slot is set before the folder is made, so creation is tried once
// per slot until Reset, and a folder deleted meanwhile is not made again. With data path "/data"
// and sub "Logs" the result is "/data/Logs/".
std::string DataFolder(std::optional<std::string>& slot, const char* sub) {
    if (!slot) {
        slot = QOVDef::DataPath() + "/" + sub + "/";
        // A folder that cannot be made shows up as a failed write later, where it is logged.
        std::error_code ec;
        std::filesystem::create_directories(*slot, ec);
    }
    return *slot;
}

// The caller holds g_mutex. Platform word and data path are read on first use and then stay fixed
// until Reset, even if InitResSetting runs again.
std::string DataResNoProtoLocked() {
    if (!g_cached.dataResPathNoFileProtocol) {
        g_cached.dataResPathNoFileProtocol =
            QOVDef::DataPath() + "/Bundles/" + QOVDef::GetBuildPlatformName() + "/";
    }
    return *g_cached.dataResPathNoFileProtocol;
}

// Resolves against the process's current directory at the time of the call, and returns the
// relative text unchanged if that fails. With "/work" as current directory, "Product/Bundles"
// gives "/work/Product/Bundles"; there is no closing slash, so InitResSetting adds one.
std::string Absolute(const char* relative) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(relative, ec);
    if (ec) {
        return relative;
    }
    return p.lexically_normal().generic_string();
}

}  // namespace

std::string QOVDef::PkgName() {
    return engine::Application::identifier();
}

std::string QOVDef::AppPath() {
    return engine::Application::dataPath();
}

std::string QOVDef::StrPath() {
    return engine::Application::packagePath();
}

std::string QOVDef::DataPath() {
    return engine::Application::persistentDataPath();
}

// Both editors take the default branch, so even MacEditor gets "Windows". The word becomes a
// folder name in the bundle roots.
std::string QOVDef::GetBuildPlatformName() {
    switch (CurrentPlatform()) {
        case Platform::MacPlayer:
            return "OSX";
        case Platform::IOSPlayer:
            return "iOS";
        case Platform::Android:
            return "Android";
        default:
            return "Windows";
    }
}

std::string QOVDef::GetFileProtocol() {
    const Platform p = CurrentPlatform();
    return p == Platform::WindowsPlayer || p == Platform::WindowsEditor ? "file:///" : "file://";
}

std::string QOVDef::DatabasePath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return DataFolder(g_cached.databasePath, "Databases");
}

std::string QOVDef::PicturePath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return DataFolder(g_cached.picturePath, "Pictures");
}

std::string QOVDef::CrashPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return DataFolder(g_cached.crashPath, "Crashes");
}

std::string QOVDef::LogPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return DataFolder(g_cached.logPath, "Logs");
}

std::string QOVDef::RelativeResPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cached.relativeResPath;
}

std::string QOVDef::DataResPathNoFileProtocol() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return DataResNoProtoLocked();
}

std::string QOVDef::DataResPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cached.dataResPath;
}

std::string QOVDef::AppRawPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cached.appRawPath;
}

std::string QOVDef::AppResPath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cached.appResPath;
}

std::string QOVDef::AppResPathNoFileProtocol() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cached.appResPathNoFileProtocol;
}

std::string QOVDef::EditorResFullPath() {
    return Absolute("Product/Bundles");
}

std::string QOVDef::EditorRawFullPath() {
    return Absolute("Product");
}

void QOVDef::InitResSetting() {
    const std::string p = GetBuildPlatformName();
    const std::string proto = GetFileProtocol();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cached.relativeResPath = "Bundles/" + p + "/";
    // Uses the helper because DataResPathNoFileProtocol would try to lock g_mutex a second time.
    g_cached.dataResPath = proto + DataResNoProtoLocked();
    switch (CurrentPlatform()) {
        case Platform::MacEditor:
        case Platform::WindowsEditor: {
            const std::string res = EditorResFullPath();
            g_cached.appRawPath = EditorRawFullPath() + "/";
            g_cached.appResPath = proto + res + "/" + p + "/";
            g_cached.appResPathNoFileProtocol = res + "/" + p + "/";
            break;
        }
        case Platform::MacPlayer:
        case Platform::WindowsPlayer:
        case Platform::IOSPlayer: {
            const std::string str = StrPath();
            g_cached.appRawPath = str + "/";
            g_cached.appResPath = proto + str + "/Bundles/" + p + "/";
            g_cached.appResPathNoFileProtocol = str + "/Bundles/" + p + "/";
            break;
        }
        case Platform::Android: {
            const std::string app = AppPath();
            g_cached.appRawPath = app + "!/assets/";
            g_cached.appResPath = "jar:" + proto + app + "!/assets/Bundles/" + p + "/";
            g_cached.appResPathNoFileProtocol = app + "!/assets/Bundles/" + p + "/";
            break;
        }
        // The package roots keep their earlier values here; the relative and data roots were
        // already set above.
        default:
            break;
    }
}

// Built once, on the first call, under the language's thread-safe static initialisation and not
// changed afterwards, so the reference can be read without a lock. The last entry is 'a' + 5,
// which maps 'f' to 15.
const std::map<char, int>& QOVDef::Char2Num() {
    static const std::map<char, int> table = [] {
        std::map<char, int> m;
        for (int i = 0; i < 10; ++i) {
            m['0' + i] = i;
        }
        for (int i = 0; i < 6; ++i) {
            m['a' + i] = 10 + i;
        }
        return m;
    }();
    return table;
}

std::string QOVDef::GetDefaultLang() {
    return std::string(LangUS);
}

std::string QOVDef::GetSdkLang() {
    return SdkLangFor(BaseHooks::GameLangOrDefault());
}

// The match is exact and case-sensitive. The codes cannot be computed by upper-casing the region:
// "zh_cn" gives "zh_TW", "pt_pt" gives "pt_BR" and "ar_ae" gives "ar_SA". Unlisted input, "en_us"
// and empty text included, gives "en_EN".
std::string QOVDef::SdkLangFor(std::string_view gameLang) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"zh_tw", "zh_TW"}, {"zh_cn", "zh_TW"}, {"fr_fr", "fr_FR"}, {"de_de", "de_DE"},
        {"ja_jp", "ja_JP"}, {"ko_kr", "ko_KR"}, {"ru_ru", "ru_RU"}, {"es_es", "es_ES"},
        {"tr_tr", "tr_TR"}, {"it_it", "it_IT"}, {"pt_pt", "pt_BR"}, {"ar_ae", "ar_SA"},
    };
    for (const auto& [lang, code] : table) {
        if (lang == gameLang) {
            return std::string(code);
        }
    }
    return "en_EN";
}

// The optional slots form again on the next ask, but the strings set by InitResSetting stay empty
// until it is called again.
void QOVDef::Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cached = Cached{};
}

}  // namespace qov
