/*
 * Serves callers that work on many assets or bundles at once, and passes download, HTTP and
 * thread-pool settings to the shared objects that hold them. Asset paths and bundle names both go
 * through ResModule::GetAllABUrls, with false for paths and true for names, and the resulting list
 * goes to the resource module under the caller's group name. That group name is the key for a
 * later release or cancel. Checks and releases skip the module instance and look up cached loaders
 * by name and type.
 */
#include "resources/ResCacheGroups.h"

#include "core/base/FileUtils.h"
#include "core/base/QOVLog.h"
#include "engine/assets/Bundle.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/ThreadPool.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"
#include "resources/ResModule.h"

namespace qov {

namespace {

constexpr std::string_view kTag = "ResCache";

// Logs a missing module under the caller's name and returns null. Callers then do nothing more, so
// a callback passed to them is not invoked.
ResModule* Module(const char* what) {
    ResModule* module = ResModule::Instance();
    if (!module) {
        QOVLog::Error(kTag, "{0}: no resource module", what);
    }
    return module;
}

}  // namespace

bool ResCacheGroups::SetHttpMaxConnection(int value) {
    // Refused before the client is touched: 0 leaves the current limit in force, 1 is the smallest
    // value accepted.
    if (value < 1) {
        QOVLog::Error(kTag, "SetHttpMaxConnection: {0} refused, at least 1", value);
        return false;
    }
    engine::HttpClient& client = engine::HttpClient::Shared();
    // The settings are replaced as a whole, so the current ones are copied first and a single
    // field changed; building a fresh Settings would lose the others.
    engine::HttpClient::Settings settings = client.settings();
    settings.maxConnectionsPerHost = value;
    client.SetSettings(settings);
    return true;
}

void ResCacheGroups::SetUseThreadDownload(bool enabled) {
    AbstractDownloader::SetUseThreadDownload(enabled);
}

void ResCacheGroups::SetDownloadErrorMsgEnabled(bool enabled) {
    AbstractDownloader::SetDownloadErrorMsgEnabled(enabled);
}

void ResCacheGroups::SetDownloadCounterEnabled(bool enabled) {
    AbstractDownloader::SetEnableCounterInfo(enabled);
}

std::string ResCacheGroups::GetDownloadErrorMessages() {
    return AbstractDownloader::GetDownloadErrorMsg();
}

void ResCacheGroups::SetDownloadErrorMessages(const std::string& text) {
    AbstractDownloader::SetDownloadErrorMsg(text);
}

void ResCacheGroups::GetThreadPoolMinNum(int& worker, int& completionPort) {
    engine::ThreadPool::Shared().GetMinThreads(worker, completionPort);
}

void ResCacheGroups::GetThreadPoolMaxNum(int& worker, int& completionPort) {
    engine::ThreadPool::Shared().GetMaxThreads(worker, completionPort);
}

// Both numbers are set in one call. To change just one, read the pair with GetThreadPoolMinNum and
// pass the other back.
bool ResCacheGroups::SetThreadPoolMinNum(int worker, int completionPort) {
    if (!engine::ThreadPool::Shared().SetMinThreads(worker, completionPort)) {
        QOVLog::Error(kTag, "SetThreadPoolMinNum: ({0}, {1}) refused", worker, completionPort);
        return false;
    }
    return true;
}

bool ResCacheGroups::SetThreadPoolMaxNum(int worker, int completionPort) {
    if (!engine::ThreadPool::Shared().SetMaxThreads(worker, completionPort)) {
        QOVLog::Error(kTag, "SetThreadPoolMaxNum: ({0}, {1}) refused", worker, completionPort);
        return false;
    }
    return true;
}

// Stops at the first bundle without a cached loader: if the paths give bundles a, b and c and b
// has none, c is not looked up. An empty bundle list counts as loaded.
bool ResCacheGroups::CheckAssetsLoaded(const std::vector<std::string>& paths) {
    for (const std::string& name : ResModule::GetAllABUrls(paths, false)) {
        if (!AbstractLoader::GetCacheLoader<AssetBundleLoader>(name,
                                                               engine::Bundle::StaticType())) {
            return false;
        }
    }
    return true;
}

// Entry i of `types` belongs to entry i of `paths`. The sizes are compared before the loop, so a
// mismatch such as 3 paths with 2 types releases nothing. True means the lists matched, even if no
// loader was found.
bool ResCacheGroups::ReleaseAssets(const std::vector<std::string>& paths,
                                   const std::vector<const engine::TypeInfo*>& types) {
    if (types.size() != paths.size()) {
        QOVLog::Error(kTag, "ReleaseAssets: {0} types for {1} paths", types.size(), paths.size());
        return false;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        // A null type skips its path; the lookup below needs a type to dereference.
        if (!types[i]) {
            continue;
        }
        // A path listed twice is looked up and released twice, so list it once for each reference
        // to give back.
        if (auto loader = AbstractLoader::GetCacheLoader<AssetLoader>(paths[i], *types[i])) {
            loader->Release();
        }
    }
    return true;
}

void ResCacheGroups::PreloadAssets(const std::string& group, const std::vector<std::string>& paths,
                                   ResManager::LoadDelegate callback) {
    if (ResModule* module = Module("PreloadAssets")) {
        module->PreloadABsAsync(group, ResModule::GetAllABUrls(paths, false), std::move(callback));
    }
}

void ResCacheGroups::PreloadABs(const std::string& group, const std::vector<std::string>& abUrls,
                                ResManager::LoadDelegate callback) {
    if (ResModule* module = Module("PreloadABs")) {
        module->PreloadABsAsync(group, ResModule::GetAllABUrls(abUrls, true), std::move(callback));
    }
}

// Names are looked up exactly as given, without the GetAllABUrls step of PreloadABs, so they must
// match the names the loaders are cached under. Names without a loader are skipped.
void ResCacheGroups::ReleaseABs(const std::vector<std::string>& abUrls) {
    for (const std::string& name : abUrls) {
        if (auto loader = AbstractLoader::GetCacheLoader<AssetBundleLoader>(
                name, engine::Bundle::StaticType())) {
            loader->Release();
        }
    }
}

void ResCacheGroups::ReleasePreload(const std::string& group) {
    if (ResModule* module = Module("ReleasePreload")) {
        module->ReleasePreloadLoaders(group);
    }
}

void ResCacheGroups::DownloadAssets(const std::string& group, const std::vector<std::string>& paths,
                                    ResManager::DownloadDelegate callback,
                                    ResManager::DownloadGroupProgressDelegate progressCallback,
                                    float interval) {
    if (ResModule* module = Module("DownloadAssets")) {
        module->DownloadABsAsync(group, ResModule::GetAllABUrls(paths, false), std::move(callback),
                                 std::move(progressCallback), interval);
    }
}

void ResCacheGroups::DownloadABs(const std::string& group, const std::vector<std::string>& abUrls,
                                 ResManager::DownloadDelegate callback,
                                 ResManager::DownloadGroupProgressDelegate progressCallback,
                                 float interval) {
    if (ResModule* module = Module("DownloadABs")) {
        module->DownloadABsAsync(group, ResModule::GetAllABUrls(abUrls, true), std::move(callback),
                                 std::move(progressCallback), interval);
    }
}

void ResCacheGroups::DownloadAB(const std::string& group, const std::string& abUrl,
                                ResManager::DownloadDelegate callback,
                                ResManager::DownloadGroupProgressDelegate progressCallback,
                                float interval) {
    // Indexing does not grow a vector, so _oneAB must already hold an element. Each call
    // overwrites that entry.
    _oneAB[0] = abUrl;
    DownloadABs(group, _oneAB, std::move(callback), std::move(progressCallback), interval);
}

// Asks the module to remove the group's callback; nothing here stops a transfer already running.
void ResCacheGroups::CancelDownload(const std::string& group) {
    if (ResModule* module = Module("CancelDownload")) {
        module->RemoveDownloadCallback(group);
    }
}

void ResCacheGroups::ActiveMapNeedResFlag(const std::string&, bool) {}

void ResCacheGroups::DeActiveMapNeedResFlag(bool) {}

// Returns the table's path in the data directory, copying it there from the app on first use. An
// empty string means a refused name, a table found in neither place, or a failed copy; only the
// refused name is logged here.
std::string ResCacheGroups::GetProtoTablePath(const std::string& path) {
    // Checked first, because the same name is later used to write a file.
    if (!FileUtils::IsRootedName(path) || path.empty()) {
        QOVLog::Error(kTag, "GetProtoTablePath: name refused: {0}", path);
        return {};
    }
    // A copy already in the data directory is used as it is, without comparing it to the app's.
    if (!FileUtils::IsResInData(path)) {
        if (!FileUtils::IsResInApp(path, false)) {
            return {};
        }
        const std::optional<Bytes> bytes = FileUtils::ReadResBytesInApp(path);
        if (!bytes || !FileUtils::WriteRes(path, *bytes)) {
            return {};
        }
    }
    return FileUtils::GetDataResPath2(path);
}

}  // namespace qov
