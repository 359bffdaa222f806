/*
 * Loads a group of assets of one type, either a whole bundle's or one file's sub-assets, and
 * reduces it to objects whose keyed type equals the loader's. Both load paths run the bundle
 * dependency first and pass what Keep returns to OnFinish. IsSingleFile picks the bundle call and
 * must be set between Init, which clears it, and the start of the load.
 */
#include "resources/AssetsLoader.h"

#include <algorithm>

#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "resources/AssetLoader.h"
#include "resources/ResModule.h"

namespace qov {

std::shared_ptr<AssetsLoader> AssetsLoader::Loader(std::string_view url,
                                                   const engine::TypeInfo& type,
                                                   qov::LoaderMode mode) {
    return AutoNew<AssetsLoader>(url, type, mode);
}

void AssetsLoader::Init(const std::string& url, const engine::TypeInfo& type,
                        qov::LoaderMode mode) {
    AbstractLoader::Init(url, type, mode);
    IsSingleFile = false;
    InitBundleDependency();
}

LoadResult AssetsLoader::Keep(const std::vector<engine::Object*>& objects) const {
    auto group = std::make_shared<LoadResult::Group>();
    for (engine::Object* o : objects) {
        // Null entries and objects of a derived type are dropped here, because the bundle call may
        // return more than the exact type.
        if (o && KeyedType(&o->GetType()) == KeyType()) {
            group->emplace_back(o);
        }
    }
    // An empty selection becomes a result with no group at all, so IsNone is true for it.
    if (group->empty()) {
        return {};
    }
    return LoadResult(std::move(group));
}

void AssetsLoader::Load() {
    StartBundleDependency();
    engine::Bundle* b = BundleDependencyDone();
    if (!b) {
        OnFinish({});
        return;
    }
    OnFinish(Keep(IsSingleFile ? b->LoadAssetWithSubAssets(ResModule::GetResName(Url), *KeyType())
                               : b->LoadAllAssets(*KeyType())));
}

void AssetsLoader::LoadAsync() {
    StartBundleAssetLoad(
        [this](engine::Bundle& b) {
            return IsSingleFile
                       ? b.LoadAssetWithSubAssetsAsync(ResModule::GetResName(Url), *KeyType())
                       : b.LoadAllAssetsAsync(*KeyType());
        },
        [this](engine::BundleLoadRequest* load) {
            OnFinish(load ? Keep(load->allAssets()) : LoadResult());
        });
}

void AssetsLoader::DoDispose() {
    const auto& kinds = AssetLoader::UnloadableTypes();
    // The requested type itself must be in the list; unlike AssetLoader, a type merely derived
    // from a listed one does not match.
    if (IsCompleted && !IsError && !IsAbandon && ResultObject.objects &&
        std::find(kinds.begin(), kinds.end(), KeyType()) != kinds.end()) {
        for (const auto& h : *ResultObject.objects) {
            engine::Object* o = h.Get();
            if (o && KeyedType(&o->GetType()) == KeyType()) {
                engine::Assets::UnloadAsset(o);
            }
        }
    }
    ResultObject = {};
}

}  // namespace qov
