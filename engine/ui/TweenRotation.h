#pragma once

#include "engine/object/Quaternion.h"
#include "engine/object/Vector3.h"
#include "engine/ui/UITweener.h"

namespace engine {

// Tweens the local rotation of its object between two sets of Euler angles (degrees); with
// `quaternionLerp` along the shortest arc between the two rotations instead.
class TweenRotation : public UITweener {
    ENGINE_CREATABLE_TYPE(TweenRotation, UITweener, "Engine.TweenRotation")

public:
    Vector3 from;
    Vector3 to;
    bool quaternionLerp = false;

    Quaternion value() const;
    void SetValue(const Quaternion& q);
    void SetStartToCurrentValue() override { from = value().eulerAngles(); }
    void SetEndToCurrentValue() override { to = value().eulerAngles(); }

    static TweenRotation* Begin(SceneObject* so, float duration, const Quaternion& rot,
                                float delay = 0.0f);
    static Quaternion Slerp(const Quaternion& a, Quaternion b, float t);

    static void DeclareFields(Fields<TweenRotation>& f) {
        f.Field("from", &TweenRotation::from);
        f.Field("to", &TweenRotation::to);
        f.Field("quaternionLerp", &TweenRotation::quaternionLerp);
    }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace engine
