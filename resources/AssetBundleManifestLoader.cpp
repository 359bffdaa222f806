/*
 * Opens the manifest's bundle file and loads the manifest object from it, in one call or across
 * frames. Both ways keep a handle to the bundle and pass the manifest to OnFinish; Res hands it
 * out after success, and DoDispose unloads the bundle. No dependencies are looked up, since the
 * manifest is what lists them.
 */
#include "resources/AssetBundleManifestLoader.h"

#include "core/base/QOVLog.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleManifest.h"
#include "resources/ResModule.h"

namespace qov {

std::shared_ptr<AssetBundleManifestLoader> AssetBundleManifestLoader::Loader(std::string_view url,
                                                                             qov::LoaderMode mode) {
    return AutoNew<AssetBundleManifestLoader>(url, engine::BundleManifest::StaticType(), mode);
}

// Null until the load has succeeded, and also when the result is not a manifest.
engine::BundleManifest* AssetBundleManifestLoader::Res() const {
    return IsSuccess() ? dynamic_cast<engine::BundleManifest*>(ResultObject.Get()) : nullptr;
}

void AssetBundleManifestLoader::Load() {
    std::optional<ResInfo> info = ResModule::GetResInfo(Url, false, false);
    if (!info) {
        QOVLog::Error(ClassName(), "res info is null.");
        OnFinish({});
        return;
    }
    engine::Bundle* b = engine::Bundle::LoadFromFile(info->Url);
    // Stored before the asset is loaded, so DoDispose can release the bundle even when it holds no
    // manifest.
    _manifestBundle = b;
    OnFinish(b ? b->LoadAsset<engine::BundleManifest>(engine::BundleManifest::kAssetName)
               : nullptr);
}

void AssetBundleManifestLoader::LoadAsync() {
    auto self = std::static_pointer_cast<AssetBundleManifestLoader>(shared_from_this());
    // A routine that cannot start would leave the loader incomplete for good, so it is finished
    // empty.
    if (!StartRoutine(LoadRoutine(self), ClassName()) && !IsCompleted) {
        OnFinish({});
    }
}

engine::Routine AssetBundleManifestLoader::LoadRoutine(
    std::shared_ptr<AssetBundleManifestLoader> self) {
    std::optional<ResInfo> info = ResModule::GetResInfo(self->Url, false, false);
    if (!info) {
        QOVLog::Error(self->ClassName(), "res info is null.");
        self->OnFinish({});
        co_return;
    }
    std::shared_ptr<engine::BundleOpenRequest> open = engine::Bundle::LoadFromFileAsync(info->Url);
    while (open && !open->isDone()) {
        co_await engine::NextFrame{};
        // Once retired, the loader is left alone and OnFinish is not called.
        if (self->IsRetired()) {
            co_return;
        }
    }
    engine::Bundle* b = open ? open->bundle() : nullptr;
    self->_manifestBundle = b;
    if (!b) {
        self->OnFinish({});
        co_return;
    }
    std::shared_ptr<engine::BundleLoadRequest> load =
        b->LoadAssetAsync(engine::BundleManifest::kAssetName, engine::BundleManifest::StaticType());
    while (load && !load->isDone()) {
        co_await engine::NextFrame{};
        if (self->IsRetired()) {
            co_return;
        }
    }
    // A null request skips the wait above and finishes with null, like a missing asset.
    self->OnFinish(load ? load->asset() : nullptr);
}

void AssetBundleManifestLoader::DoDispose() {
    if (engine::Bundle* b = _manifestBundle.Get()) {
        b->Unload(true);
    }
    // Cleared so that a second dispose finds nothing to unload.
    _manifestBundle = {};
}

}  // namespace qov
