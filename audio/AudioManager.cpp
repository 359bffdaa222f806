#include "audio/AudioManager.h"

#include "engine/object/SceneObject.h"

namespace qov {

engine::Handle<AudioManager> AudioManager::instance_;

AudioManager* AudioManager::Instance() {
    if (AudioManager* existing = instance_.Get()) {
        return existing;
    }
    engine::SceneObject* object = engine::SceneObject::Create("AudioController");
    object->MarkSurviveSceneLoad();
    AudioManager* manager = object->AddComponent<AudioManager>();
    instance_ = engine::Handle<AudioManager>(manager);
    return manager;
}

void AudioManager::LoadSFXObj() {}

void AudioManager::Reset() {}

void AudioManager::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

}  // namespace qov
