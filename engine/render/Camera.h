#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace engine {

// A camera; rendering lands with the render pipeline, for now it is an enable switch.
class Camera : public Behaviour {
    ENGINE_CREATABLE_TYPE(Camera, Behaviour, "Engine.Camera")

public:
    float depth = 0.0f;

    static void DeclareFields(Fields<Camera>& f) { f.Field("depth", &Camera::depth); }
};

}  // namespace engine
