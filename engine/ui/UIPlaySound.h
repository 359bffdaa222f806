/*
 * Declares a component that ties one audio clip to one UI event, with its settings registered by
 * name in DeclareFields.
 */
#pragma once

#include "engine/assets/AudioClip.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/ui/UIEventHandler.h"

namespace engine {

enum class UISoundTrigger {
    OnClick = 0,
    OnMouseOver = 1,
    OnMouseOut = 2,
    OnPress = 3,
    OnRelease = 4,
    // No handler tests for this value, so only a direct call to Play() makes a sound. Play()
    // itself does not look at the trigger and works with any setting.
    Custom = 5,
    OnEnable = 6,
    OnDisable = 7
};
// A new trigger needs a row here too, or this table has no name for it.
inline auto EnumNames(UISoundTrigger) {
    return EnumList<UISoundTrigger>{
        {"OnClick", UISoundTrigger::OnClick},       {"OnMouseOver", UISoundTrigger::OnMouseOver},
        {"OnMouseOut", UISoundTrigger::OnMouseOut}, {"OnPress", UISoundTrigger::OnPress},
        {"OnRelease", UISoundTrigger::OnRelease},   {"Custom", UISoundTrigger::Custom},
        {"OnEnable", UISoundTrigger::OnEnable},     {"OnDisable", UISoundTrigger::OnDisable}};
}

// A click sound: plays its clip through the toolkit's sound call (UIHooks::playSound) on
// one event of its object, or when Play() is called (Custom).
class UIPlaySound : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIPlaySound, Behaviour, "Engine.UIPlaySound")

public:
    using Trigger = UISoundTrigger;

    Handle<AudioClip> audioClip;
    Trigger trigger = Trigger::OnClick;
    // Volume and pitch go to the sound call as they are, with no clamping here.
    float volume = 1.0f;
    float pitch = 1.0f;

    void Play();

    void OnHover(bool isOver) override;
    void OnPress(bool isPressed) override;
    void OnClick() override;

    static void DeclareFields(Fields<UIPlaySound>& f) {
        f.Field("audioClip", &UIPlaySound::audioClip);
        f.Field("trigger", &UIPlaySound::trigger);
        f.Field("volume", &UIPlaySound::volume);
        f.Field("pitch", &UIPlaySound::pitch);
        // Registered beside the fields under its own name.
        f.Method("Play", &UIPlaySound::Play);
    }

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine
