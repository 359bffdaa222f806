#pragma once

#include "engine/ui/UIProgressBar.h"

namespace engine {

// A progress bar the user drags: a press or a drag on the slider's own collider puts the
// value at the pointer (give the slider object a collider that covers the bar).
class UISlider : public UIProgressBar {
    ENGINE_CREATABLE_TYPE(UISlider, UIProgressBar, "Engine.UISlider")

public:
    void OnPress(bool isPressed) override;
    void OnDrag(const Vector2& delta) override;

    static void DeclareFields(Fields<UISlider>& f) { (void)f; }
};

}  // namespace engine
