/*
 * Holds an on/off state and turns off other toggles sharing its nonzero group. Enabled instances
 * sit in one static list that the group searches walk, so disabled ones are not found. Clicks go
 * through Set, which before OnStart only records the starting state and afterwards updates the
 * sprite's alpha and, if asked, runs onChange.
 */
#include "engine/ui/UIToggle.h"

#include <algorithm>

#include "engine/ui/TweenAlpha.h"
#include "engine/ui/UICollider.h"

namespace engine {

namespace {
UIToggle*& Current() {
    static UIToggle* current = nullptr;
    return current;
}
std::vector<UIToggle*>& Toggles() {
    static std::vector<UIToggle*> list;
    return list;
}
}  // namespace

UIToggle* UIToggle::current() {
    return Current();
}

const std::vector<UIToggle*>& UIToggle::list() {
    return Toggles();
}

// Returns the first match in enabling order, or null when none is on.
UIToggle* UIToggle::GetActiveToggle(int group) {
    for (UIToggle* t : Toggles()) {
        if (t->group == group && t->value_) {
            return t;
        }
    }
    return nullptr;
}

void UIToggle::OnCreate() {
    value_ = startsActive;
}

void UIToggle::OnEnable() {
    Toggles().push_back(this);
}

void UIToggle::OnDisable() {
    auto& l = Toggles();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void UIToggle::OnStart() {
    started_ = true;
    value_ = startsActive;
    ShowState(true);
    if (value_ && group != 0) {
        // One on per group: the others go off.
        for (UIToggle* t : std::vector<UIToggle*>(Toggles())) {
            // If two members start active, the first to start reaches the other while it is
            // unstarted; Set then clears its startsActive, unless its validator refuses, so it
            // starts off.
            if (t != this && t->group == group && t->value_) {
                t->Set(false, true);
            }
        }
    }
}

void UIToggle::OnClick() {
    const UICollider* c = GetComponent<UICollider>();
    if (c && !c->enabled) {
        return;
    }
    // In a group the active one stays on unless the group may have none.
    if (group != 0 && value_ && !optionCanBeNone) {
        return;
    }
    Set(!value_, true);
}

void UIToggle::Set(bool state, bool notify) {
    if (validator && !validator(state)) {
        return;
    }
    if (!started_) {
        startsActive = state;
        value_ = state;
        return;
    }
    if (state == value_) {
        return;
    }
    // Another of the group going on turns this one off first.
    if (state && group != 0) {
        // Walks a copy because onChange handlers may enable or disable toggles, changing the list.
        // The nested call passes false, so it skips this loop.
        for (UIToggle* t : std::vector<UIToggle*>(Toggles())) {
            if (t != this && t->group == group && t->value_) {
                t->Set(false, notify);
            }
        }
    }
    value_ = state;
    ShowState(instantTween || !isActiveAndEnabled());
    if (notify) {
        // Restoring the previous value lets nested changes inside a handler return to the outer
        // toggle as current.
        UIToggle* before = Current();
        Current() = this;
        onChange.Execute();
        Current() = before;
    }
}

void UIToggle::ShowState(bool instant) {
    if (UIWidget* w = activeSprite.Get()) {
        TweenAlpha::Begin(w->sceneObject(), instant ? 0.0f : 0.15f, value_ ? 1.0f : 0.0f);
    }
}

}  // namespace engine
