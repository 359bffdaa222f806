/*
 * Stores the two end colours of a tween and can overwrite either with the colour read by value().
 * Both ends are declared as fields, and UITweener passes the progress to OnUpdate as a factor.
 */
#pragma once

#include "engine/object/Color.h"
#include "engine/ui/UITweener.h"

namespace engine {

// Tweens the colour of the widget (or label) on its object.
class TweenColor : public UITweener {
    ENGINE_CREATABLE_TYPE(TweenColor, UITweener, "Engine.TweenColor")

public:
    Color from;
    Color to;

    Color value() const;
    void SetValue(const Color& c);
    // Leaves `to` alone, so the tween then runs from the current colour.
    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

    static TweenColor* Begin(SceneObject* so, float duration, const Color& color,
                             float delay = 0.0f);

    static void DeclareFields(Fields<TweenColor>& f) {
        f.Field("from", &TweenColor::from);
        f.Field("to", &TweenColor::to);
    }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace engine
