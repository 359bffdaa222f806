#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Transform.h"
#include "engine/object/Vector3.h"
#include "engine/ui/UIEventHandler.h"

namespace engine {

// Scales `tweenTarget` (its own transform when never set) by `hover` under the mouse and by
// `pressed` while held, relative to its scale at start, over `duration` seconds.
class UIButtonScale : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIButtonScale, Behaviour, "Engine.UIButtonScale")

public:
    Handle<Transform> tweenTarget;
    Vector3 hover{1.1f, 1.1f, 1.1f};
    Vector3 pressed{1.05f, 1.05f, 1.05f};
    float duration = 0.2f;

    void OnHover(bool isOver) override;
    void OnPress(bool isPressed) override;
    void OnSelect(bool selected) override;

    static void DeclareFields(Fields<UIButtonScale>& f) {
        f.Field("tweenTarget", &UIButtonScale::tweenTarget);
        f.Field("hover", &UIButtonScale::hover);
        f.Field("pressed", &UIButtonScale::pressed);
        f.Field("duration", &UIButtonScale::duration);
    }

protected:
    void OnStart() override;
    void OnDisable() override;

private:
    // The target, or null with one error line when it was set and is gone.
    Transform* Target();
    void Scale(const Vector3& factor);
    Vector3 base_ = Vector3::one();
    bool started_ = false;
};

}  // namespace engine
