#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/object/Handle.h"
#include "resources/AbstractLoader.h"

namespace engine {
class Bundle;
class BundleManifest;
}  // namespace engine

namespace qov {

// Opens the platform's manifest bundle (named after the platform) and loads the manifest,
// which lists every bundle's dependencies and hash.
class AssetBundleManifestLoader : public AbstractLoader {
public:
    AssetBundleManifestLoader() = default;

    static std::shared_ptr<AssetBundleManifestLoader> Loader(std::string_view url,
                                                             qov::LoaderMode mode);

    // The manifest of a finished loader, or null.
    engine::BundleManifest* Res() const;

    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;
    const char* ClassName() const override { return "AssetBundleManifestLoader"; }

private:
    static engine::Routine LoadRoutine(std::shared_ptr<AssetBundleManifestLoader> self);

    engine::Handle<engine::Bundle> _manifestBundle;
};

}  // namespace qov
