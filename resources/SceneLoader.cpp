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
    OnFinish(BundleDependencyDone() ? MakePlaceholder() : nullptr);
}

void SceneLoader::LoadAsync() {
    auto self = std::static_pointer_cast<SceneLoader>(shared_from_this());
    if (!StartRoutine(LoadRoutine(self), ClassName()) && !IsCompleted) {
        OnFinish({});
    }
}

engine::Routine SceneLoader::LoadRoutine(std::shared_ptr<SceneLoader> self) {
    std::shared_ptr<AbstractLoader> ab = self->StartBundleDependency();
    while (ab && !ab->IsCompleted) {
        co_await engine::NextFrame{};
        if (self->IsRetired()) {
            co_return;
        }
    }
    engine::Bundle* b = self->BundleDependencyDone();
    if (!b) {
        self->OnFinish({});
        co_return;
    }
    // Read ahead, the result unused: the caller opens the scene from the bundle.
    std::shared_ptr<engine::BundleLoadRequest> load =
        b->LoadAssetAsync(ResModule::GetResName(self->Url), *self->Type);
    while (load && !load->isDone()) {
        co_await engine::NextFrame{};
        if (self->IsRetired()) {
            co_return;
        }
    }
    self->OnFinish(self->MakePlaceholder());
}

void SceneLoader::DoDispose() {
    // The bundle goes back as the dependency; only the placeholder is this loader's own.
    if (IsCompleted && !IsError && !IsAbandon) {
        engine::Object::Destroy(ResultObject.Get());
    }
    ResultObject = {};
}

}  // namespace qov
