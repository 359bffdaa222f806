#pragma once

#include "engine/anim/RuntimeAnimatorController.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace engine {

// Plays a state-machine controller on its object. It holds the controller it is given;
// evaluating it comes with the animation system.
class Animator : public Behaviour {
    ENGINE_CREATABLE_TYPE(Animator, Behaviour, "Engine.Animator")

public:
    RuntimeAnimatorController* runtimeAnimatorController() const { return controller_.Get(); }
    void SetRuntimeAnimatorController(RuntimeAnimatorController* c) {
        controller_ = Handle<RuntimeAnimatorController>(c);
    }
    float speed = 1.0f;

    static void DeclareFields(Fields<Animator>& f) {
        f.Field("runtimeAnimatorController", &Animator::controller_);
        f.Field("speed", &Animator::speed);
    }

private:
    Handle<RuntimeAnimatorController> controller_;
};

}  // namespace engine
