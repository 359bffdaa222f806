/*
 * Publishes the resource module to Lua: downloaders, loaders, the shader cache, image helpers, the
 * ResManager facade and the ResCache calls. ResourcesBindings::Register runs the Bind functions in
 * turn on one binder, and each adds its enums and classes to the same Lua state. Calls go from a
 * script through a plain function pointer to the native static or member function. Callbacks come
 * back the other way: small adaptors wrap a LuaCallback in the native delegate type, and an empty
 * script callback becomes a null delegate. The ResCache class is filled by two of the functions,
 * so its script names share one space.
 */
#include "resources/ResourcesBindings.h"

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/UISprite.h"
#include "engine/ui/UITexture.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetBundleManifestLoader.h"
#include "resources/AssetLoader.h"
#include "resources/AssetsLoader.h"
#include "resources/DownloadCounter.h"
#include "resources/DownloadCounterInfo.h"
#include "resources/ResCache.h"
#include "resources/ResCacheGroups.h"
#include "resources/ResDownloader.h"
#include "resources/ResManager.h"
#include "resources/SceneLoader.h"
#include "resources/ShaderCache.h"
#include "resources/WebManager.h"
#include "script/StringMappingData.h"

namespace qov {
namespace {

// A downloaded body crosses as a string, or nil when there is none, without a copy on the
// way.
using ResultBytes = std::optional<std::span<const uint8_t>>;

// The result borrows the bytes and owns nothing, so it holds good only while the optional passed
// in is alive and its vector is not changed. Use it within the callback or getter that made it and
// do not store it. "No body" and "empty body" stay apart: nullopt gives nullopt, while a vector of
// 0 bytes gives a span of length 0, which still counts as a value.
ResultBytes ByteView(const std::optional<Bytes>& bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    return std::span<const uint8_t>(*bytes);
}

using D = AbstractDownloader;
using ScriptFinish = engine::LuaCallback<void(DownloadStatus, ResultBytes)>;
using ScriptProgress = engine::LuaCallback<void(DownloadStatus, float, float)>;

// Makes a getter from a pointer to a data member: each member given as the template argument
// yields its own captureless lambda, so the member is fixed at compile time and needs no storage.
// Read<&D::Url>() is a function taking a D* and returning d->Url. The lambda's deduced return type
// drops references, so the script side gets a copy of the field and cannot write through it.
template <auto Member>
auto Read() {
    // The unary plus turns the lambda into an ordinary function pointer, the same form as the
    // other wrappers handed to the binder. It works only while the lambda captures nothing.
    return +[](D* d) { return d->*Member; };
}

void BindDownloader(engine::LuaBinder& b) {
    // The status values come first because both callback kinds below hand a DownloadStatus to the
    // script as their first argument.
    b.BeginEnum("DownloadStatus")
        .Value("Progress", DownloadStatus::Progress)
        .Value("Success", DownloadStatus::Success)
        .Value("Failed", DownloadStatus::Failed)
        .EndEnum();
    // Plain fields go through Read or a small lambda, and computed values through the member
    // function itself. The instance properties are given a getter function or a const view, with
    // no setter beside it; CheckProgressTime is the property here that names both a getter and a
    // setter. ResultObject needs its own lambda because the stored optional must pass through
    // ByteView first.
    b.BeginClass<AbstractDownloader>("AbstractDownloader")
        .Property("Url", Read<&D::Url>())
        .Property("MD5", Read<&D::MD5>())
        .Property("OrgPath", Read<&D::OrgPath>())
        .Property("FilePath", Read<&D::FilePath>())
        .Property("ABUrl", Read<&D::ABUrl>())
        .Property("ProgressKey", Read<&D::ProgressKey>())
        .Property("TotalSize", Read<&D::TotalSize>())
        .Property("IsDownloading", Read<&D::IsDownloading>())
        .Property("IsCompleted", Read<&D::IsCompleted>())
        .Property("IsError", Read<&D::IsError>())
        .Property("IsDisposed", Read<&D::IsDisposed>())
        .Property("IsWriteFinish", Read<&D::IsWriteFinish>())
        .Property("IsMD5Right", Read<&D::IsMD5Right>())
        .Property("CheckedMD5", Read<&D::CheckedMD5>())
        .Property("IsIORight", Read<&D::IsIORight>())
        .Property("IsDownloadCompleted", Read<&D::IsDownloadCompleted>())
        .Property(
            "ResultObject", +[](D* d) { return ByteView(d->ResultObject); })
        .Property("IsSuccess", &D::IsSuccess)
        .Property("Progress", &D::GetProgress)
        .Property("Downloaded", &D::Downloaded)
        .Property("DownloadSize", &D::DownloadSize)
        .Method(
            "AddCallback",
            +[](D* d, ScriptFinish cb) {
                // An empty script callback is dropped here, before anything is registered. Without
                // the test the downloader would hold a wrapper that calls an empty callback when
                // the download ends.
                if (cb) {
                    // The callback is captured by value because the script's argument is gone once
                    // this method returns, while the download may finish much later. Capturing it
                    // by reference would leave the downloader with a dangling reference.
                    d->AddCallback([cb](DownloadStatus s, const std::optional<Bytes>& r) {
                        // The view is made anew at each call and points into r, so the bytes need
                        // to stay unchanged only until the script function returns.
                        cb(s, ByteView(r));
                    });
                }
            })
        .Method(
            "AddProgressCallback",
            +[](D* d, ScriptProgress cb) {
                // As with AddCallback, an empty callback registers nothing, and a real one is
                // captured by value because it is called after this method has returned.
                if (cb) {
                    d->AddProgressCallback([cb](DownloadStatus s, float progress, float got) {
                        cb(s, progress, got);
                    });
                }
            })
        .Method("Start", &D::Start)
        .Method("Release", &D::Release)
        .Method("Dispose", &D::Dispose)
        .Method("ForceDispose", &D::ForceDispose)
        .StaticMethod("CheckDownloadProgress", &D::CheckDownloadProgress)
        .StaticMethod("ReleaseAll", &D::ReleaseAll)
        .StaticProperty("CheckProgressTime", &D::CheckProgressTime, &D::SetCheckProgressTime)
        .StaticMethod("SetUseThreadDownload", &D::SetUseThreadDownload)
        .StaticMethod("SetEnableCounterInfo", &D::SetEnableCounterInfo)
        .StaticMethod("SetDownloadErrorMsgEnabled", &D::SetDownloadErrorMsgEnabled)
        .StaticMethod(
            "GetDownloadErrorMsg", +[] { return D::GetDownloadErrorMsg(); })
        .StaticMethod("SetDownloadErrorMsg", &D::SetDownloadErrorMsg)
        .StaticMethod("AddErrorMsg", &D::AddErrorMsg)
        .EndClass();
    // Names AbstractDownloader as its base, which the chain above has already registered, so only
    // the factory function Loader is added here. Keep the two chains in this order.
    b.BeginClass<ResDownloader, AbstractDownloader>("ResDownloader")
        .StaticMethod("Loader", &ResDownloader::Loader)
        .EndClass();
}

void BindCounter(engine::LuaBinder& b) {
    using I = DownloadCounterInfo;
    // Unlike the downloaders, this type has a bound constructor, so scripts can make a record
    // themselves. Its members are given to the binder as data member pointers, not through read
    // functions, which leaves access to the binder's handling of such pointers.
    b.BeginClass<DownloadCounterInfo>("DownloadCounterInfo")
        .Constructor<>()
        .Property("time", &I::time)
        .Property("versionMajor", &I::versionMajor)
        .Property("versionMinor", &I::versionMinor)
        .Property("fileName", &I::fileName)
        .Property("startTimeStamp", &I::startTimeStamp)
        .Property("realStartTimeStamp", &I::realStartTimeStamp)
        .Property("endTimeStamp", &I::endTimeStamp)
        .Property("md5", &I::md5)
        .Property("url", &I::url)
        .Property("fileSize", &I::fileSize)
        .Property("errorMsg", &I::errorMsg)
        .Property("isSuccess", &I::isSuccess)
        .Property("action", &I::action)
        .EndClass();
    // The class carries static functions only and no constructor is bound, so scripts use it as a
    // name for the two calls and do not get an object from here.
    b.BeginClass<DownloadCounter>("DownloadCounter")
        .StaticMethod("AddStartCounterInfo", &DownloadCounter::AddStartCounterInfo)
        .StaticMethod("AddCounterInfo", &DownloadCounter::AddCounterInfo)
        .EndClass();
}

// The loaders reach scripts through the completion callbacks (and the facade's loads):
// their state, Retain/Release, and the class-wide collection settings and calls.
void BindLoaders(engine::LuaBinder& b) {
    using L = AbstractLoader;
    b.BeginEnum("LoaderMode")
        .Value("Sync", LoaderMode::Sync)
        .Value("Async", LoaderMode::Async)
        .EndEnum();
    // No constructor is bound, so a loader reaches a script only when native code hands one over.
    // State fields are read through lambdas that return copies and offer no way to write them.
    // Release has two forms: without an argument it calls Release(false), and with one it passes
    // the flag on, so a script asks for immediate collection only by saying so. ResultObject
    // unwraps the loader's holder with Get() and returns what is inside, not the holder. Retain
    // and Release change the count that RefCount reports, so scripts must pair them.
    b.BeginClass<AbstractLoader>("AbstractLoader")
        .Property(
            "UID", +[](L* l) { return l->UID; })
        .Property(
            "Url", +[](L* l) { return l->Url; })
        .Property(
            "UrlPlusType", +[](L* l) { return l->UrlPlusType; })
        .Property(
            "LoaderMode", +[](L* l) { return l->loaderMode; })
        .Property("Progress", &L::GetProgress)
        .Property(
            "IsLoading", +[](L* l) { return l->IsLoading; })
        .Property(
            "IsCompleted", +[](L* l) { return l->IsCompleted; })
        .Property(
            "IsError", +[](L* l) { return l->IsError; })
        .Property(
            "IsAbandon", +[](L* l) { return l->IsAbandon; })
        .Property(
            "IsDisposed", +[](L* l) { return l->IsDisposed; })
        .Property("IsSuccess", &L::IsSuccess)
        .Property("IsTrulySuccess", &L::IsTrulySuccess)
        .Property("RefCount", &L::RefCount)
        .Property(
            "ResultObject", +[](L* l) { return l->ResultObject.Get(); })
        .Method("Retain", &L::Retain)
        .Method(
            "Release", +[](L* l) { l->Release(false); },
            +[](L* l, bool gcNow) { l->Release(gcNow); })
        .StaticProperty("GCStrategy", &L::GCStrategy)
        .StaticProperty("IsLowMemory", &L::IsLowMemory)
        .StaticProperty("LoaderDisposeThreshold", &L::LoaderDisposeThreshold)
        .StaticProperty("ABLoaderDisposeThreshold", &L::ABLoaderDisposeThreshold)
        .StaticProperty("MemoryThreshold", &L::MemoryThreshold)
        .StaticMethod("ForceGCCollect", &L::ForceGCCollect)
        .StaticMethod("DisposeUnusedLoaders", &L::DisposeUnusedLoaders)
        .EndClass();
    // The three query lambdas give the binder one exact signature with a std::string argument,
    // whatever parameter types or further arguments the native functions declare. Their results go
    // back by value. The base is named so that the members bound on AbstractLoader above apply to
    // this loader too.
    b.BeginClass<AssetBundleLoader, AbstractLoader>("AssetBundleLoader")
        .StaticMethod("ReloadManifest", &AssetBundleLoader::ReloadManifest)
        .StaticMethod(
            "GetABDependencies",
            +[](const std::string& url) { return AssetBundleLoader::GetABDependencies(url); })
        .StaticMethod(
            "GetAllABDependencies",
            +[](const std::string& url) { return AssetBundleLoader::GetAllABDependencies(url); })
        .StaticMethod(
            "IsLoadingBundle",
            +[](const std::string& url) { return AssetBundleLoader::IsLoadingBundle(url); })
        .EndClass();
    // An empty chain still has a purpose: it registers the concrete type and ties it to
    // AbstractLoader, so that a loader of this type can be used through the base's members. The
    // same holds for AssetLoader and SceneLoader below, which add no members of their own either.
    b.BeginClass<AssetBundleManifestLoader, AbstractLoader>("AssetBundleManifestLoader").EndClass();
    b.BeginClass<AssetLoader, AbstractLoader>("AssetLoader").EndClass();
    // Adds a single member to what the base offers, telling a script whether the loader stands for
    // one file.
    b.BeginClass<AssetsLoader, AbstractLoader>("AssetsLoader")
        .Property("IsSingleFile", &AssetsLoader::IsSingleFile)
        .EndClass();
    b.BeginClass<SceneLoader, AbstractLoader>("SceneLoader").EndClass();
}

void BindShaderCache(engine::LuaBinder& b) {
    // LoadShaders takes just the bundle name and gives nothing back to the script, even if the
    // native call has a result. LoadShader returns what the cache finds for the name. The lambdas
    // also fix the argument lists, so any further native parameters keep their C++ defaults.
    b.BeginClass<ShaderCache>("ShaderCache")
        .StaticMethod("Initialize", &ShaderCache::Initialize)
        .StaticMethod(
            "LoadShaders",
            +[](const std::string& bundleName) { ShaderCache::LoadShaders(bundleName); })
        .StaticMethod(
            "LoadShader",
            +[](const std::string& shaderName) { return ShaderCache::LoadShader(shaderName); })
        .StaticMethod("Clear", &ShaderCache::Clear)
        .EndClass();
}

// Scripts show image files of the data folder on UI sprites and textures.
void BindWebManager(engine::LuaBinder& b) {
    using Sprite = engine::UISprite;
    using Tex = engine::UITexture;
    // The four calls share the argument order path, target, name and differ in the target's type
    // and in the RGB or RGBA native function they reach. The lambdas return nothing, so a script
    // cannot learn the outcome from the call itself.
    b.BeginClass<WebManager>("WebManager")
        .StaticMethod(
            "SetUISpriteRGB",
            +[](const std::string& path, Sprite* sprite, const std::string& name) {
                WebManager::SetUISpriteRGB(path, sprite, name);
            })
        .StaticMethod(
            "SetUISpriteRGBA",
            +[](const std::string& path, Sprite* sprite, const std::string& name) {
                WebManager::SetUISpriteRGBA(path, sprite, name);
            })
        .StaticMethod(
            "SetUITextureRGB",
            +[](const std::string& path, Tex* texture, const std::string& name) {
                WebManager::SetUITextureRGB(path, texture, name);
            })
        .StaticMethod(
            "SetUITextureRGBA",
            +[](const std::string& path, Tex* texture, const std::string& name) {
                WebManager::SetUITextureRGBA(path, texture, name);
            })
        .EndClass();
}

// Script functions as the facade's callbacks. A callback whose state is gone does nothing.
using Strings = std::vector<std::string>;
using ScriptLoad =
    engine::LuaCallback<void(bool, engine::Object*, std::shared_ptr<AbstractLoader>, std::string)>;
using ScriptDownload = engine::LuaCallback<void(DownloadStatus)>;
using ScriptBytes = engine::LuaCallback<void(DownloadStatus, ResultBytes)>;
using ScriptString = engine::LuaCallback<void(DownloadStatus, std::string)>;
using ScriptGroupProgress = engine::LuaCallback<void(float, float)>;
using ScriptAsset =
    engine::LuaCallback<void(DownloadStatus, float, std::string, std::string, float, int64_t)>;
using ScriptNotice = engine::LuaCallback<void()>;

// Turns a script function into the facade's load callback. An empty one must become a null
// delegate, because a lambda around it would look like a real callback to the native side. The
// returned lambda owns its copy of cb, so it may outlive this call and the script call that led
// here.
ResManager::LoadDelegate Load(ScriptLoad cb) {
    if (!cb) {
        return nullptr;
    }
    // The loader arrives by reference, but the script signature takes a shared_ptr by value, so
    // the loader stays alive at least until the script function returns, even if native code drops
    // its own pointer meanwhile. The path is copied in the same way.
    return [cb](bool ok, engine::Object* obj, const std::shared_ptr<AbstractLoader>& loader,
                const std::string& path) { cb(ok, obj, loader, path); };
}
// The same conversion for downloads that report only a status. An empty callback again gives a
// null delegate, so a caller can pass the result on without testing it first.
ResManager::DownloadDelegate Download(ScriptDownload cb) {
    if (!cb) {
        return nullptr;
    }
    return [cb](DownloadStatus s) { cb(s); };
}
// Progress handlers are copied on every tick: held through one pointer they stay inside
// the callable's own storage, so a tick allocates nothing.
ResManager::DownloadProgressDelegate Progress(ScriptProgress cb) {
    // This test has to come before the move below: after it cb is in a moved-from state and no
    // longer tells whether a script function was given.
    if (!cb) {
        return nullptr;
    }
    // The callback is moved into one shared object, and the delegate captures just the pointer.
    // Copying the delegate then adds one to a reference count and does not copy the script
    // callback, and all copies call the same object. It is freed when the last copy of the
    // delegate goes. Because the object is const, calling it relies on the callback's call
    // operator being const.
    auto held = std::make_shared<const ScriptProgress>(std::move(cb));
    return [held](DownloadStatus s, float progress, float got) { (*held)(s, progress, got); };
}
// The group form of Progress, with the same shared holder and the same rule for an empty callback.
// Its delegate carries two floats and no status, so the two adaptors cannot stand in for each
// other.
ResManager::DownloadGroupProgressDelegate GroupProgress(ScriptGroupProgress cb) {
    if (!cb) {
        return nullptr;
    }
    // As in Progress, cb is moved, so the emptiness test above must stay ahead of this line.
    auto held = std::make_shared<const ScriptGroupProgress>(std::move(cb));
    return [held](float progress, float got) { (*held)(progress, got); };
}
// Serves both the low-memory and the memory-recover setters, which take the same delegate type.
// When a script passes no function, the setter still runs and receives a null delegate, so the
// call is not silently skipped.
ResManager::LowMemoryDelegate Notice(ScriptNotice cb) {
    if (!cb) {
        return nullptr;
    }
    return [cb] { cb(); };
}

// Single downloads share one argument list.
template <auto Fn>
auto FileDownload() {
    // Fn is a template argument, not a parameter, so the lambda captures nothing and can become a
    // plain function pointer. Each use makes a separate function: FileDownload<&M::DownloadRes>()
    // calls DownloadRes, and FileDownload<&M::DownloadFile>() calls DownloadFile, both with the
    // same eight script arguments. A native function bound this way must accept exactly this
    // order, or the code does not compile.
    return +[](const std::string& url, const std::string& md5, const std::string& path,
               const std::string& filePath, ScriptDownload cb, ScriptProgress progress,
               const std::string& serverUrl, int64_t totalSize) {
        // Both script callbacks are converted here, completion before progress, and either may be
        // empty without affecting the other. All eight arguments are passed explicitly, so C++
        // default arguments on the native function play no part.
        Fn(url, md5, path, filePath, Download(cb), Progress(progress), serverUrl, totalSize);
    };
}

void BindResManager(engine::LuaBinder& b) {
    using M = ResManager;
    // Everything is static, so scripts use the class as a namespace and no constructor is bound.
    // IsLocalAsset is registered with a string form and an int form under one name, and the type
    // of the script's argument decides between them. Calls that take a script callback go through
    // the adaptors above; the byte, string and asset observers build their delegates in place, as
    // their argument lists are used only once.
    b.BeginClass<ResManager>("ResManager")
        .StaticMethod(
            "IsLocalAsset", +[](const std::string& path) { return M::IsLocalAsset(path); },
            +[](int path) { return M::IsLocalAsset(path); })
        .StaticMethod(
            "IsLocalRes",
            +[](const std::string& abUrl, bool noNeedCheckAllDependencies) {
                return M::IsLocalRes(abUrl, noNeedCheckAllDependencies);
            })
        .StaticMethod("IsLocalAssets", &M::IsLocalAssets)
        .StaticMethod("GetAllABUrls", &M::GetAllABUrls)
        .StaticMethod(
            "TryLoadAsset",
            +[](const std::string& url, ScriptLoad cb) { M::TryLoadAsset(url, Load(cb)); })
        .StaticMethod(
            "TryLoadRes",
            +[](const std::string& url, ScriptLoad cb) { M::TryLoadRes(url, Load(cb)); })
        .StaticMethod(
            "PreloadABsAsync", +[](ScriptLoad cb) { M::PreloadABsAsync(Load(cb)); })
        .StaticMethod(
            "PreloadCustomABsAsync",
            +[](const std::string& group, const Strings& paths, ScriptLoad cb) {
                // The callback is wrapped last, after group and paths. The list is passed by
                // reference, and it belongs to this script call, so it lasts only until the native
                // function returns.
                M::PreloadCustomABsAsync(group, paths, Load(cb));
            })
        .StaticMethod("PreloadShaders", &M::PreloadShaders)
        .StaticMethod("DownloadRes", FileDownload<&M::DownloadRes>())
        .StaticMethod("DownloadFile", FileDownload<&M::DownloadFile>())
        .StaticMethod("DownloadFile2Root", FileDownload<&M::DownloadFile2Root>())
        .StaticMethod(
            "DownloadBytes",
            +[](const std::string& url, ScriptBytes cb, ScriptProgress progress,
                const std::string& serverUrl, int64_t totalSize) {
                // Starts out empty and stays so when the script gave no function. The download is
                // then still started, just with nothing to call at the end.
                ResManager::DownloadBytesDelegate finish;
                if (cb) {
                    // The delegate takes the optional body, so a missing body reaches the script
                    // as nil, and ByteView exposes it without copying it into a second buffer.
                    finish = [cb](DownloadStatus s, const std::optional<Bytes>& r) {
                        cb(s, ByteView(r));
                    };
                }
                M::DownloadBytes(url, finish, Progress(progress), serverUrl, totalSize);
            })
        .StaticMethod(
            "DownloadString",
            +[](const std::string& url, ScriptString cb, ScriptProgress progress,
                const std::string& serverUrl, int64_t totalSize) {
                ResManager::DownloadStringDelegate finish;
                if (cb) {
                    // Text differs from bytes here: the script signature takes a std::string by
                    // value, so the text is copied for the call, and it is a string in every case,
                    // with no nil to mark a missing body. Scripts must look at the status to tell
                    // a failure from an empty text.
                    finish = [cb](DownloadStatus s, const std::string& text) { cb(s, text); };
                }
                M::DownloadString(url, finish, Progress(progress), serverUrl, totalSize);
            })
        .StaticMethod("ForceGCCollect", &M::ForceGCCollect)
        .StaticMethod("DisposeUnusedLoaders", &M::DisposeUnusedLoaders)
        .StaticMethod(
            "SetLowMemoryCallback", +[](ScriptNotice cb) { M::SetLowMemoryCallback(Notice(cb)); })
        .StaticMethod(
            "SetMemoryRecoverCallback",
            +[](ScriptNotice cb) { M::SetMemoryRecoverCallback(Notice(cb)); })
        .StaticMethod(
            "SetDownloadAssetCallback",
            +[](ScriptAsset cb) {
                // Passing no function hands the setter an empty observer, so the call still
                // reaches ResManager. The observer captures cb by value because it is stored for
                // later downloads, long after this script call has ended.
                ResManager::DownloadAssetDelegate observer;
                if (cb) {
                    observer = [cb](DownloadStatus s, float progress, const std::string& path,
                                    const std::string& md5, float got,
                                    int64_t size) { cb(s, progress, path, md5, got, size); };
                }
                M::SetDownloadAssetCallback(observer);
            })
        .StaticMethod("ResPriority", &M::ResPriority)
        .EndClass();
}

// Type names as the scripts spell them ("Engine.Texture2D"); an unknown one is no type.
std::vector<const engine::TypeInfo*> TypesOf(const Strings& names) {
    std::vector<const engine::TypeInfo*> types;
    // The final size is known, one entry for each name, so a single reservation covers the whole
    // loop.
    types.reserve(names.size());
    for (const std::string& name : names) {
        // The result is added even when the name is unknown, so entry i of the result belongs to
        // name i and the sizes match. For two names of which the first is unknown, the list still
        // has two entries and the second type stays at index 1. Skipping unknown names would shift
        // later types and upset the count that ReleaseAssets compares with its paths.
        types.push_back(engine::TypeInfo::Find(name));
    }
    return types;
}

void BindResCacheGroups(engine::LuaBinder& b) {
    using G = ResCacheGroups;
    // Scripts see one ResCache, but its calls come from two native classes: the download switch
    // lives in ResCache itself, and the remaining members bound here are those of ResCacheGroups.
    // BindResCache opens the same class again for the attachment calls, so a new name must be
    // checked against both chains.
    b.BeginClass<ResCache>("ResCache")
        .StaticMethod("SetDownloadEnabled", &ResCache::SetDownloadEnabled)
        .StaticMethod("SetDownloadSwitchTest", &ResCache::SetDownloadSwitchTest)
        .StaticMethod("IsDownloadEnabled", &ResCache::IsDownloadEnabled)
        .StaticMethod("SetHttpMaxConnection", &G::SetHttpMaxConnection)
        .StaticMethod("SetUseThreadDownload", &G::SetUseThreadDownload)
        .StaticMethod("SetDownloadErrorMsgEnabled", &G::SetDownloadErrorMsgEnabled)
        .StaticMethod("SetDownloadCounterEnabled", &G::SetDownloadCounterEnabled)
        .StaticMethod("GetDownloadErrorMessages", &G::GetDownloadErrorMessages)
        .StaticMethod("SetDownloadErrorMessages", &G::SetDownloadErrorMessages)
        .StaticMethod("GetThreadPoolMinNum", &G::GetThreadPoolMinNum)
        .StaticMethod("GetThreadPoolMaxNum", &G::GetThreadPoolMaxNum)
        .StaticMethod("SetThreadPoolMinNum", &G::SetThreadPoolMinNum)
        .StaticMethod("SetThreadPoolMaxNum", &G::SetThreadPoolMaxNum)
        .StaticMethod("CheckAssetsLoaded", &G::CheckAssetsLoaded)
        .StaticMethod(
            "ReleaseAssets",
            +[](const Strings& paths, const Strings& types) {
                // A false result is turned into an exception, so a script with mismatched lists
                // gets an error and not a release that quietly did nothing. TypesOf keeps one
                // entry per name, so unknown type names do not cause a mismatch by themselves.
                if (!G::ReleaseAssets(paths, TypesOf(types))) {
                    // The message gives both sizes: two type names for three paths reads
                    // "ReleaseAssets: 2 types for 3 paths".
                    throw std::invalid_argument("ReleaseAssets: " + std::to_string(types.size()) +
                                                " types for " + std::to_string(paths.size()) +
                                                " paths");
                }
            })
        .StaticMethod(
            "PreloadAssets", +[](const std::string& group, const Strings& paths,
                                 ScriptLoad cb) { G::PreloadAssets(group, paths, Load(cb)); })
        .StaticMethod(
            "PreloadABs", +[](const std::string& group, const Strings& abUrls,
                              ScriptLoad cb) { G::PreloadABs(group, abUrls, Load(cb)); })
        .StaticMethod("ReleaseABs", &G::ReleaseABs)
        .StaticMethod("ReleasePreload", &G::ReleasePreload)
        .StaticMethod(
            "DownloadAssets",
            +[](const std::string& group, const Strings& paths, ScriptDownload cb,
                ScriptGroupProgress progress, float interval) {
                // The completion callback carries a status and the progress callback two floats,
                // so they go through different adaptors. Group and interval are passed on
                // unchanged; no range is checked here.
                G::DownloadAssets(group, paths, Download(cb), GroupProgress(progress), interval);
            })
        .StaticMethod(
            "DownloadABs",
            +[](const std::string& group, const Strings& abUrls, ScriptDownload cb,
                ScriptGroupProgress progress, float interval) {
                G::DownloadABs(group, abUrls, Download(cb), GroupProgress(progress), interval);
            })
        .StaticMethod(
            "DownloadAB",
            +[](const std::string& group, const std::string& abUrl, ScriptDownload cb,
                ScriptGroupProgress progress, float interval) {
                // The single-bundle form takes one url in place of a list but keeps the group
                // name, so its download belongs to a group like those of the two calls above.
                G::DownloadAB(group, abUrl, Download(cb), GroupProgress(progress), interval);
            })
        .StaticMethod("CancelDownload", &G::CancelDownload)
        .StaticMethod("ActiveMapNeedResFlag", &G::ActiveMapNeedResFlag)
        .StaticMethod("DeActiveMapNeedResFlag", &G::DeActiveMapNeedResFlag)
        .StaticMethod("GetProtoTablePath", &G::GetProtoTablePath)
        .EndClass();
}

// ---- the asset-attachment cache

using CacheLoadFn =
    engine::LuaCallback<void(bool, engine::Object*, std::shared_ptr<AbstractLoader>, std::string)>;
using CacheLoadAllFn = engine::LuaCallback<void(bool, std::vector<engine::Object*>,
                                                std::shared_ptr<AbstractLoader>, std::string)>;

// A script function as a load callback; nil gives none.
ResCache::LoadDelegate CacheDelegate(const CacheLoadFn& fn) {
    // Does for ResCache what Load does for ResManager. An empty function must give a null
    // delegate, which is also what happens when a script leaves out a callback whose default is
    // CacheLoadFn{}.
    if (!fn) {
        return nullptr;
    }
    return [fn](bool ok, engine::Object* obj, const std::shared_ptr<AbstractLoader>& loader,
                const std::string& path) { fn(ok, obj, loader, path); };
}

// The variant for loads that yield several objects. The script signature takes the vector by
// value, so the script works on its own list of pointers; the objects themselves are not copied.
// The loader is again shared for the length of the call.
ResCache::LoadAllDelegate CacheAllDelegate(const CacheLoadAllFn& fn) {
    if (!fn) {
        return nullptr;
    }
    return [fn](bool ok, const std::vector<engine::Object*>& objs,
                const std::shared_ptr<AbstractLoader>& loader,
                const std::string& path) { fn(ok, objs, loader, path); };
}

// A string-cache index ("" out of range).
std::string Cached(int index) {
    // Lets the int overloads below take an index where the others take a string. The callers pass
    // the returned string straight into a native call, where it is a temporary that lives until
    // that call returns. Native code that needs the path later, such as an asynchronous load, must
    // hold its own copy.
    return StringMappingData::GetLuaCacheString(index);
}

// Adds the attachment calls to the class BindResCacheGroups has already opened. Names with two
// lambdas are overloads, told apart by argument type or count. LuaDefaults supplies values for the
// last parameters, so the number of defaults fixes how many arguments a script must give:
// SetUISpriteAsync has ten parameters and seven defaults, leaving sprite, path and name required.
// A parameter added to such a lambda needs its default at the matching position in the list.
void BindResCache(engine::LuaBinder& b) {
    using C = ResCache;
    // The group and download-switch members are bound with the resource module's groups.
    b.BeginClass<ResCache>("ResCache")
        .StaticMethod(
            "SetUISprite",
            +[](engine::UISprite* s, const std::string& path, const std::string& name) {
                C::SetUISprite(s, path, name);
            },
            +[](engine::UISprite* s, int path, int name) {
                // Both numbers are looked up separately in the string cache before the native
                // call, which sees the same string arguments as in the overload above. An index
                // out of range therefore arrives as an empty path or name.
                C::SetUISprite(s, Cached(path), Cached(name));
            })
        .StaticMethod("SetUISpriteAsync",
                      engine::LuaDefaults(
                          +[](engine::UISprite* s, const std::string& path, const std::string& name,
                              CacheLoadFn cb, bool showLoading, int depth, float offsetX,
                              float offsetY, float scale, bool downloadAsGroup) {
                              // With only the three required arguments, the callback is
                              // CacheLoadFn{}, so CacheDelegate returns null, and the call runs
                              // with showLoading false, depth 0, both offsets 0, scale 1 and
                              // downloadAsGroup false.
                              C::SetUISpriteAsync(s, path, name, CacheDelegate(cb), showLoading,
                                                  depth, offsetX, offsetY, scale, downloadAsGroup);
                          },
                          CacheLoadFn{}, false, 0, 0.0f, 0.0f, 1.0f, false))
        .StaticMethod(
            "SetUITexture",
            +[](engine::UITexture* t, const std::string& path) { C::SetUITexture(t, path); })
        .StaticMethod(
            "SetUITextureAsync",
            engine::LuaDefaults(
                +[](engine::UITexture* t, const std::string& path, CacheLoadFn cb, bool showLoading,
                    int depth, float offsetX, float offsetY, float scale, bool downloadAsGroup) {
                    // Nine parameters with the same seven defaults as the sprite form, so texture
                    // and path are required. There is no name argument, which moves the callback
                    // to third place in the script call.
                    C::SetUITextureAsync(t, path, CacheDelegate(cb), showLoading, depth, offsetX,
                                         offsetY, scale, downloadAsGroup);
                },
                CacheLoadFn{}, false, 0, 0.0f, 0.0f, 1.0f, false))
        .StaticMethod(
            "SetSprite",
            engine::LuaDefaults(
                +[](engine::SpriteRenderer* r, const std::string& path, const std::string& name,
                    int option, int sortingOrder, bool needZOff, bool needZWrite) {
                    return C::SetSprite(r, path, name, option, sortingOrder, needZOff, needZWrite);
                },
                0, -9999, false, false),
            engine::LuaDefaults(
                +[](engine::SpriteRenderer* r, int path, int name, int option, int sortingOrder,
                    bool needZOff, bool needZWrite) {
                    // This overload has its own list of defaults, separate from the string form's.
                    // The two must be changed together, or the same script call would behave
                    // differently depending on whether it passes strings or indexes.
                    return C::SetSprite(r, Cached(path), Cached(name), option, sortingOrder,
                                        needZOff, needZWrite);
                },
                0, -9999, false, false))
        .StaticMethod(
            "SetSpriteAsync",
            engine::LuaDefaults(
                +[](engine::SpriteRenderer* r, const std::string& path, const std::string& name,
                    int option, CacheLoadFn cb, bool downloadAsGroup, int sortingOrder,
                    bool needZOff, bool needZWrite) {
                    // The argument order is not that of SetSprite: the callback and
                    // downloadAsGroup sit between option and sortingOrder. A script that moves
                    // from the synchronous call to this one has to shift its last three arguments
                    // by two places. Six defaults follow the three required arguments.
                    C::SetSpriteAsync(r, path, name, option, CacheDelegate(cb), downloadAsGroup,
                                      sortingOrder, needZOff, needZWrite);
                },
                0, CacheLoadFn{}, false, -9999, false, false))
        .StaticMethod(
            "GetMulSpriteAtlas",
            +[](engine::SceneObject* go, const std::string& path) {
                return C::GetMulSpriteAtlas(go, path);
            })
        .StaticMethod("GetMulSpriteAtlasAsync",
                      engine::LuaDefaults(
                          +[](engine::SceneObject* go, const std::string& path, CacheLoadFn cb,
                              bool downloadAsGroup) {
                              // Only downloadAsGroup has a default here, so the callback counts
                              // among the required arguments, unlike in the sprite and texture
                              // calls above. A script that wants none passes nil.
                              C::GetMulSpriteAtlasAsync(go, path, CacheDelegate(cb),
                                                        downloadAsGroup);
                          },
                          false))
        .StaticMethod(
            "LoadInstanceSceneObject",
            +[](const std::string& path) { return C::LoadInstanceSceneObject(path); })
        .StaticMethod(
            "AddSceneObject",
            +[](engine::SceneObject* p, const std::string& path) {
                return C::AddSceneObject(p, path);
            },
            +[](engine::SceneObject* p, int path) { return C::AddSceneObject(p, Cached(path)); })
        .StaticMethod(
            "AddSceneObjectAsync0",
            +[](engine::SceneObject* p, const std::string& path, CacheLoadFn cb) {
                C::AddSceneObjectAsync0(p, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "AddSceneObjectAsync",
            +[](engine::SceneObject* p, const std::string& path, CacheLoadFn cb) {
                // The string form reaches the same native function as AddSceneObjectAsync0. What
                // this name adds is the overload below that takes a string-cache index, so a
                // change to the callback or argument handling belongs in both bindings.
                C::AddSceneObjectAsync0(p, path, CacheDelegate(cb));
            },
            +[](engine::SceneObject* p, int path, CacheLoadFn cb) {
                C::AddSceneObjectAsync0(p, Cached(path), CacheDelegate(cb));
            })
        .StaticMethod(
            "CacheSceneObject",
            +[](engine::SceneObject* p, const std::string& path) {
                return C::CacheSceneObject(p, path);
            })
        .StaticMethod(
            "CacheSceneObjectAsync",
            +[](engine::SceneObject* p, const std::string& path, CacheLoadFn cb) {
                C::CacheSceneObjectAsync(p, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "AddAnimationClip",
            +[](engine::Animation* a, const std::string& path) {
                return C::AddAnimationClip(a, path);
            },
            +[](engine::Animation* a, int path) { return C::AddAnimationClip(a, Cached(path)); })
        .StaticMethod(
            "AddAnimationClipAsync0",
            +[](engine::Animation* a, const std::string& path, CacheLoadFn cb) {
                C::AddAnimationClipAsync0(a, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "AddAnimationClipAsync",
            +[](engine::Animation* a, const std::string& path, CacheLoadFn cb) {
                // Arranged like the scene object calls: both script names lead to
                // AddAnimationClipAsync0, and just this one also accepts an index.
                C::AddAnimationClipAsync0(a, path, CacheDelegate(cb));
            },
            +[](engine::Animation* a, int path, CacheLoadFn cb) {
                C::AddAnimationClipAsync0(a, Cached(path), CacheDelegate(cb));
            })
        .StaticMethod(
            "LoadAnimationClip",
            +[](const std::string& path) { return C::LoadAnimationClip(path); })
        .StaticMethod(
            "LoadAnimationClips",
            +[](const std::string& path) {
                std::vector<engine::AnimationClip*> clips = C::LoadAnimationClips(path);
                // A vector of AnimationClip* does not convert to a vector of Object*, although
                // each pointer does, so a new vector is built from the range. It keeps order and
                // length, an empty list stays empty, and the clips themselves are not copied.
                return std::vector<engine::Object*>(clips.begin(), clips.end());
            })
        .StaticMethod(
            "LoadAnimationClipsAsync",
            +[](const std::string& path, CacheLoadAllFn cb) {
                // The result arrives through the callback as a list of engine::Object*, the same
                // element type the synchronous call returns, so a script can handle both alike.
                C::LoadAnimationClipsAsync(path, CacheAllDelegate(cb));
            })
        .StaticMethod(
            "SetAnimatorController",
            +[](engine::Animator* a, const std::string& path) {
                return C::SetAnimatorController(a, path);
            })
        .StaticMethod(
            "SetAnimatorControllerAsync",
            +[](engine::Animator* a, const std::string& path, CacheLoadFn cb) {
                C::SetAnimatorControllerAsync(a, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "AddPostProcessing",
            +[](engine::SceneObject* p, const std::string& path) { C::AddPostProcessing(p, path); })
        .StaticMethod(
            "AddPostProcessingAsync",
            +[](engine::SceneObject* p, const std::string& path, CacheLoadFn cb) {
                // Neither this call nor the synchronous one above returns anything to the script;
                // here the callback is the way to learn that the load has ended.
                C::AddPostProcessingAsync(p, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "SetMaterial",
            +[](engine::UIWidget* w, const std::string& path) { return C::SetMaterial(w, path); },
            +[](engine::Renderer* r, const std::string& path) { return C::SetMaterial(r, path); })
        .StaticMethod(
            "LoadInstanceMaterial",
            +[](engine::SceneObject* go, const std::string& path) {
                return C::LoadInstanceMaterial(go, path);
            })
        .StaticMethod(
            "SetSceneData",
            +[](engine::SceneObject* go, const std::string& path) { C::SetSceneData(go, path); })
        .StaticMethod(
            "LoadRenderTexture",
            +[](engine::SceneObject* go, const std::string& path) {
                return C::LoadRenderTexture(go, path);
            })
        .StaticMethod(
            "LoadCubemap", +[](engine::SceneObject* go,
                               const std::string& path) { return C::LoadCubemap(go, path); })
        .StaticMethod(
            "SetCubemapAsync",
            +[](engine::SceneObject* go, const std::string& path, CacheLoadFn cb) {
                C::SetCubemapAsync(go, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "LoadTexture", +[](engine::SceneObject* go,
                               const std::string& path) { return C::LoadTexture(go, path); })
        .StaticMethod(
            "LoadTextureAsync",
            +[](engine::SceneObject* go, const std::string& path, CacheLoadFn cb) {
                C::LoadTextureAsync(go, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "LoadMeshes",
            +[](engine::SceneObject* go, const std::string& path) {
                std::vector<engine::Mesh*> meshes = C::LoadMeshes(go, path);
                // The same upcast as for animation clips: one Object* for each Mesh*, in the same
                // order, because the binder is given lists of the base type.
                return std::vector<engine::Object*>(meshes.begin(), meshes.end());
            })
        .StaticMethod(
            "LoadMeshesAsync",
            +[](engine::SceneObject* go, const std::string& path, CacheLoadAllFn cb) {
                C::LoadMeshesAsync(go, path, CacheAllDelegate(cb));
            })
        .StaticMethod(
            "LoadShaderVariants",
            +[](engine::SceneObject* go, const std::string& path) {
                return C::LoadShaderVariants(go, path);
            })
        .StaticMethod(
            "LoadShaderVariantsAsync",
            +[](engine::SceneObject* go, const std::string& path, CacheLoadFn cb) {
                C::LoadShaderVariantsAsync(go, path, CacheDelegate(cb));
            })
        .StaticMethod(
            "LoadAudioClip", +[](const std::string& path) { return C::LoadAudioClip(path); })
        .StaticMethod(
            "LoadAudioClipAsync",
            +[](const std::string& path, CacheLoadFn cb) {
                // Audio loads take a path alone, with no scene object as in the texture, cubemap
                // and mesh calls, so the binding names no object the clip would be attached to.
                C::LoadAudioClipAsync(path, CacheDelegate(cb));
            })
        .StaticMethod("AddLoadingSprite", &C::AddLoadingSprite)
        .StaticMethod("RemoveLoadingSprite", &C::RemoveLoadingSprite)
        .StaticMethod(
            "AddChild",
            +[](engine::SceneObject* parent, engine::SceneObject* go) {
                return C::AddChild(parent, go);
            },
            +[](engine::SceneObject* parent, engine::SceneObject* go, int layer) {
                // Two overloads are used here and not LuaDefaults. Without a layer, the native
                // function is called without one, so the choice of layer stays in ResCache and no
                // second default value has to be kept in step here.
                return C::AddChild(parent, go, layer);
            })
        .StaticMethod("ClearLightmaps", &C::ClearLightmaps)
        .StaticMethod("SetLightProbes", &C::SetLightProbes)
        .StaticMethod("SetLightBaking", &C::SetLightBaking)
        .StaticMethod("IsSceneUseShadowmask", &C::IsSceneUseShadowmask)
        .StaticMethod("PrintAllLoadeds", &C::PrintAllLoadeds)
        .EndClass();
}

}  // namespace

// Call it once for each Lua state that needs the module. The binder is a local that exists only
// for this call, while what it registers stays with the state. The order puts shared types first:
// DownloadStatus and the loader classes are registered before the ResManager and ResCache
// functions whose callbacks pass them to scripts. The two functions that fill ResCache come last,
// the group members before the attachment calls.
void ResourcesBindings::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    BindDownloader(b);
    BindCounter(b);
    BindLoaders(b);
    BindShaderCache(b);
    BindWebManager(b);
    BindResManager(b);
    BindResCacheGroups(b);
    BindResCache(b);
}

}  // namespace qov
