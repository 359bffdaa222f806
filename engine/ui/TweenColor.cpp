/*
 * Blends the colour of the widget on the same object, or of its UILabel when there is no UIWidget,
 * from one value to another across all four channels. Reading and writing pick their component in
 * the same order, so Begin starts from the colour it will change.
 */
#include "engine/ui/TweenColor.h"

#include "engine/ui/UILabel.h"
#include "engine/ui/UIWidget.h"

namespace engine {

Color TweenColor::value() const {
    if (const UIWidget* w = GetComponent<UIWidget>()) {
        return w->color();
    }
    if (const UILabel* l = GetComponent<UILabel>()) {
        return l->color();
    }
    return Color{};
}

void TweenColor::SetValue(const Color& c) {
    if (UIWidget* w = GetComponent<UIWidget>()) {
        w->SetColor(c);
    } else if (UILabel* l = GetComponent<UILabel>()) {
        l->setColor(c);
    }
}

void TweenColor::OnUpdate(float factor, bool isFinished) {
    (void)isFinished;
    // This form lands on both ends exactly.
    const float k = 1.0f - factor;
    SetValue(Color{from.r * k + to.r * factor, from.g * k + to.g * factor,
                   from.b * k + to.b * factor, from.a * k + to.a * factor});
}

TweenColor* TweenColor::Begin(SceneObject* so, float duration, const Color& color, float delay) {
    TweenColor* t = UITweener::Begin<TweenColor>(so, duration, delay);
    if (!t) {
        return nullptr;
    }
    t->from = t->value();
    t->to = color;
    // Without a duration the end state is applied now and the tween is left disabled.
    if (duration <= 0.0f) {
        t->Sample(1.0f, true);
        t->SetEnabled(false);
    }
    return t;
}

}  // namespace engine
