#pragma once

#include "engine/object/Behaviour.h"

namespace engine {

// A camera; rendering lands with the render pipeline, for now it is an enable switch.
class Camera : public Behaviour {
    ENGINE_TYPE(Camera, Behaviour, "Engine.Camera")

public:
    float depth = 0.0f;
};

}  // namespace engine
