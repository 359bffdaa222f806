#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/SceneObject.h"
#include "engine/ui/UIDelegateList.h"

namespace engine {

enum class UITweenMethod {
    Linear = 0,
    EaseIn = 1,
    EaseOut = 2,
    EaseInOut = 3,
    BounceIn = 4,
    BounceOut = 5
};
inline auto EnumNames(UITweenMethod) {
    return EnumList<UITweenMethod>{
        {"Linear", UITweenMethod::Linear},     {"EaseIn", UITweenMethod::EaseIn},
        {"EaseOut", UITweenMethod::EaseOut},   {"EaseInOut", UITweenMethod::EaseInOut},
        {"BounceIn", UITweenMethod::BounceIn}, {"BounceOut", UITweenMethod::BounceOut}};
}

enum class UITweenStyle { Once = 0, Loop = 1, PingPong = 2 };
inline auto EnumNames(UITweenStyle) {
    return EnumList<UITweenStyle>{{"Once", UITweenStyle::Once},
                                  {"Loop", UITweenStyle::Loop},
                                  {"PingPong", UITweenStyle::PingPong}};
}

// Base of the tweens: a factor that runs from 0 to 1 (or back) over `duration` seconds after
// `delay`, on the frame clock (unscaled when `ignoreTimeScale`), shaped by `method`, and
// applied by the subclass. A tween plays while it is enabled; a Once tween disables itself at
// its end and then runs `onFinished`.
class UITweener : public Behaviour {
    ENGINE_TYPE(UITweener, Behaviour, "Engine.UITweener")

public:
    using Method = UITweenMethod;
    using Style = UITweenStyle;

    Method method = Method::Linear;
    Style style = Style::Once;
    bool ignoreTimeScale = true;
    float delay = 0.0f;
    float duration = 1.0f;
    // Sharper ease-in and ease-out.
    bool steeperCurves = false;
    // Tweens of one group play together (Begin reuses a tween of group 0).
    int tweenGroup = 0;
    UIDelegateList onFinished;

    float tweenFactor() const { return factor_; }
    void SetTweenFactor(float v);
    // 1 while playing forward, -1 in reverse.
    int direction() const { return amountPerDelta_ < 0.0f ? -1 : 1; }
    // Factor change per second.
    float amountPerDelta() const;

    void Play(bool forward);
    void PlayForward() { Play(true); }
    void PlayReverse() { Play(false); }
    // Plays the other way from where it is.
    void Toggle();
    // Back to the start of the current direction; its time starts again on its next frame.
    void ResetToBeginning();
    // Applies a factor (0..1 before the curve).
    void Sample(float factor, bool isFinished);
    virtual void SetStartToCurrentValue() {}
    virtual void SetEndToCurrentValue() {}

    // The tween whose onFinished runs; null otherwise.
    static UITweener* current();

    // The tween of type T on `so` (of group 0; added when none), restarted from the
    // beginning: style Once, the given duration and delay, no finish delegates.
    template <class T>
    static T* Begin(SceneObject* so, float duration, float delay = 0.0f);

    static void DeclareFields(Fields<UITweener>& f) {
        f.Field("method", &UITweener::method);
        f.Field("style", &UITweener::style);
        f.Field("ignoreTimeScale", &UITweener::ignoreTimeScale);
        f.Field("delay", &UITweener::delay);
        f.Field("duration", &UITweener::duration);
        f.Field("steeperCurves", &UITweener::steeperCurves);
        f.Field("tweenGroup", &UITweener::tweenGroup);
        f.Field("onFinished", &UITweener::onFinished);
        f.Method("PlayForward", &UITweener::PlayForward);
        f.Method("PlayReverse", &UITweener::PlayReverse);
        f.Method("Toggle", &UITweener::Toggle);
        f.Method("ResetToBeginning", &UITweener::ResetToBeginning);
    }

protected:
    void OnFrame() override;
    // Applies the shaped factor.
    virtual void OnUpdate(float factor, bool isFinished) = 0;

private:
    // The delay counts from now.
    void StartNow();
    void Restart(float newDuration, float newDelay);
    void Advance(float delta);

    bool started_ = false;
    double waited_ = 0.0;  // frame time spent in the delay
    float factor_ = 0.0f;
    float amountPerDelta_ = 1.0f;  // sign only; the size comes from duration
};

template <class T>
T* UITweener::Begin(SceneObject* so, float duration, float delay) {
    if (!so || so->IsDestroyPending()) {
        return nullptr;
    }
    T* tween = nullptr;
    for (T* t : so->GetComponents<T>()) {
        if (t->tweenGroup == 0 && !t->IsDestroyPending()) {
            tween = t;
            break;
        }
    }
    if (!tween) {
        tween = so->AddComponent<T>();
        if (!tween) {
            return nullptr;
        }
    }
    tween->Restart(duration, delay);
    return tween;
}

}  // namespace engine
