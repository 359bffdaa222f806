/*
 * Adds sprite swapping and click delegates to the colour states inherited from UIButtonColor. A
 * state change runs the base colour change first and then picks a sprite name, falling back to the
 * normal one, which is read from the target once before the first swap. The running button is kept
 * in one pointer shared by all buttons.
 */
#include "engine/ui/UIButton.h"

#include "engine/ui/UISprite.h"

namespace engine {

namespace {
UIButton*& Current() {
    static UIButton* current = nullptr;
    return current;
}
}  // namespace

UIButton* UIButton::current() {
    return Current();
}

void UIButton::TakeNormalSprite() {
    if (spriteTaken_) {
        return;
    }
    spriteTaken_ = true;
    if (SceneObject* t = target()) {
        if (const UISprite* s = t->GetComponent<UISprite>()) {
            normalSprite_ = s->spriteName();
        }
    }
}

const std::string& UIButton::normalSprite() {
    TakeNormalSprite();
    return normalSprite_;
}

void UIButton::SetNormalSprite(const std::string& name) {
    // Marks the name as taken first; otherwise a later first read would replace the new name with
    // the target's sprite.
    TakeNormalSprite();
    normalSprite_ = name;
    if (state_ == State::Normal) {
        OnStateChanged(State::Normal, true);
    }
}

void UIButton::OnClick() {
    if (!isEnabled() || Current() == this) {
        return;  // a click delegate that clicks its own button does not loop
    }
    // Restoring the earlier pointer keeps nesting right: if A's delegate clicks B, current() is A
    // again once B has finished.
    UIButton* before = Current();
    Current() = this;
    onClick.Execute();
    Current() = before;
}

void UIButton::OnDragOver(SceneObject* dragged) {
    if (isEnabled() && (dragHighlight || held_)) {
        SetState(State::Pressed, false);
    }
    (void)dragged;
}

void UIButton::OnDragOut(SceneObject* dragged) {
    if (isEnabled() && (dragHighlight || held_)) {
        SetState(State::Normal, false);
    }
    (void)dragged;
}

void UIButton::OnStateChanged(State s, bool instant) {
    // Must precede the swap below, or a hover sprite could be recorded as the normal one.
    TakeNormalSprite();
    UIButtonColor::OnStateChanged(s, instant);
    SceneObject* t = target();
    UISprite* sprite = t ? t->GetComponent<UISprite>() : nullptr;
    if (!sprite) {
        return;
    }
    const std::string* name = &normalSprite_;
    if (s == State::Hover && !hoverSprite.empty()) {
        name = &hoverSprite;
    } else if (s == State::Pressed && !pressedSprite.empty()) {
        name = &pressedSprite;
    } else if (s == State::Disabled && !disabledSprite.empty()) {
        name = &disabledSprite;
    }
    // An unchanged name is not set again, so the sprite is not resized either.
    if (!name->empty() && sprite->spriteName() != *name) {
        sprite->SetSpriteName(*name);
        if (pixelSnap) {
            sprite->MakePixelPerfect();
        }
    }
}

}  // namespace engine
