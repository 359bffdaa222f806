/*
 * Fades the alpha of the UIRect on the same object between two values; without a UIRect it reads 1
 * and writes nothing.
 */
#include "engine/ui/TweenAlpha.h"

#include "engine/ui/UIRect.h"

namespace engine {

float TweenAlpha::value() const {
    const UIRect* r = GetComponent<UIRect>();
    return r ? r->alpha() : 1.0f;
}

void TweenAlpha::SetValue(float v) {
    if (UIRect* r = GetComponent<UIRect>()) {
        r->SetAlpha(v);
    }
}

void TweenAlpha::OnUpdate(float factor, bool isFinished) {
    (void)isFinished;
    // Weighting both ends, rather than adding a scaled difference, gives exactly `to` at factor 1.
    SetValue(from * (1.0f - factor) + to * factor);
}

TweenAlpha* TweenAlpha::Begin(SceneObject* so, float duration, float alpha, float delay) {
    TweenAlpha* t = UITweener::Begin<TweenAlpha>(so, duration, delay);
    if (!t) {
        return nullptr;
    }
    t->from = t->value();
    t->to = alpha;
    if (duration <= 0.0f) {
        t->Sample(1.0f, true);
        t->SetEnabled(false);
    }
    return t;
}

}  // namespace engine
