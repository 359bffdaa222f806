/*
 * Turns static calls into work for shared loaders, downloaders and the resource module. A load
 * obtains its loader, attaches the handler and then starts it; when there is no loader, FailNow
 * answers the handler instead. Downloads to disk pass through DownloadUnder, which settles the
 * target path, and then StartDownload; the in-memory ones go to StartDownload directly. Preloads
 * and observers are forwarded to the module when one exists. The replaceable reset hook is the
 * only state kept here.
 */
#include "resources/ResManager.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "core/base/FileUtils.h"
#include "core/base/JsonReader.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "resources/AbstractDownloader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResDownloader.h"
#include "resources/ResModule.h"
#include "resources/ShaderCache.h"
#include "resources/WebManager.h"
#include "script/StringMappingData.h"

namespace qov {

// Held as a function object, so it can be replaced at run time; DisposeUnusedLoaders tests it for
// empty before the call.
std::function<void()> ResManager::WebManagerReset = [] { WebManager::Reset(); };

namespace {

constexpr std::string_view kTag = "ResManager";

// Fetches the module for the forwarding methods. On null it logs `what`, the name of the calling
// method, and the caller then returns without storing or running the callback it was given.
ResModule* Module(const char* what) {
    ResModule* module = ResModule::Instance();
    if (!module) {
        QOVLog::Error(kTag, "{0}: no resource module", what);
    }
    return module;
}

}  // namespace

void ResManager::AllLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                     const LoadResult& result,
                                     const std::shared_ptr<AbstractLoader>& loader) {
    // The release comes before the callback test, so a handler without a callback still gives its
    // reference back. The loader is null when FailNow reports, and then there is nothing to
    // release.
    if (loader) {
        loader->Release();
    }
    if (!allCallback) {
        return;
    }
    // One entry is made per handle, in the same order. A result without an object list, such as
    // the empty one FailNow passes, gives the callback an empty vector.
    std::vector<engine::Object*> objs;
    if (result.objects) {
        objs.reserve(result.objects->size());
        for (const auto& h : *result.objects) {
            objs.push_back(h.Get());
        }
    }
    allCallback(isSuccess, objs, loader, url);
}

// Clearing the function also drops whatever it captured, so a handler that is used again can't
// call the previous request's callback or keep its data alive.
void ResManager::AllLoaded::Reset() {
    AbstractLoaded::Reset();
    allCallback = nullptr;
}

bool ResManager::IsLocalAsset(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    return IsLocalRes(ResModule::GetBundleName(path), false);
}

bool ResManager::IsLocalAsset(int path) {
    return IsLocalAsset(StringMappingData::GetLuaCacheString(path));
}

// The bundle itself is looked up first, so the dependency list is fetched only when it is present
// and the caller wants the full check. The walk stops at the first dependency that is not local.
bool ResManager::IsLocalRes(std::string_view abUrl, bool noNeedCheckAllDependencies) {
    if (abUrl.empty() || !FileUtils::IsResInLocal(abUrl, false)) {
        return false;
    }
    if (noNeedCheckAllDependencies) {
        return true;
    }
    for (const std::string& dep : AssetBundleLoader::GetAllABDependencies(abUrl)) {
        if (!FileUtils::IsResInLocal(dep, false)) {
            return false;
        }
    }
    return true;
}

// Stands in for the loader that couldn't be made: it delivers the failure and, for an autoReturn
// handler, also hands it back, since no loader will do so later. The order matters, because
// OnLoaded needs the handler's callback still in place. A null handler is accepted, and callers
// must not touch an autoReturn handler afterwards.
void ResManager::FailNow(std::string_view path, const std::shared_ptr<AbstractLoaded>& loaded) {
    if (!loaded) {
        return;
    }
    loaded->OnLoaded(std::string(path), false, {}, nullptr);
    if (loaded->autoReturn) {
        AbstractLoaded::ReturnLoaded(loaded);
    }
}

