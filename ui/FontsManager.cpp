#include "ui/FontsManager.h"

#include "engine/object/SceneObject.h"

namespace qov {

engine::Handle<FontsManager> FontsManager::instance_;

FontsManager* FontsManager::Instance() {
    if (FontsManager* existing = instance_.Get()) {
        return existing;
    }
    engine::SceneObject* object = engine::SceneObject::Create("FontsManager");
    object->MarkSurviveSceneLoad();
    FontsManager* manager = object->AddComponent<FontsManager>();
    instance_ = engine::Handle<FontsManager>(manager);
    return manager;
}

void FontsManager::Reset() {}

void FontsManager::SetupFontNames(const std::string&) {}

void FontsManager::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

}  // namespace qov
