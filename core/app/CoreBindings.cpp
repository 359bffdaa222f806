/*
 * Publishes the application core's static members to Lua. Register puts a binder over the state
 * and passes it to one Bind function per native class, which opens the class, adds its entries in
 * one chained expression and closes it again. Entries go in as constants, properties or methods,
 * and a small lambda or a cast adapts the native signatures that do not suit a script call
 * directly. The quoted names are the contract with the scripts: a C++ member can be renamed freely
 * as long as its string stays the same.
 */
#include "core/app/CoreBindings.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/QOVApp.h"
#include "core/base/FileUtils.h"
#include "core/base/QOVDef.h"
#include "core/diag/MainThreadWatchdog.h"
#include "core/diag/ThreadDetectRecordFuncType.h"
#include "core/util/QOVUtils.h"
#include "core/waits/QOVCo.h"
#include "engine/lua/LuaBinder.h"

namespace qov {
namespace {

// Gives a view of the string's bytes without copying, so the span must not outlive the storage
// behind the argument. The length comes from size() and not from a terminator, so zero bytes
// inside the data survive: a three-byte string with a zero in the middle gives a span of three,
// and an empty string gives an empty span.
std::span<const uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The flags are bound by address, so a read sees the value the native side holds at that moment.
// QOVApp::OnFrame acts on NeedRestart, NeedRefreshSolution and ScreenSizeError and clears them as
// it does so; a script that polls them may therefore find them false again a frame later. ShowFps
// is just the flag: the counter's object is switched by QOVApp::ToggleFPS, which flips both
// together. FrameRate is bound as a getter and setter pair, while Network has a getter alone.
// BatName and BatCmd are const strings, so lambdas hand out copies.
void BindQOVApp(engine::LuaBinder& b) {
    b.BeginClass<QOVApp>("QOVApp")
        .StaticProperty("IsNewPackage", &QOVApp::IsNewPackage)
        .StaticProperty("NeedRestart", &QOVApp::NeedRestart)
        .StaticProperty("NeedCloseAndRestart", &QOVApp::NeedCloseAndRestart)
        .StaticProperty("ShowFps", &QOVApp::ShowFps)
        .StaticProperty("UseSafeSubstring", &QOVApp::UseSafeSubstring)
        .StaticProperty("NeedRefreshSolution", &QOVApp::NeedRefreshSolution)
        .StaticProperty("ScreenSizeChanged", &QOVApp::ScreenSizeChanged)
        .StaticProperty("ScreenSizeError", &QOVApp::ScreenSizeError)
        .StaticProperty("BatName", [] { return QOVApp::BatName; })
        .StaticProperty("BatCmd", [] { return QOVApp::BatCmd; })
        .StaticProperty("FrameRate", &QOVApp::FrameRate, &QOVApp::SetFrameRate)
        .StaticProperty("Network", &QOVApp::Network)
        .EndClass();
}

// Constants are evaluated here, at registration, and suit values fixed at build time. The paths
// and the package name are passed by address instead, so nothing has to read them while the state
// is still being set up. A value that can change while the program runs belongs among the
// properties, since a constant would keep what it held when this state was made.
void BindQOVDef(engine::LuaBinder& b) {
    // Turns a view into a string that owns its characters, so the value handed to the binder does
    // not depend on the view's storage or on a terminating zero.
    auto text = [](std::string_view v) { return std::string(v); };
    b.BeginClass<QOVDef>("QOVDef")
        .Constant("ABExt", text(QOVDef::ABExt))
        .Constant("LuaExt", text(QOVDef::LuaExt))
        .Constant("LazyWebDownloadPrefix", text(QOVDef::LazyWebDownloadPrefix))
        .Constant("LazyLz4DownloadPrefix", text(QOVDef::LazyLz4DownloadPrefix))
        .Constant("LazyLuaDownloadPrefix", text(QOVDef::LazyLuaDownloadPrefix))
        .Constant("LangFormat", text(QOVDef::LangFormat))
        .Constant("PrefLangKey", text(QOVDef::PrefLangKey))
        .Constant("LangUS", text(QOVDef::LangUS))
        .Constant("LangTW", text(QOVDef::LangTW))
        .Constant("LangKR", text(QOVDef::LangKR))
        .Constant("RootPath", text(QOVDef::RootPath))
        .StaticProperty("PkgName", &QOVDef::PkgName)
        .StaticProperty("AppPath", &QOVDef::AppPath)
        .StaticProperty("StrPath", &QOVDef::StrPath)
        .StaticProperty("DataPath", &QOVDef::DataPath)
        .StaticProperty("DatabasePath", &QOVDef::DatabasePath)
        .StaticProperty("PicturePath", &QOVDef::PicturePath)
        .StaticProperty("CrashPath", &QOVDef::CrashPath)
        .StaticProperty("LogPath", &QOVDef::LogPath)
        .StaticProperty("RelativeResPath", &QOVDef::RelativeResPath)
        .StaticProperty("DataResPathNoFileProtocol", &QOVDef::DataResPathNoFileProtocol)
        .StaticProperty("DataResPath", &QOVDef::DataResPath)
        .StaticProperty("AppRawPath", &QOVDef::AppRawPath)
        .StaticProperty("AppResPath", &QOVDef::AppResPath)
        .StaticProperty("AppResPathNoFileProtocol", &QOVDef::AppResPathNoFileProtocol)
        .StaticProperty("EditorResFullPath", &QOVDef::EditorResFullPath)
        .StaticProperty("EditorRawFullPath", &QOVDef::EditorRawFullPath)
        .StaticMethod("GetBuildPlatformName", &QOVDef::GetBuildPlatformName)
        .StaticMethod("GetFileProtocol", &QOVDef::GetFileProtocol)
        .StaticMethod("GetDefaultLang", &QOVDef::GetDefaultLang)
        .StaticMethod("GetSdkLang", &QOVDef::GetSdkLang)
        .EndClass();
}

// Reads answer nil for none and a byte string otherwise (an empty file is "").
void BindFileUtils(engine::LuaBinder& b) {
    using F = FileUtils;
    // SearchOption is opened between BeginClass and EndClass, which nests it in FileUtils, and it
    // comes before the methods so that its values are known by the time the directory listings are
    // bound. The entries pass the native functions straight through, apart from the three writes,
    // whose byte-span parameter needs an adapter. Names ending in InApp, InData and InRoot stay
    // separate entries, so a script states which place it means; a new native variant needs its
    // own line here before scripts can call it.
    b.BeginClass<FileUtils>("FileUtils")
        .BeginEnum("SearchOption")
        .Value("TopDirectoryOnly", F::SearchOption::TopDirectoryOnly)
        .Value("AllDirectories", F::SearchOption::AllDirectories)
        .EndEnum()
        .StaticMethod("GetDataResPath", &F::GetDataResPath)
        .StaticMethod("GetDataResPath2", &F::GetDataResPath2)
        .StaticMethod("GetDataPath", &F::GetDataPath)
        .StaticMethod("GetRootPath", &F::GetRootPath)
        .StaticMethod("GetRelativeResPath", &F::GetRelativeResPath)
        .StaticMethod("GetAppResPath", &F::GetAppResPath)
        .StaticMethod("GetAppResPath2", &F::GetAppResPath2)
        .StaticMethod("GetAppRawPath", &F::GetAppRawPath)
        .StaticMethod("GetAppPath", &F::GetAppPath)
        .StaticMethod("GetCdnResPath", &F::GetCdnResPath)
        .StaticMethod("GetResRootPath", &F::GetResRootPath)
        .StaticMethod("IsResInData", &F::IsResInData)
        .StaticMethod("IsResInApp", &F::IsResInApp)
        .StaticMethod("IsResInLocal", &F::IsResInLocal)
        .StaticMethod("IsFileInApp", &F::IsFileInApp)
        .StaticMethod("IsFileInData", &F::IsFileInData)
        .StaticMethod("IsFileInRoot", &F::IsFileInRoot)
        .StaticMethod("ReadResBytesInApp", &F::ReadResBytesInApp)
        .StaticMethod("ReadResStringInApp", &F::ReadResStringInApp)
        .StaticMethod("ReadFileBytesInApp", &F::ReadFileBytesInApp)
        .StaticMethod("ReadFileStringInApp", &F::ReadFileStringInApp)
        .StaticMethod("ReadResBytesInData", &F::ReadResBytesInData)
        .StaticMethod("ReadResStringInData", &F::ReadResStringInData)
        .StaticMethod("ReadFileBytesInData", &F::ReadFileBytesInData)
        .StaticMethod("ReadFileStringInData", &F::ReadFileStringInData)
        .StaticMethod("ReadFileStringInRoot", &F::ReadFileStringInRoot)
        .StaticMethod("ReadResStringInRoot", &F::ReadResStringInRoot)
        .StaticMethod("ReadResBytes", &F::ReadResBytes)
        .StaticMethod("ReadResString", &F::ReadResString)
        .StaticMethod("ReadShareFileBytesInData", &F::ReadShareFileBytesInData)
        .StaticMethod("ReadShareFileStringInData", &F::ReadShareFileStringInData)
        .StaticMethod("ReadVersionStringInApp", &F::ReadVersionStringInApp)
        .StaticMethod("CopyAppVersionToRes", &F::CopyAppVersionToRes)
        .StaticMethod("GetLuaStatus", &F::GetLuaStatus)
        .StaticMethod("ReadFileBytesByPath", &F::ReadFileBytesByPath)
        .StaticMethod("GetFileSizeByPath", &F::GetFileSizeByPath)
        .StaticMethod("WriteRes",
                      [](std::string_view p, std::string_view bytes) {
                          // Scripts carry binary data in ordinary Lua strings, which may contain
                          // zero bytes, while the native write takes a span of bytes. The span
                          // points into the script's argument and lives for this call, so the
                          // write must be done with the data when it returns. The result is passed
                          // back unchanged. The two writes below work the same way.
                          return F::WriteRes(p, AsBytes(bytes));
                      })
        .StaticMethod("WriteFile",
                      [](std::string_view p, std::string_view bytes) {
                          return F::WriteFile(p, AsBytes(bytes));
                      })
        .StaticMethod("WriteFile2Root",
                      [](std::string_view p, std::string_view bytes) {
                          return F::WriteFile2Root(p, AsBytes(bytes));
                      })
        .StaticMethod("DeleteRes", &F::DeleteRes)
        .StaticMethod("DeleteFile", &F::DeleteFile)
        .StaticMethod("DeleteResDirectory", &F::DeleteResDirectory)
        .StaticMethod("DeleteFileDirectory", &F::DeleteFileDirectory)
        .StaticMethod("DeleteFileDirectoryInRoot", &F::DeleteFileDirectoryInRoot)
        .StaticMethod("CreateResDirectory", &F::CreateResDirectory)
        .StaticMethod("CreateFileDirectory", &F::CreateFileDirectory)
        .StaticMethod("CopyRes", &F::CopyRes)
        .StaticMethod("CopyFile", &F::CopyFile)
        .StaticMethod("CopyRes2File", &F::CopyRes2File)
        .StaticMethod("CopyFile2Res", &F::CopyFile2Res)
        .StaticMethod("CopyFile2Root", &F::CopyFile2Root)
        .StaticMethod("CopyRootFile2Root", &F::CopyRootFile2Root)
        .StaticMethod("MoveRes2File", &F::MoveRes2File)
        .StaticMethod("MoveRootFile2Root", &F::MoveRootFile2Root)
        .StaticMethod("CopyResDirectory", &F::CopyResDirectory)
        .StaticMethod("CopyFileDirectory", &F::CopyFileDirectory)
        .StaticMethod("CopyRes2FileDirectory", &F::CopyRes2FileDirectory)
        .StaticMethod("CopyFile2ResDirectory", &F::CopyFile2ResDirectory)
        .StaticMethod("ListFiles", &F::ListFiles)
        .StaticMethod("GetResFullFilePaths", &F::GetResFullFilePaths)
        .StaticMethod("GetResTopFilePaths", &F::GetResTopFilePaths)
        .StaticMethod("GetResTopDirPaths", &F::GetResTopDirPaths)
        .StaticMethod("GetFiles", &F::GetFiles)
        .EndClass();
}

// Methods with a cast have their signature spelled out, because the address of an overloaded
// function is ambiguous until a target type selects one. Scripts get just that form: CalcMD5 and
// EscapeDataString take a string view, and SetCrashReportLogException takes a single string.
// Adding a further native overload leaves these lines valid, whereas an entry without a cast stops
// compiling once its function gains an overload. LinearInterpokation is spelled the same in the
// string and in C++; correcting the string alone would break the scripts that call it.
void BindQOVUtils(engine::LuaBinder& b) {
    using U = QOVUtils;
    using S = const std::string&;
    // DeviceInfo goes through lambdas because it is optional: the getter returns a copy, and the
    // setter moves its argument in, so an empty optional clears the stored text. HexUpperChars is
    // copied into a string of its own.
    b.BeginClass<QOVUtils>("QOVUtils")
        .Constant("HexUpperChars", std::string(U::HexUpperChars))
        .StaticProperty("CrashReportInited", &U::CrashReportInited)
        .StaticProperty(
            "DeviceInfo", [] { return U::DeviceInfo; },
            [](std::optional<std::string> v) { U::DeviceInfo = std::move(v); })
        .StaticProperty("IsFirstStart", &U::IsFirstStart)
        .StaticMethod("LogGameLoginEvent", &U::LogGameLoginEvent)
        .StaticMethod("GetGameLang", &U::GetGameLang)
        .StaticMethod("GetSetLang", &U::GetSetLang)
        .StaticMethod("GetGameLangCode", &U::GetGameLangCode)
        .StaticMethod("GetTransLangCode", &U::GetTransLangCode)
        .StaticMethod("IsSupportLang", &U::IsSupportLang)
        .StaticMethod("IsSupportDeviceLang", &U::IsSupportDeviceLang)
        .StaticMethod("IsArabicLang", &U::IsArabicLang)
        .StaticMethod("IsKo", &U::IsKo)
        .StaticMethod("CompVersion", &U::CompVersion)
        .StaticMethod("GetDeviceID2Int", &U::GetDeviceID2Int)
        .StaticMethod("GetDeviceID2Long", &U::GetDeviceID2Long)
        .StaticMethod("IsInOpeningAB", &U::IsInOpeningAB)
        .StaticMethod("GetArch", &U::GetArch)
        .StaticMethod("Is64Bit", &U::Is64Bit)
        .StaticMethod("Is32Bit", &U::Is32Bit)
        .StaticMethod("CalcMD5", static_cast<std::string (*)(std::string_view)>(&U::CalcMD5))
        .StaticMethod("CalcMD5ByPath", &U::CalcMD5ByPath)
        .StaticMethod("EscapeDataString",
                      static_cast<std::string (*)(std::string_view)>(&U::EscapeDataString))
        .StaticMethod("DoTranslate", &U::DoTranslate)
        .StaticMethod("IsGooglePlayGamesLogin", &U::IsGooglePlayGamesLogin)
        .StaticMethod("IsGooglePlayGamesOnPC", &U::IsGooglePlayGamesOnPC)
        .StaticMethod("SetChildCameraActive", &U::SetChildCameraActive)
        .StaticMethod("GetFullPath", &U::GetFullPath)
        .StaticMethod("GetChildPath", &U::GetChildPath)
        .StaticMethod("LinearInterpokation", &U::LinearInterpokation)
        .StaticMethod("Tracing", &U::Tracing)
        .StaticMethod("IsTest", &U::IsTest)
        .StaticMethod("VersionCheckUrl", &U::VersionCheckUrl)
        .StaticMethod("CdnUrl", &U::CdnUrl)
        .StaticMethod("AvatarUrl", &U::AvatarUrl)
        .StaticMethod("ChatResUrl", &U::ChatResUrl)
        .StaticMethod("UploadUrl", &U::UploadUrl)
        .StaticMethod("SetCdnUrl", &U::SetCdnUrl)
        .StaticMethod("QuitGame", &U::QuitGame)
        .StaticMethod("GetDeviceInfo", &U::GetDeviceInfo)
        .StaticMethod("SetDeviceInfo", &U::SetDeviceInfo)
        .StaticMethod("SetCrashReportPlayerID", &U::SetCrashReportPlayerID)
        .StaticMethod("SetCrashReportCustomKey", &U::SetCrashReportCustomKey)
        .StaticMethod("SetCrashReportLog", &U::SetCrashReportLog)
        .StaticMethod("SetCrashReportLogException",
                      static_cast<void (*)(S)>(&U::SetCrashReportLogException))
        .StaticMethod("GetLatestCrashLogTimeAndSize", &U::GetLatestCrashLogTimeAndSize)
        .StaticMethod("GetLatestCrashLogPath", &U::GetLatestCrashLogPath)
        .StaticMethod("SetStopwatchEnabled", &U::SetStopwatchEnabled)
        .StaticMethod("StartStopwatch", &U::StartStopwatch)
        .StaticMethod("StopStopwatch", &U::StopStopwatch)
        .EndClass();
}

// F is the script callback and S the name a wait is known by. WaitForEndOfFrame and StopWait are
// each registered with two native forms under one script name, one taking a text name and the
// other an integer, so a script can use either kind of key. A wait started under an integer should
// be stopped with an integer. WaitForTime and WaitForFrame are bound in their text form alone.
void BindQOVCo(engine::LuaBinder& b) {
    using F = QOVCo::ScriptFunction;
    using S = const std::string&;
    b.BeginClass<QOVCo>("QOVCo")
        .StaticMethod("WaitForTime", static_cast<void (*)(float, F, S)>(&QOVCo::WaitForTime))
        .StaticMethod("WaitForFrame", static_cast<void (*)(int, F, S)>(&QOVCo::WaitForFrame))
        .StaticMethod("WaitForEndOfFrame", static_cast<void (*)(F, S)>(&QOVCo::WaitForEndOfFrame),
                      static_cast<void (*)(F, int)>(&QOVCo::WaitForEndOfFrame))
        .StaticMethod("StopWait", static_cast<void (*)(S)>(&QOVCo::StopWait),
                      static_cast<void (*)(int)>(&QOVCo::StopWait))
        // The action the wait runs calls the script function while its state lives.
        .StaticMethod("WaitForPhysicsStep",
                      [](F function, S name) {
                          QOVCo::WaitForPhysicsStep(
                              [fn = std::move(function)] {
                                  // The test runs when the wait fires, not when it is queued,
                                  // because the Lua state can go away in between. For example, a
                                  // script queues a wait and a soft restart then clears the
                                  // scripts: if the action still runs, it finds its function dead
                                  // and does nothing instead of calling into a closed state.
                                  if (fn.IsAlive()) {
                                      fn();
                                  }
                              },
                              name);
                      })
        .StaticMethod("IsWaitPending", &QOVCo::IsWaitPending)
        .StaticMethod("Reset", &QOVCo::Reset)
        .EndClass();
}

// The enum is registered at the top level under its own name, unlike SearchOption, which sits
// inside FileUtils. Its values come from the C++ enumerators, so renumbering them there needs no
// change here, but a new enumerator has to be added by hand. The settings and counters of the
// class are bound as methods rather than properties, so scripts read them with a call, as in
// CheckInterval(), and change them through the matching Set function where one exists.
void BindMainThreadWatchdog(engine::LuaBinder& b) {
    using W = MainThreadWatchdog;
    using K = ThreadDetectRecordFuncType;
    b.BeginEnum("ThreadDetectRecordFuncType")
        .Value("RescacheAddSceneObject", K::RescacheAddSceneObject)
        .Value("AssetLoaderOnFinish", K::AssetLoaderOnFinish)
        .Value("AssetBundleLoaderLoad", K::AssetBundleLoaderLoad)
        .Value("LoadFromFile", K::LoadFromFile)
        .Value("AssetLoaderLoad", K::AssetLoaderLoad)
        .Value("OnAnimationEvent", K::OnAnimationEvent)
        .Value("AnimationEventSetCallback", K::AnimationEventSetCallback)
        .Value("AnimationEventDestroy", K::AnimationEventDestroy)
        .EndEnum();
    b.BeginClass<MainThreadWatchdog>("MainThreadWatchdog")
        .StaticMethod("Start", &W::Start)
        .StaticMethod("Stop", &W::Stop)
        .StaticMethod("SetCheckInterval", &W::SetCheckInterval)
        .StaticMethod("SetFreezeTimesLimit", &W::SetFreezeTimesLimit)
        .StaticMethod("SetFrameCount", &W::SetFrameCount)
        .StaticMethod("SetLastFuncName", &W::SetLastFuncName)
        .StaticMethod("FormatRecord", &W::FormatRecord)
        .StaticMethod("IsRunning", &W::IsRunning)
        .StaticMethod("CheckInterval", &W::CheckInterval)
        .StaticMethod("FreezeTimesLimit", &W::FreezeTimesLimit)
        .StaticMethod("FrameCount", &W::FrameCount)
        .StaticMethod("FreezeTimes", &W::FreezeTimes)
        .StaticMethod("LastFuncFrame", &W::LastFuncFrame)
        .StaticMethod("LastFuncName", &W::LastFuncName)
        .StaticMethod("RecordList", &W::RecordList)
        .EndClass();
}

}  // namespace

// InstallFrameworkHooks puts this function first in the list it gives to LuaManager. It depends on
// nothing but the state it is given, so it can run again for a fresh state after a restart. The
// binder lives for this call alone, so no Bind function may keep a reference to it. A new class
// needs its own Bind function and a line here; without that line it compiles but stays invisible
// to scripts.
void CoreBindings::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    BindQOVApp(b);
    BindQOVDef(b);
    BindFileUtils(b);
    BindQOVCo(b);
    BindQOVUtils(b);
    BindMainThreadWatchdog(b);
}

}  // namespace qov
