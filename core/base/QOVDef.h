#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qov {

// Where things live: the platform's folder word, the file-URL prefix, the persistent data
// folder and its subfolders, and the bundle roots in the data folder and in the package.
// The data subfolders and DataResPathNoFileProtocol are formed on first ask and cached; the
// package roots are set by InitResSetting. Safe from any thread (the log writer asks for
// LogPath from whichever thread logs).
class QOVDef {
public:
    static constexpr std::string_view ABExt = ".bytes";
    static constexpr std::string_view LuaExt = ".lua";
    static constexpr std::string_view LazyWebDownloadPrefix = "__lazy_web_download__";
    static constexpr std::string_view LazyLz4DownloadPrefix = "__lazy_lz4_download__";
    static constexpr std::string_view LazyLuaDownloadPrefix = "__lazy_lua_download__";
    static constexpr std::string_view LangFormat = "{0}.lang";
    static constexpr std::string_view PrefLangKey = "Vorsk.Lang";
    static constexpr std::string_view LangUS = "en_us";
    static constexpr std::string_view LangTW = "zh_tw";
    static constexpr std::string_view LangKR = "ko_kr";
    static constexpr std::string_view RootPath = "";

    // Platform values, read from the engine's Application each time.
    static std::string PkgName();
    static std::string AppPath();
    static std::string StrPath();
    static std::string DataPath();
    static std::string GetBuildPlatformName();
    static std::string GetFileProtocol();

    // "<DataPath>/Databases/" and its siblings; the folder is created on first ask.
    static std::string DatabasePath();
    static std::string PicturePath();
    static std::string CrashPath();
    static std::string LogPath();

    static std::string RelativeResPath();
    static std::string DataResPathNoFileProtocol();
    static std::string DataResPath();
    static std::string AppRawPath();
    static std::string AppResPath();
    static std::string AppResPathNoFileProtocol();
    static std::string EditorResFullPath();
    static std::string EditorRawFullPath();

    static void InitResSetting();

    // Lower-case hexadecimal digit -> value; upper case is absent.
    static const std::map<char, int>& Char2Num();

    static std::string GetDefaultLang();
    // The platform services' code of the game language.
    static std::string GetSdkLang();
    static std::string SdkLangFor(std::string_view gameLang);

    // Forgets every cached path so that roots follow new Application facts (tests, restart
    // of the host).
    static void Reset();
};

}  // namespace qov
