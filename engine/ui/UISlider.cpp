/*
 * Turns the pointer's position into the bar's value on press and drag, and reports the release.
 */
#include "engine/ui/UISlider.h"

#include "engine/ui/UICamera.h"

namespace engine {

void UISlider::OnPress(bool isPressed) {
    const UICamera::MouseOrTouch* t = UICamera::currentTouch();
    if (isPressed) {
        if (t) {
            Set(ScreenToValue(t->pos), true);
        }
    } else if (onDragFinished) {
        // The copy keeps the running callback alive if it replaces onDragFinished.
        std::function<void()> fn = onDragFinished;
        fn();
    }
}

void UISlider::OnDrag(const Vector2& delta) {
    (void)delta;
    if (const UICamera::MouseOrTouch* t = UICamera::currentTouch()) {
        Set(ScreenToValue(t->pos), true);
    }
}

}  // namespace engine
