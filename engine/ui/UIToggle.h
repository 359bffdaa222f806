#pragma once

#include <functional>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/ui/UIDelegateList.h"
#include "engine/ui/UIEventHandler.h"
#include "engine/ui/UIWidget.h"

namespace engine {

// A check box or, with a `group` other than 0, a radio button: a click flips it (in a group
// it only turns on, and turning one on turns the others of its group off, unless
// `optionCanBeNone` lets the active one turn off too). `activeSprite` fades in while it is on.
class UIToggle : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIToggle, Behaviour, "Engine.UIToggle")

public:
    int group = 0;
    Handle<UIWidget> activeSprite;
    bool startsActive = false;
    bool instantTween = false;
    bool optionCanBeNone = false;
    UIDelegateList onChange;
    // Asked before a change; false keeps the old value.
    std::function<bool(bool)> validator;

    bool value() const { return value_; }
    void SetValue(bool v) { Set(v, true); }
    // `notify` runs onChange when the value changed.
    void Set(bool state, bool notify = true);

    // The toggle whose onChange runs; null otherwise.
    static UIToggle* current();
    // The toggle of `group` that is on; null when none.
    static UIToggle* GetActiveToggle(int group);
    static const std::vector<UIToggle*>& list();

    void OnClick() override;

    static void DeclareFields(Fields<UIToggle>& f) {
        f.Field("group", &UIToggle::group);
        f.Field("activeSprite", &UIToggle::activeSprite);
        f.Field("startsActive", &UIToggle::startsActive);
        f.Field("instantTween", &UIToggle::instantTween);
        f.Field("optionCanBeNone", &UIToggle::optionCanBeNone);
        f.Field("onChange", &UIToggle::onChange);
        f.Method("SetValue", &UIToggle::SetValue);
    }

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnStart() override;

private:
    void ShowState(bool instant);
    bool value_ = false;
    bool started_ = false;
};

}  // namespace engine
