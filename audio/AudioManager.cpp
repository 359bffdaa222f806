/*
 * Gets or creates the shared audio object on demand and withdraws it when destroyed.
 */
#include "audio/AudioManager.h"

#include "engine/object/SceneObject.h"

namespace qov {

AudioManager* AudioManager::Instance() {
    return InstanceOrCreate("AudioController");
}

void AudioManager::LoadSFXObj() {}

void AudioManager::Reset() {}

void AudioManager::OnDestroy() {
    Withdraw();
}

}  // namespace qov
