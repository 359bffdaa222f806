#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Handle.h"
#include "resources/AbstractLoader.h"

namespace engine {
class Bundle;
class BundleManifest;
class BundleOpenRequest;
}  // namespace engine

namespace qov {

// Opens one bundle file after its dependency bundles, from the data folder or the
// application package; the background mode downloads it first when it is in neither. Once
// open, the bundle's asset-dependency table is read into the ledger (once per process).
class AssetBundleLoader : public AbstractLoader {
public:
    // (resource path, content-server name, MD5, size): the version-table lookup, which the
    // application wires to the core's; false when the path is not listed.
    using VersionLookup =
        std::function<bool(const std::string& path, std::string& res, std::string& md5, int& size)>;
    static inline VersionLookup CheckOutVersionInfo;

    AssetBundleLoader() = default;

    // The shared loader of a bundle name, with one reference added.
    static std::shared_ptr<AssetBundleLoader> Loader(std::string_view url, qov::LoaderMode mode);

    // The manifest read again (every run step).
    static bool ReloadManifest() { return LoadManifest(true); }
    static bool LoadManifest(bool reload);
    static engine::BundleManifest* Manifest();
    // Direct dependencies (all levels), then the table bundle when the manifest lists it.
    // Without a manifest: none, with one error line.
    static std::vector<std::string> GetABDependencies(std::string_view url);
    static std::vector<std::string> GetAllABDependencies(std::string_view url);
    static std::vector<std::string> GetDepsDependencies(std::string_view url,
                                                        std::vector<std::string> names);
    // "loading/..." in any case: the loading screens' bundles, which have no table.
    static bool IsLoadingBundle(std::string_view url);
    // The name of a bundle's table inside the table bundle: "ui/icons.bytes" -> "ui_icons".
    static std::string TableNameOf(std::string_view bundleName);

    // The open bundle, or null.
    engine::Bundle* bundle() const;
    bool HasPendingOpen() const { return _assetBundleCreateRequest != nullptr; }

    void Init(const std::string& url, const engine::TypeInfo& type, qov::LoaderMode mode) override;
    void Load() override;
    void LoadAsync() override;
    void OnFinish(LoadResult resultObj) override;
    void DoDispose() override;
    void ForceDispose() override;
    bool IsBundleLoader() const override { return true; }
    const char* ClassName() const override { return "AssetBundleLoader"; }

private:
    static engine::Routine LoadRoutine(std::shared_ptr<AssetBundleLoader> self);
    bool LookUpVersion(std::string& res, std::string& md5, int& size) const;
    void ParseDependencyInfo();
    // Reads the named table from `tableBundle` into the dependency data; false with the
    // reason when it is malformed (no table at all is no failure).
    static bool ReadTable(engine::Bundle* tableBundle, const std::string& tableName,
                          std::string& error);
    static void ParseDependencyFromFreshBundle(const std::string& tableBundle,
                                               const std::string& tableName);

    std::shared_ptr<engine::BundleOpenRequest> _assetBundleCreateRequest;
    static inline engine::Handle<engine::BundleManifest> _manifest;
};

}  // namespace qov
