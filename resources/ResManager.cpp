#include "resources/ResManager.h"

#include "core/base/FileUtils.h"
#include "engine/assets/Bundle.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResModule.h"
#include "script/StringMappingData.h"

namespace qov {

void ResManager::AllLoaded::OnLoaded(const std::string& url, bool isSuccess,
                                     const LoadResult& result,
                                     const std::shared_ptr<AbstractLoader>& loader) {
    if (loader) {
        loader->Release();
    }
    if (!allCallback) {
        return;
    }
    std::vector<engine::Object*> objs;
    if (result.objects) {
        objs.reserve(result.objects->size());
        for (const auto& h : *result.objects) {
            objs.push_back(h.Get());
        }
    }
    allCallback(isSuccess, objs, loader, url);
}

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

void ResManager::TryLoadAsset(std::string_view url, LoadDelegate callback) {
    TryLoadRes(ResModule::GetBundleName(url), std::move(callback));
}

void ResManager::TryLoadRes(std::string_view url, LoadDelegate callback) {
    const std::string name(url);
    auto handler = AbstractLoaded::AutoNew<AbstractLoaded>(name, true, std::move(callback));
    std::shared_ptr<AssetBundleLoader> loader = AssetBundleLoader::Loader(name, LoaderMode::Async);
    if (!loader) {
        FailNow(name, handler);
        return;
    }
    loader->AddLoaded(handler);
    loader->Start();
}

}  // namespace qov
