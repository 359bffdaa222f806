#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/SceneObject.h"
#include "engine/ui/UIEventHandler.h"

namespace engine {

enum class UIButtonState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
inline auto EnumNames(UIButtonState) {
    return EnumList<UIButtonState>{{"Normal", UIButtonState::Normal},
                                   {"Hover", UIButtonState::Hover},
                                   {"Pressed", UIButtonState::Pressed},
                                   {"Disabled", UIButtonState::Disabled}};
}

// Tints the widget of `tweenTarget` (its own object when not set) by the button's state:
// the widget's own colour when normal, `hover` under the mouse, `pressed` while held,
// `disabledColor` while disabled, each reached by a colour tween of `duration` seconds.
// The button counts as enabled while its UICollider is (or, without one, while it is).
class UIButtonColor : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIButtonColor, Behaviour, "Engine.UIButtonColor")

public:
    using State = UIButtonState;

    Handle<SceneObject> tweenTarget;
    Color hover{225.0f / 255.0f, 200.0f / 255.0f, 150.0f / 255.0f, 1.0f};
    Color pressed{183.0f / 255.0f, 163.0f / 255.0f, 123.0f / 255.0f, 1.0f};
    Color disabledColor{0.5f, 0.5f, 0.5f, 1.0f};
    float duration = 0.2f;

    State state() const { return state_; }
    void SetState(State s, bool instant);
    // The normal colour (taken from the widget at start).
    Color defaultColor();
    void SetDefaultColor(const Color& c);
    // Takes the widget's current colour as the normal one.
    void ResetDefaultColor();

    virtual bool isEnabled() const;
    virtual void SetIsEnabled(bool value);

    void OnHover(bool isOver) override;
    void OnPress(bool isPressed) override;
    void OnDragOver(SceneObject* dragged) override;
    void OnDragOut(SceneObject* dragged) override;

    static void DeclareFields(Fields<UIButtonColor>& f) {
        f.Field("tweenTarget", &UIButtonColor::tweenTarget);
        f.Field("hover", &UIButtonColor::hover);
        f.Field("pressed", &UIButtonColor::pressed);
        f.Field("disabledColor", &UIButtonColor::disabledColor);
        f.Field("duration", &UIButtonColor::duration);
    }

protected:
    void OnStart() override;
    void OnEnable() override;
    void OnDisable() override;
    // The state changed (buttons also swap sprites).
    virtual void OnStateChanged(State s, bool instant);
    SceneObject* target() const;
    void Init();

    bool initDone_ = false;
    Color defaultColor_;
    State state_ = State::Normal;
    bool held_ = false;
};

}  // namespace engine
