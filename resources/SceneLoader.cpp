/*
 * Loads a scene's bundle as a dependency and reports completion with an empty object named after
 * the URL, not with the scene itself. Init prepares the base state and the dependency, Load or
 * LoadAsync then ends in OnFinish, and DoDispose destroys the object that was handed out.
 */
#include "resources/SceneLoader.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "resources/ResModule.h"

namespace qov {

std::shared_ptr<SceneLoader> SceneLoader::Loader(std::string_view url, const engine::TypeInfo& type,
                                                 qov::LoaderMode mode) {
    return AutoNew<SceneLoader>(url, type, mode);
}

std::shared_ptr<SceneLoader> SceneLoader::Loader(std::string_view url, qov::LoaderMode mode) {
    return Loader(url, engine::SceneAsset::StaticType(), mode);
}

void SceneLoader::Init(const std::string& url, const engine::TypeInfo& type, qov::LoaderMode mode) {
    AbstractLoader::Init(url, type, mode);
    InitBundleDependency();
}

engine::Object* SceneLoader::MakePlaceholder() const {
    engine::Object* placeholder = engine::NewObject<engine::Object>();
    if (placeholder) {
        placeholder->SetName(Url);
    }
    return placeholder;
}

void SceneLoader::Load() {
    StartBundleDependency();
    // If the bundle is not ready after the synchronous start, OnFinish receives null and no
    // placeholder is created.
    OnFinish(BundleDependencyDone() ? MakePlaceholder() : nullptr);
}

void SceneLoader::LoadAsync() {
    // Read ahead, the result unused: the caller opens the scene from the bundle.
    StartBundleAssetLoad(
        [this](engine::Bundle& b) { return b.LoadAssetAsync(ResModule::GetResName(Url), *Type); },
        [this](engine::BundleLoadRequest*) { OnFinish(MakePlaceholder()); });
}

void SceneLoader::DoDispose() {
    // The bundle goes back as the dependency; only the placeholder is this loader's own.
    if (IsCompleted && !IsError && !IsAbandon) {
        engine::Object::Destroy(ResultObject.Get());
    }
    // Cleared on both paths, so the loader keeps no reference to a destroyed placeholder.
    ResultObject = {};
}

}  // namespace qov