engine::Object* ResManager::LoadAsset(std::string_view path, const engine::TypeInfo& type) {
    std::shared_ptr<AssetLoader> loader = AssetLoader::LoadAsset(path, type);
    // The local shared_ptr ends here without a Release call, so the reference taken by the load
    // stays counted for the caller.
    return loader ? loader->ResultObject.Get() : nullptr;
}

std::shared_ptr<AssetLoader> ResManager::LoadAsset(std::string_view path,
                                                   const engine::TypeInfo& type,
                                                   const std::shared_ptr<AbstractLoaded>& loaded,
                                                   LoaderMode loaderMode) {
    std::shared_ptr<AssetLoader> loader = AssetLoader::Loader(path, type, loaderMode);
    if (!loader) {
        FailNow(path, loaded);
        return nullptr;
    }
    // The handler is added before Start so that it is in place even if the load ends inside that
    // call.
    loader->AddLoaded(loaded);
    loader->Start();
    return loader;
}

std::shared_ptr<AssetsLoader> ResManager::LoadAllAssets(
    std::string_view path, const engine::TypeInfo& type,
    const std::shared_ptr<AbstractLoaded>& loaded, bool isSingleFile, LoaderMode loaderMode) {
    std::shared_ptr<AssetsLoader> loader = AssetsLoader::Loader(path, type, loaderMode);
    if (!loader) {
        FailNow(path, loaded);
        return nullptr;
    }
    // Set before Start, so that a load begun there already sees this call's value.
    loader->IsSingleFile = isSingleFile;
    loader->AddLoaded(loaded);
    loader->Start();
    return loader;
}

std::shared_ptr<SceneLoader> ResManager::LoadScene(std::string_view path,
                                                   const std::shared_ptr<AbstractLoaded>& loaded,
                                                   LoaderMode loaderMode) {
    std::shared_ptr<SceneLoader> loader = SceneLoader::Loader(path, loaderMode);
    if (!loader) {
        FailNow(path, loaded);
        return nullptr;
    }
    loader->AddLoaded(loaded);
    loader->Start();
    return loader;
}

// From here on the request is known by its bundle name, so a failure reported for a missing loader
// carries that name and not the resource path.
void ResManager::TryLoadAsset(std::string_view url, LoadDelegate callback) {
    TryLoadRes(ResModule::GetBundleName(url), std::move(callback));
}

void ResManager::TryLoadRes(std::string_view url, LoadDelegate callback) {
    const std::string name(url);
    // Made before the loader is requested, so that both outcomes report through the same handler:
    // FailNow when there is no loader, the loader itself otherwise.
    auto handler = AbstractLoaded::AutoNew<AbstractLoaded>(name, true, std::move(callback));
    std::shared_ptr<AssetBundleLoader> loader = AssetBundleLoader::Loader(name, LoaderMode::Async);
    if (!loader) {
        FailNow(name, handler);
        return;
    }
    loader->AddLoaded(handler);
    loader->Start();
}

