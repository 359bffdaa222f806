/*
 * Plays the clip when the event chosen in `trigger` arrives; each handler compares its own event
 * with that setting and ignores the others.
 */
#include "engine/ui/UIPlaySound.h"

#include "engine/ui/UIHooks.h"

namespace engine {

void UIPlaySound::Play() {
    UIHooks::PlaySound(audioClip.Get(), volume, pitch);
}

// Entering and leaving are separate triggers, so one setting sounds on one of them only.
void UIPlaySound::OnHover(bool isOver) {
    if (trigger == (isOver ? Trigger::OnMouseOver : Trigger::OnMouseOut)) {
        Play();
    }
}

void UIPlaySound::OnPress(bool isPressed) {
    if (trigger == (isPressed ? Trigger::OnPress : Trigger::OnRelease)) {
        Play();
    }
}

void UIPlaySound::OnClick() {
    if (trigger == Trigger::OnClick) {
        Play();
    }
}

void UIPlaySound::OnEnable() {
    if (trigger == Trigger::OnEnable) {
        Play();
    }
}

void UIPlaySound::OnDisable() {
    if (trigger == Trigger::OnDisable) {
        Play();
    }
}

}  // namespace engine
