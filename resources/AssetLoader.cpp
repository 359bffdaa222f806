/*
 * Takes one asset out of its bundle and, when disposed, unloads it if its kind allows that. Init
 * records the bundle as a dependency; Load or LoadAsync starts that dependency, asks the bundle
 * for the name ResModule derives from Url, and passes the object or null to OnFinish. DoDispose
 * consults a static list of kinds that all loaders share and AddUnloadableType extends.
 */
#include "resources/AssetLoader.h"

#include <algorithm>
#include <exception>

#include "core/base/QOVLog.h"
#include "core/diag/MainThreadWatchdog.h"
#include "engine/assets/Assets.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/Material.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture.h"
#include "resources/ResModule.h"
#include "resources/ResRunTimeInfoMgr.h"

namespace qov {

namespace {

// The watchdog keeps the last step, so a stall can be placed: if the main thread hangs inside the
// bundle's LoadAsset, step 41 with the url and asset name is what remains.
void Crumb(int step, const std::string& text) {
    MainThreadWatchdog::SetLastFuncName(ThreadDetectRecordFuncType::AssetLoaderLoad, step, text);
}

}  // namespace

std::shared_ptr<AssetLoader> AssetLoader::Loader(std::string_view url, const engine::TypeInfo& type,
                                                 qov::LoaderMode mode) {
    return AutoNew<AssetLoader>(url, type, mode);
}

std::shared_ptr<AssetLoader> AssetLoader::LoadAsset(std::string_view url,
                                                    const engine::TypeInfo& type) {
    std::shared_ptr<AssetLoader> loader = Loader(url, type, qov::LoaderMode::Sync);
    if (!loader) {
        return nullptr;
    }
    loader->Start();
    // On failure the reference taken by Loader is given back here, so a null return leaves the
    // caller nothing to release.
    if (!loader->IsSuccess()) {
        loader->Release();
        return nullptr;
    }
    return loader;
}

std::vector<const engine::TypeInfo*>& AssetLoader::Unloadable() {
    static std::vector<const engine::TypeInfo*> types{
        &engine::AudioClip::StaticType(), &engine::Material::StaticType(),
        &engine::Sprite::StaticType(), &engine::TextAsset::StaticType(),
        &engine::Texture::StaticType()};
    return types;
}

const std::vector<const engine::TypeInfo*>& AssetLoader::UnloadableTypes() {
    return Unloadable();
}

void AssetLoader::AddUnloadableType(const engine::TypeInfo& type) {
    std::vector<const engine::TypeInfo*>& types = Unloadable();
    // Types are compared by address, so adding the same one twice leaves a single entry.
    if (std::find(types.begin(), types.end(), &type) == types.end()) {
        types.push_back(&type);
    }
}

bool AssetLoader::IsUnloadable(const engine::TypeInfo& type) {
    for (const engine::TypeInfo* t : Unloadable()) {
        if (type.IsAssignableTo(*t)) {
            return true;
        }
    }
    return false;
}

void AssetLoader::Init(const std::string& url, const engine::TypeInfo& type, qov::LoaderMode mode) {
    AbstractLoader::Init(url, type, mode);
    InitBundleDependency();
}

void AssetLoader::Load() {
    Crumb(1, Url);
    std::shared_ptr<AbstractLoader> ab = StartBundleDependency();
    Crumb(2, Url);
    engine::Object* result = nullptr;
    // In immediate mode a bundle that is not complete by now counts as failed. OnFinish still runs
    // below, with null.
    if (!ab || !ab->IsCompleted || ab->IsError) {
        if (Dependency) {
            Dependency->IsSuccess = false;
        }
    } else {
        Dependency->IsSuccess = true;
        Crumb(3, Url);
        try {
            ResRunTimeInfoMgr::Instance().UpdateRunTimeInfoDependency(UrlPlusType);
            if (auto* b = dynamic_cast<engine::Bundle*>(ab->ResultObject.Get())) {
                Crumb(4, Url);
                const std::string name = ResModule::GetResName(Url);
                Crumb(41, Url + "    " + name);
                result = b->LoadAsset(name, *KeyType());
                Crumb(42, Url);
            }
        } catch (const std::exception& e) {
            QOVLog::Error("AssetLoader", "{0}", e.what());
            // An exception becomes a null result, so the loader still finishes and its waiters are
            // not left hanging.
            result = nullptr;
        }
    }
    Crumb(5, Url);
    OnFinish(result);
    Crumb(6, Url);
}

void AssetLoader::LoadAsync() {
    StartBundleAssetLoad(
        [this](engine::Bundle& b) {
            return b.LoadAssetAsync(ResModule::GetResName(Url), *KeyType());
        },
        [this](engine::BundleLoadRequest* load) { OnFinish(load ? load->asset() : nullptr); });
}

void AssetLoader::DoDispose() {
    if (IsCompleted && !IsError && !IsAbandon) {
        engine::Object* o = ResultObject.Get();
        // The test uses the loaded object's real type, not the requested one, and accepts derived
        // kinds.
        if (o && IsUnloadable(o->GetType())) {
            engine::Assets::UnloadAsset(o);
        }
    }
    ResultObject = {};
}

}  // namespace qov
