/*
 * Describes a move between two positions; one flag selects the space for reading, writing and
 * capturing them, so both ends must be given in that space.
 */
#pragma once

#include "engine/object/Vector3.h"
#include "engine/ui/UITweener.h"

namespace engine {

// Tweens the position of its object (local, or world with `worldSpace`).
class TweenPosition : public UITweener {
    ENGINE_CREATABLE_TYPE(TweenPosition, UITweener, "Engine.TweenPosition")

public:
    Vector3 from;
    Vector3 to;
    // Changing this does not convert `from` and `to`: the same numbers are then taken as
    // coordinates in the other space.
    bool worldSpace = false;

    Vector3 value() const;
    void SetValue(const Vector3& v);
    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

    static TweenPosition* Begin(SceneObject* so, float duration, const Vector3& pos,
                                bool worldSpace = false, float delay = 0.0f);

    static void DeclareFields(Fields<TweenPosition>& f) {
        f.Field("from", &TweenPosition::from);
        f.Field("to", &TweenPosition::to);
        f.Field("worldSpace", &TweenPosition::worldSpace);
    }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace engine
