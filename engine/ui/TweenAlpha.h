#pragma once

#include "engine/ui/UITweener.h"

namespace engine {

class UIRect;

// Tweens the alpha of the widget or panel on its object.
class TweenAlpha : public UITweener {
    ENGINE_CREATABLE_TYPE(TweenAlpha, UITweener, "Engine.TweenAlpha")

public:
    float from = 1.0f;
    float to = 1.0f;

    float value() const;
    void SetValue(float v);
    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

    // Tweens from the current alpha to `alpha`; at once when `duration` <= 0.
    static TweenAlpha* Begin(SceneObject* so, float duration, float alpha, float delay = 0.0f);

    static void DeclareFields(Fields<TweenAlpha>& f) {
        f.Field("from", &TweenAlpha::from);
        f.Field("to", &TweenAlpha::to);
    }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace engine
