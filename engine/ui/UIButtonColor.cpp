/*
 * Tints a target object according to the button's state. Input and enable events choose a state
 * and pass it to SetState, which stores it and calls the virtual OnStateChanged, where a colour
 * tween is started. The target's own colour is captured once by Init and serves as the normal
 * colour, so Init has to run before the first tint.
 */
#include "engine/ui/UIButtonColor.h"

#include "engine/ui/TweenColor.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UICollider.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIWidget.h"

namespace engine {

SceneObject* UIButtonColor::target() const {
    SceneObject* t = tweenTarget.Get();
    return t ? t : sceneObject();
}

void UIButtonColor::Init() {
    if (initDone_) {
        return;
    }
    // The colour comes from a widget if there is one, else from a label, else it stays a default
    // Color.
    initDone_ = true;
    defaultColor_ = Color{};
    if (SceneObject* t = target()) {
        if (const UIWidget* w = t->GetComponent<UIWidget>()) {
            defaultColor_ = w->color();
        } else if (const UILabel* l = t->GetComponent<UILabel>()) {
            defaultColor_ = l->color();
        }
    }
}

Color UIButtonColor::defaultColor() {
    Init();
    return defaultColor_;
}

void UIButtonColor::SetDefaultColor(const Color& c) {
    Init();
    defaultColor_ = c;
    if (state_ == State::Normal) {
        SetState(State::Normal, true);
    }
}

void UIButtonColor::ResetDefaultColor() {
    // Init adopts whatever colour the target shows now, so call this while no state tint is
    // applied.
    initDone_ = false;
    Init();
}

bool UIButtonColor::isEnabled() const {
    if (!isActiveAndEnabled()) {
        return false;
    }
    const UICollider* c = GetComponent<UICollider>();
    // A button without a collider counts as enabled as long as the component is active.
    return !c || c->enabled;
}

void UIButtonColor::SetIsEnabled(bool value) {
    if (UICollider* c = GetComponent<UICollider>()) {
        c->SetEnabled(value);
    } else {
        SetEnabled(value);
    }
    // Comes after the switch, because OnDisable puts the state back to Normal.
    SetState(value ? State::Normal : State::Disabled, false);
}

void UIButtonColor::SetState(State s, bool instant) {
    Init();
    // An instant request passes even for the current state, which lets SetDefaultColor and
    // OnEnable reapply an unchanged state.
    if (s == state_ && !instant) {
        return;
    }
    state_ = s;
    OnStateChanged(s, instant);
}

void UIButtonColor::OnStateChanged(State s, bool instant) {
    SceneObject* t = target();
    if (!t) {
        return;
    }
    Color c = defaultColor_;
    switch (s) {
        case State::Hover:
            c = hover;
            break;
        case State::Pressed:
            c = pressed;
            break;
        case State::Disabled:
            c = disabledColor;
            break;
        case State::Normal:
            break;
    }
    TweenColor::Begin(t, instant ? 0.0f : duration, c);
}

void UIButtonColor::OnStart() {
    Init();
    if (!isEnabled()) {
        SetState(State::Disabled, true);
    }
}

void UIButtonColor::OnEnable() {
    // Before the first Init there is nothing to restore; OnStart handles that case.
    if (initDone_) {
        SetState(isEnabled() ? State::Normal : State::Disabled, true);
    }
}

void UIButtonColor::OnDisable() {
    held_ = false;
    if (initDone_ && target()) {
        // A hidden button comes back in its own colour.
        if (TweenColor* tc = target()->GetComponent<TweenColor>()) {
            // Sets the colour directly and stops the tween, so a half-finished fade does not
            // remain.
            tc->SetValue(defaultColor_);
            tc->SetEnabled(false);
        }
        state_ = State::Normal;
    }
}

void UIButtonColor::OnHover(bool isOver) {
    // While the button is held, its look is left to the press and drag handlers.
    if (!isEnabled() || held_) {
        return;
    }
    SetState(isOver ? State::Hover : State::Normal, false);
}

void UIButtonColor::OnPress(bool isPressed) {
    if (!isEnabled()) {
        return;
    }
    held_ = isPressed;
    if (isPressed) {
        SetState(State::Pressed, false);
        return;
    }
    // Only a mouse pointer can still be hovering after release, so other control schemes return to
    // Normal.
    const bool over = UICamera::currentScheme() == UIControlScheme::Mouse &&
                      UICamera::hoveredObject() == sceneObject();
    SetState(over ? State::Hover : State::Normal, false);
}

void UIButtonColor::OnDragOver(SceneObject* dragged) {
    (void)dragged;
    if (isEnabled() && held_) {
        SetState(State::Pressed, false);
    }
}

void UIButtonColor::OnDragOut(SceneObject* dragged) {
    (void)dragged;
    if (isEnabled() && held_) {
        // `held_` stays set, so dragging back over the button shows it pressed again.
        SetState(State::Normal, false);
    }
}

}  // namespace engine
