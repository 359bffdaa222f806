#pragma once

#include <functional>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Transform.h"
#include "engine/object/Vector2.h"
#include "engine/ui/UIDelegateList.h"
#include "engine/ui/UIEventHandler.h"
#include "engine/ui/UIWidget.h"

namespace engine {

enum class UIProgressFillDirection {
    LeftToRight = 0,
    RightToLeft = 1,
    BottomToTop = 2,
    TopToBottom = 3
};
inline auto EnumNames(UIProgressFillDirection) {
    return EnumList<UIProgressFillDirection>{{"LeftToRight", UIProgressFillDirection::LeftToRight},
                                             {"RightToLeft", UIProgressFillDirection::RightToLeft},
                                             {"BottomToTop", UIProgressFillDirection::BottomToTop},
                                             {"TopToBottom", UIProgressFillDirection::TopToBottom}};
}

// A value from 0 to 1 shown by its parts: the foreground fills that share of the bar (a
// filled sprite by its fill amount, any other widget by its size along the bar, measured on
// the background when there is one), and the thumb stands at the value's point. With
// `numberOfSteps` > 1 the value snaps to that many evenly spaced stops.
class UIProgressBar : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIProgressBar, Behaviour, "Engine.UIProgressBar")

public:
    using FillDirection = UIProgressFillDirection;

    Handle<UIWidget> foregroundWidget;
    Handle<UIWidget> backgroundWidget;
    Handle<Transform> thumb;
    FillDirection fillDirection = FillDirection::LeftToRight;
    int numberOfSteps = 0;
    UIDelegateList onChange;
    // A drag on a slider ended (code and scripts).
    std::function<void()> onDragFinished;

    float value() const { return value_; }
    // Sets and notifies (onChange) when it changed.
    void SetValue(float v) { Set(v, true); }
    // Clamped to 0..1 and snapped to the steps; `notify` runs onChange when it changed.
    void Set(float v, bool notify);
    bool isHorizontal() const {
        return fillDirection == FillDirection::LeftToRight ||
               fillDirection == FillDirection::RightToLeft;
    }
    bool isInverted() const {
        return fillDirection == FillDirection::RightToLeft ||
               fillDirection == FillDirection::TopToBottom;
    }
    // Brings the parts in line with the value.
    void ForceUpdate();
    // The value at a screen point (pixels) over the bar, through the current UI camera.
    float ScreenToValue(const Vector2& screen) const;

    // The bar whose onChange runs; null otherwise.
    static UIProgressBar* current();

    static void DeclareFields(Fields<UIProgressBar>& f) {
        f.Field("value", &UIProgressBar::value_);
        f.Field("foregroundWidget", &UIProgressBar::foregroundWidget);
        f.Field("backgroundWidget", &UIProgressBar::backgroundWidget);
        f.Field("thumb", &UIProgressBar::thumb);
        f.Field("fillDirection", &UIProgressBar::fillDirection);
        f.Field("numberOfSteps", &UIProgressBar::numberOfSteps);
        f.Field("onChange", &UIProgressBar::onChange);
        f.Method("SetValue", &UIProgressBar::SetValue);
    }

protected:
    void OnStart() override;
    float Snapped(float v) const;

    float value_ = 1.0f;

private:
    Vector2 fullSize_;  // the foreground's size at start, when no background measures it
    bool started_ = false;
};

}  // namespace engine
