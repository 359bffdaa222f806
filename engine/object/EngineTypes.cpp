#include "engine/object/EngineTypes.h"

#include "engine/assets/Assets.h"
#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIRoot.h"

namespace engine {

void RegisterEngineTypes() {
    (void)Object::StaticType();
    (void)SceneObject::StaticType();
    (void)Component::StaticType();
    (void)Behaviour::StaticType();
    (void)Transform::StaticType();
    (void)Camera::StaticType();
    (void)UILabel::StaticType();
    (void)UIRoot::StaticType();
    Assets::RegisterTypes();
}

}  // namespace engine
