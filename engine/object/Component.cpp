/*
 * Reaches the transform through the owner, and ends a component's life by taking it out of the
 * owner's list and marking it destroyed.
 */
#include "engine/object/Component.h"

#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"

namespace engine {

Transform* Component::transform() const {
    return sceneObject_ ? sceneObject_->transform() : nullptr;
}

void Component::DestroyNow() {
    if (IsDestroyed()) {
        return;
    }
    if (sceneObject_) {
        auto& list = sceneObject_->components_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == this) {
                list.erase(it);
                // The erase has invalidated the iterator, so the loop must not go on.
                break;
            }
        }
    }
    MarkDestroyed();
}

}  // namespace engine
