/*
 * Marks its object as surviving scene loads before subclass creation code runs.
 */
#include "script/DontDestroyOnLoad.h"

#include "engine/object/SceneObject.h"

namespace qov {

void DontDestroyOnLoad::OnCreate() {
    sceneObject()->MarkSurviveSceneLoad();
    OnCreateHook();
}

}  // namespace qov
