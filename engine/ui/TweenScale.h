#pragma once

#include "engine/object/Vector3.h"
#include "engine/ui/UITweener.h"

namespace engine {

// Tweens the local scale of its object; with `updateTable` the table above it lays its
// children out again as the size changes.
class TweenScale : public UITweener {
    ENGINE_CREATABLE_TYPE(TweenScale, UITweener, "Engine.TweenScale")

public:
    Vector3 from = Vector3::one();
    Vector3 to = Vector3::one();
    bool updateTable = false;

    Vector3 value() const;
    void SetValue(const Vector3& v);
    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

    static TweenScale* Begin(SceneObject* so, float duration, const Vector3& scale,
                             float delay = 0.0f);

    static void DeclareFields(Fields<TweenScale>& f) {
        f.Field("from", &TweenScale::from);
        f.Field("to", &TweenScale::to);
        f.Field("updateTable", &TweenScale::updateTable);
    }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace engine
