#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/AbstractLoaded.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetLoader.h"
#include "resources/AssetsLoader.h"
#include "resources/DownloadStatus.h"
#include "resources/LoaderMode.h"
#include "resources/SceneLoader.h"

namespace engine {
class Object;
}

namespace qov {

// The script-facing front of the resource system (framework code calls it too): presence
// checks, loads through the shared loaders, preloads, single downloads, collection and the
// memory and download observers. Main thread.
class ResManager {
public:
    // (success, result, loader, path).
    using LoadDelegate = AbstractLoaded::LoadDelegate;
    // (success, objects, loader, path): loads of every sub-asset of one file.
    using LoadAllDelegate =
        std::function<void(bool isSuccess, const std::vector<engine::Object*>& objs,
                           const std::shared_ptr<AbstractLoader>& loader, const std::string& path)>;
    using DownloadDelegate = std::function<void(DownloadStatus)>;
    using DownloadBytesDelegate =
        std::function<void(DownloadStatus, const std::optional<std::vector<uint8_t>>&)>;
    using DownloadStringDelegate = std::function<void(DownloadStatus, const std::string&)>;
    using DownloadProgressDelegate =
        std::function<void(DownloadStatus, float progress, float downloaded)>;
    using DownloadGroupProgressDelegate = std::function<void(float progress, float downloaded)>;
    using DownloadAssetDelegate =
        std::function<void(DownloadStatus, float progress, const std::string& path,
                           const std::string& md5, float downloaded, int64_t fileSize)>;
    using LowMemoryDelegate = std::function<void()>;

    // A handler that hands an asset group's objects to a LoadAllDelegate, after giving the
    // request's reference back.
    class AllLoaded : public AbstractLoaded {
    public:
        LoadAllDelegate allCallback;
        void OnLoaded(const std::string& url, bool isSuccess, const LoadResult& result,
                      const std::shared_ptr<AbstractLoader>& loader) override;
        void Reset() override;
        const char* ClassName() const override { return "ResManager.AllLoaded"; }
    };

    // ---- presence checks
    // False for "": else whether its bundle and every bundle that bundle depends on are
    // local.
    static bool IsLocalAsset(std::string_view path);
    // The string-cache index form ("" out of range).
    static bool IsLocalAsset(int path);
    // False for "" or a bundle in neither the data folder nor the package; with
    // `noNeedCheckAllDependencies` that is all, else every dependency must be local too.
    static bool IsLocalRes(std::string_view abUrl, bool noNeedCheckAllDependencies);

    // ---- loads
    // The immediate load of (path, type): the result, whose loader's reference the caller
    // now holds, or null (no reference kept).
    static engine::Object* LoadAsset(std::string_view path, const engine::TypeInfo& type);
    template <class T>
    static T* LoadAsset(std::string_view path) {
        std::shared_ptr<AssetLoader> loader = AssetLoader::LoadAsset(path, T::StaticType());
        if (!loader) {
            return nullptr;
        }
        T* result = dynamic_cast<T*>(loader->ResultObject.Get());
        if (!result) {
            loader->Release();  // another texture kind: nothing for the caller to hold
        }
        return result;
    }
    // The shared AssetLoader of (path, type, mode) with `loaded` added, started. The handler
    // hears a failure at once for "" (there is no loader then). Returns the loader or null.
    static std::shared_ptr<AssetLoader> LoadAsset(std::string_view path,
                                                  const engine::TypeInfo& type,
                                                  const std::shared_ptr<AbstractLoaded>& loaded,
                                                  LoaderMode loaderMode);
    template <class T>
    static std::shared_ptr<AssetLoader> LoadAsset(std::string_view path,
                                                  const std::shared_ptr<AbstractLoaded>& loaded,
                                                  LoaderMode loaderMode) {
        return LoadAsset(path, T::StaticType(), loaded, loaderMode);
    }
    // The shared AssetsLoader of (path, type, mode) with IsSingleFile set, `loaded` added,
    // started.
    static std::shared_ptr<AssetsLoader> LoadAllAssets(
        std::string_view path, const engine::TypeInfo& type,
        const std::shared_ptr<AbstractLoaded>& loaded, bool isSingleFile, LoaderMode loaderMode);
    template <class T>
    static std::shared_ptr<AssetsLoader> LoadAllAssets(
        std::string_view path, const std::shared_ptr<AbstractLoaded>& loaded, bool isSingleFile,
        LoaderMode loaderMode) {
        return LoadAllAssets(path, T::StaticType(), loaded, isSingleFile, loaderMode);
    }
    // The shared SceneLoader of the path; the caller opens the scene from its bundle.
    static std::shared_ptr<SceneLoader> LoadScene(std::string_view path,
                                                  const std::shared_ptr<AbstractLoaded>& loaded,
                                                  LoaderMode loaderMode);
    // ---- presence of groups
    // True when every listed bundle (dependencies included) is local; true for none.
    static bool IsLocalAssets(const std::vector<std::string>& paths);
    static std::vector<std::string> GetAllABUrls(const std::vector<std::string>& paths, bool isAB);

