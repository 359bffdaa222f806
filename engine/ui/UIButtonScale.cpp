/*
 * Turns hover, press and controller selection into scale tweens of one transform. OnStart records
 * the resting scale, and each tween is aimed relative to that record rather than the live scale,
 * so interrupted tweens cannot add up. Events before OnStart do nothing, since nothing has been
 * recorded yet.
 */
#include "engine/ui/UIButtonScale.h"

#include "engine/app/Logger.h"
#include "engine/object/SceneObject.h"
#include "engine/ui/TweenScale.h"
#include "engine/ui/UICamera.h"

namespace engine {

Transform* UIButtonScale::Target() {
    if (Transform* t = tweenTarget.Get()) {
        return t;
    }
    if (tweenTarget.IsAssigned()) {
        Logger::LogError("UIButtonScale: " + sceneObject()->GetPath() +
                         ": the tween target is missing");
        return nullptr;
    }
    return transform();
}

void UIButtonScale::OnStart() {
    if (Transform* t = Target()) {
        base_ = t->localScale();
    }
    started_ = true;
}

void UIButtonScale::Scale(const Vector3& factor) {
    if (!started_) {
        return;
    }
    if (Transform* t = Target()) {
        TweenScale::Begin(t->sceneObject(), duration, base_.Scaled(factor));
    }
}

void UIButtonScale::OnHover(bool isOver) {
    Scale(isOver ? hover : Vector3::one());
}

void UIButtonScale::OnPress(bool isPressed) {
    if (isPressed) {
        Scale(pressed);
        return;
    }
    // Only a mouse can still hover after the release; a finger goes straight back to the resting
    // scale.
    const bool over = UICamera::currentScheme() == UIControlScheme::Mouse &&
                      UICamera::hoveredObject() == sceneObject();
    Scale(over ? hover : Vector3::one());
}

void UIButtonScale::OnSelect(bool selected) {
    // Keyboard and controller focus show as hover.
    if (UICamera::currentScheme() == UIControlScheme::Controller) {
        OnHover(selected);
    }
}

void UIButtonScale::OnDisable() {
    if (!started_) {
        return;
    }
    // Resolved without Target(), so a vanished target logs no error here. The scale snaps to rest,
    // so a half-finished tween does not stay frozen.
    if (Transform* t = tweenTarget.IsAssigned() ? tweenTarget.Get() : transform()) {
        if (TweenScale* ts = t->sceneObject()->GetComponent<TweenScale>()) {
            ts->SetValue(base_);
            ts->SetEnabled(false);
        }
    }
}

}  // namespace engine
