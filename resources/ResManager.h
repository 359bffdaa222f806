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
    // TryLoadRes of the bundle that holds `url`.
    static void TryLoadAsset(std::string_view url, LoadDelegate callback);
    // The bundle in the background mode (dependencies loaded, missing bundles downloaded);
    // when it ends the reference is given back, then callback(success, bundle, loader, url).
    static void TryLoadRes(std::string_view url, LoadDelegate callback);

private:
    // Tells a handler that there is no loader for its request.
    static void FailNow(std::string_view path, const std::shared_ptr<AbstractLoaded>& loaded);
};

}  // namespace qov