// GetAllABUrls has already added the dependencies, so each name is checked with `true` to avoid
// expanding them again. With an empty list the loop never runs and the answer is true.
bool ResManager::IsLocalAssets(const std::vector<std::string>& paths) {
    for (const std::string& name : GetAllABUrls(paths, false)) {
        if (!IsLocalRes(name, true)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> ResManager::GetAllABUrls(const std::vector<std::string>& paths,
                                                  bool isAB) {
    return ResModule::GetAllABUrls(paths, isAB);
}

void ResManager::PreloadABsAsync(LoadDelegate callback) {
    if (ResModule* module = Module("PreloadABsAsync")) {
        module->PreloadABsAsync(std::move(callback));
    }
}

void ResManager::PreloadCustomABsAsync(const std::string& group,
                                       const std::vector<std::string>& paths,
                                       LoadDelegate callback) {
    if (ResModule* module = Module("PreloadCustomABsAsync")) {
        module->PreloadABsAsync(group, paths, std::move(callback));
    }
}

void ResManager::PreloadShaders() {
    ShaderCache::Initialize();
}

// The common end of every download here. Callbacks are attached before Start so that an early end
// or early progress isn't missed, and empty ones are left out. Without a downloader, `finish` runs
// inside this call, before it returns, and the progress callback is never called.
void ResManager::StartDownload(const std::string& url, const std::string& md5,
                               const std::string& path, const std::string& filePath, Finish finish,
                               DownloadProgressDelegate progressCallback,
                               const std::string& serverUrl, int64_t totalSize) {
    std::shared_ptr<ResDownloader> d =
        ResDownloader::Loader(url, md5, path, filePath, "", "", serverUrl, totalSize);
    if (!d) {
        // No address: there is no download to wait for.
        if (finish) {
            finish(DownloadStatus::Failed, std::nullopt);
        }
        return;
    }
    if (finish) {
        d->AddCallback(std::move(finish));
    }
    if (progressCallback) {
        d->AddProgressCallback(std::move(progressCallback));
    }
    d->Start();
}

void ResManager::DownloadUnder(const std::string& root, const std::string& url,
                               const std::string& md5, const std::string& path,
                               const std::string& filePath, DownloadDelegate callback,
                               DownloadProgressDelegate progressCallback,
                               const std::string& serverUrl, int64_t totalSize) {
    // The target is settled before any downloader exists, so a refused path leaves nothing to
    // undo. Returning on an empty target also keeps a disk download from slipping into
    // StartDownload's memory mode, which an empty file path selects.
    const std::string target = AbstractDownloader::TargetUnder(root, filePath);
    if (target.empty()) {
        if (callback) {
            callback(DownloadStatus::Failed);
        }
        return;
    }
    // The wrapper drops the body, which DownloadDelegate doesn't take. It is built only for a real
    // callback: wrapping an empty one would give a non-empty `finish` that passes StartDownload's
    // test and throws when called.
    Finish finish;
    if (callback) {
        finish = [callback = std::move(callback)](DownloadStatus status,
                                                  const std::optional<std::vector<uint8_t>>&) {
            callback(status);
        };
    }
    StartDownload(url, md5, path, target, std::move(finish), std::move(progressCallback), serverUrl,
                  totalSize);
}

void ResManager::DownloadRes(const std::string& url, const std::string& md5,
                             const std::string& path, const std::string& filePath,
                             DownloadDelegate callback, DownloadProgressDelegate progressCallback,
                             const std::string& serverUrl, int64_t totalSize) {
    DownloadUnder(QOVDef::DataResPathNoFileProtocol(), url, md5, path, filePath,
                  std::move(callback), std::move(progressCallback), serverUrl, totalSize);
}

void ResManager::DownloadFile(const std::string& url, const std::string& md5,
                              const std::string& path, const std::string& filePath,
                              DownloadDelegate callback, DownloadProgressDelegate progressCallback,
                              const std::string& serverUrl, int64_t totalSize) {
    DownloadUnder(QOVDef::DataPath(), url, md5, path, filePath, std::move(callback),
                  std::move(progressCallback), serverUrl, totalSize);
}

void ResManager::DownloadFile2Root(const std::string& url, const std::string& md5,
                                   const std::string& path, const std::string& filePath,
                                   DownloadDelegate callback,
                                   DownloadProgressDelegate progressCallback,
                                   const std::string& serverUrl, int64_t totalSize) {
    DownloadUnder(std::string(QOVDef::RootPath), url, md5, path, filePath, std::move(callback),
                  std::move(progressCallback), serverUrl, totalSize);
}

void ResManager::DownloadBytes(const std::string& url, DownloadBytesDelegate callback,
                               DownloadProgressDelegate progressCallback,
                               const std::string& serverUrl, int64_t totalSize) {
    // The empty file path selects the memory mode, and the empty md5 means no checksum is
    // supplied. The callback needs no wrapper, as its type is the same as Finish.
    StartDownload(url, "", "", "", std::move(callback), std::move(progressCallback), serverUrl,
                  totalSize);
}

void ResManager::DownloadString(const std::string& url, DownloadStringDelegate callback,
                                DownloadProgressDelegate progressCallback,
                                const std::string& serverUrl, int64_t totalSize) {
    Finish finish;
    if (callback) {
        finish = [callback = std::move(callback)](DownloadStatus status,
                                                  const std::optional<std::vector<uint8_t>>& b) {
            // The bytes are copied unchanged, without any check of the encoding: 0x68 0x69 becomes
            // "hi", and zero bytes are kept. A success without a body still reports Success, with
            // an empty string.
            if (status == DownloadStatus::Success && b) {
                callback(status, std::string(b->begin(), b->end()));
            } else {
                callback(status, std::string());
            }
        };
    }
    StartDownload(url, "", "", "", std::move(finish), std::move(progressCallback), serverUrl,
                  totalSize);
}

bool ResManager::ForceGCCollect() {
    return AbstractLoader::ForceGCCollect();
}

void ResManager::DisposeUnusedLoaders() {
    // The result is kept across the image reset because the engine's unloading has to come last,
    // once both steps have let go of what they held. When nothing was evicted that unloading is
    // skipped, even if the reset freed images.
    const bool evicted = AbstractLoader::ForceGCCollect();
    if (WebManagerReset) {
        WebManagerReset();
    }
    if (evicted) {
        engine::Assets::UnloadUnusedAssets();
    }
}

void ResManager::SetLowMemoryCallback(LowMemoryDelegate callback) {
    if (ResModule* module = Module("SetLowMemoryCallback")) {
        module->SetLowMemoryCallback(std::move(callback));
    }
}

void ResManager::SetMemoryRecoverCallback(LowMemoryDelegate callback) {
    if (ResModule* module = Module("SetMemoryRecoverCallback")) {
        module->SetMemoryRecoverCallback(std::move(callback));
    }
}

void ResManager::SetDownloadAssetCallback(DownloadAssetDelegate callback) {
    if (ResModule* module = Module("SetDownloadAssetCallback")) {
        module->SetDownloadAssetCallback(std::move(callback));
    }
}

// Builds the whole text in memory, logs it, then writes it. Both inputs are checked before any
// output, so a refused path or unsuitable JSON leaves the log and the disk untouched.
std::string ResManager::ResPriority(const std::string& js, const std::string& path) {
    const std::string target = AbstractDownloader::TargetUnder(
        engine::Application::dataPath() + "/AssetConfig/Editor/", path);
    const std::optional<JsonReader::Json> root = JsonReader::Parse(js);
    if (target.empty() || !root || !root->is_array()) {
        return {};
    }
    std::string text = "local priority_res = {\n";
    // Shared by all positions, so a bundle is listed only where it first appears. If position 1
    // yields a_web, position 2 a_web and b_web, and position 3 a_web, the table has [1] with
    // a_web, [2] with b_web, and no [3].
    std::set<std::string, std::less<>> met;
    int position = 0;
    for (const JsonReader::Json& inner : *root) {
        // Counted before anything can be skipped, so the keys are the 1-based places in the input,
        // and an entry that is not an array or keeps no bundle leaves a gap in the numbering.
        ++position;
        std::vector<std::string> paths;
        if (inner.is_array()) {
            for (const JsonReader::Json& p : inner) {
                paths.push_back(JsonReader::GetText(p));
            }
        }
        std::vector<std::string> kept;
        for (std::string& name : GetAllABUrls(paths, false)) {
            // The insert copies the name into the set, so moving it into `kept` afterwards leaves
            // the set intact.
            if (met.insert(name).second && name.find("_web") != std::string::npos) {
                kept.push_back(std::move(name));
            }
        }
        if (kept.empty()) {
            continue;
        }
        text += "\t[" + std::to_string(position) + "] = {\n";
        for (const std::string& name : kept) {
            text += "\t\t\"" + name + "\",\n";
        }
        text += "\t},\n";
    }
    text += "}";
    engine::Logger::Log(text);
    std::error_code ec;
    // The error code only keeps this call from throwing. If the folder can't be made, opening the
    // file fails and the stream test below logs it; the text is returned all the same.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        QOVLog::Error(kTag, "ResPriority: cannot write {0}", target);
    }
    return text;
}

}  // namespace qov