    // TryLoadRes of the bundle that holds `url`.
    static void TryLoadAsset(std::string_view url, LoadDelegate callback);
    // The bundle in the background mode (dependencies loaded, missing bundles downloaded);
    // when it ends the reference is given back, then callback(success, bundle, loader, url).
    static void TryLoadRes(std::string_view url, LoadDelegate callback);

    // ---- preloads (through the resource module)
    static void PreloadABsAsync(LoadDelegate callback);
    // The names are bundle names, taken unchanged (no dependency expansion).
    static void PreloadCustomABsAsync(const std::string& group,
                                      const std::vector<std::string>& paths, LoadDelegate callback);
    static void PreloadShaders();

    // ---- single downloads: the shared downloader of `url`, started; the callbacks (either
    // may be empty) hear its end and its progress. A target is `filePath` under its folder
    // and is refused when `filePath` could leave it; a refused target or an empty `url`
    // makes no downloader, and the finish callback hears Failed at once.
    // Under the downloaded-resources folder.
    static void DownloadRes(const std::string& url, const std::string& md5, const std::string& path,
                            const std::string& filePath, DownloadDelegate callback,
                            DownloadProgressDelegate progressCallback, const std::string& serverUrl,
                            int64_t totalSize);
    // Under the persistent data folder.
    static void DownloadFile(const std::string& url, const std::string& md5,
                             const std::string& path, const std::string& filePath,
                             DownloadDelegate callback, DownloadProgressDelegate progressCallback,
                             const std::string& serverUrl, int64_t totalSize);
    // Under the storage root folder.
    static void DownloadFile2Root(const std::string& url, const std::string& md5,
                                  const std::string& path, const std::string& filePath,
                                  DownloadDelegate callback,
                                  DownloadProgressDelegate progressCallback,
                                  const std::string& serverUrl, int64_t totalSize);
    // Kept in memory.
    static void DownloadBytes(const std::string& url, DownloadBytesDelegate callback,
                              DownloadProgressDelegate progressCallback,
                              const std::string& serverUrl, int64_t totalSize);
    // The body as UTF-8 text on success, else "".
    static void DownloadString(const std::string& url, DownloadStringDelegate callback,
                               DownloadProgressDelegate progressCallback,
                               const std::string& serverUrl, int64_t totalSize);

    // ---- collection, memory and observers
    static bool ForceGCCollect();
    // The strategy now, then the local images' reset, then (when the strategy evicted
    // something) the engine's unloading of unreferenced assets.
    static void DisposeUnusedLoaders();
    static void SetLowMemoryCallback(LowMemoryDelegate callback);
    static void SetMemoryRecoverCallback(LowMemoryDelegate callback);
    static void SetDownloadAssetCallback(DownloadAssetDelegate callback);

    // Development tool: `js` is a JSON array of arrays of resource paths; writes a Lua table
    // of the "_web" bundles of each position (each bundle at its first position) to the
    // engine log and to `path` under the data path's "AssetConfig/Editor/". Returns the text
    // ("" when `js` is no such array or `path` is refused).
    static std::string ResPriority(const std::string& js, const std::string& path);

    // The local images' reset that DisposeUnusedLoaders runs; tests swap it for a spy.
    static std::function<void()> WebManagerReset;

private:
    using Finish = std::function<void(DownloadStatus, const std::optional<std::vector<uint8_t>>&)>;
    // Makes, hooks up and starts one download; `filePath` "" is the memory mode.
    static void StartDownload(const std::string& url, const std::string& md5,
                              const std::string& path, const std::string& filePath, Finish finish,
                              DownloadProgressDelegate progressCallback,
                              const std::string& serverUrl, int64_t totalSize);
    static void DownloadUnder(const std::string& root, const std::string& url,
                              const std::string& md5, const std::string& path,
                              const std::string& filePath, DownloadDelegate callback,
                              DownloadProgressDelegate progressCallback,
                              const std::string& serverUrl, int64_t totalSize);
    // Tells a handler that there is no loader for its request.
    static void FailNow(std::string_view path, const std::shared_ptr<AbstractLoaded>& loaded);
};

}  // namespace qov
