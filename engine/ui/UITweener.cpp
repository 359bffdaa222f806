/*
 * Moves a tween's factor by frame time, bends it through an easing curve and hands the result to
 * the subclass's OnUpdate. The sign of amountPerDelta_ holds the direction and `duration` sets the
 * speed. Advance first spends the delay, then moves the factor and wraps, turns or finishes it
 * according to the style.
 */
#include "engine/ui/UITweener.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/runtime/Time.h"

namespace engine {

namespace {

UITweener*& Current() {
    static UITweener* current = nullptr;
    return current;
}

// Four parabolas joined where each reaches 1. The later three dip to 0.75, 0.9375 and 0.984375,
// and t = 1 ends exactly at 1.
float BounceOut(float t) {
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1.0f / d) {
        return n * t * t;
    }
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

float Shape(UITweenMethod method, bool steeper, float v) {
    constexpr float pi = std::numbers::pi_v<float>;
    switch (method) {
        case UITweenMethod::EaseIn:
            v = 1.0f - std::cos(0.5f * pi * v);
            return steeper ? v * v : v;
        case UITweenMethod::EaseOut:
            v = std::sin(0.5f * pi * v);
            return steeper ? 1.0f - (1.0f - v) * (1.0f - v) : v;
        case UITweenMethod::EaseInOut: {
            const float s = 0.5f - 0.5f * std::cos(pi * v);
            if (!steeper) {
                return s;
            }
            // Flatter at both ends, steeper in the middle.
            return s < 0.5f ? 2.0f * s * s : 1.0f - 2.0f * (1.0f - s) * (1.0f - s);
        }
        case UITweenMethod::BounceIn:
            // The outward bounce mirrored in both time and value, so 0 still maps to 0 and 1 to 1.
            return 1.0f - BounceOut(1.0f - v);
        case UITweenMethod::BounceOut:
            return BounceOut(v);
        case UITweenMethod::Linear:
        default:
            return v;
    }
}

}  // namespace

UITweener* UITweener::current() {
    return Current();
}

float UITweener::amountPerDelta() const {
    // The 1000 avoids a division by zero; Advance handles a zero duration itself and does not use
    // it.
    const float d = duration > 0.0f ? 1.0f / duration : 1000.0f;
    return amountPerDelta_ < 0.0f ? -d : d;
}

void UITweener::SetTweenFactor(float v) {
    // Only stores the factor; the subclass sees it at the next Sample.
    factor_ = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f);
}

void UITweener::StartNow() {
    started_ = true;
    waited_ = 0.0;
}

void UITweener::Play(bool forward) {
    amountPerDelta_ = forward ? 1.0f : -1.0f;
    // A tween already playing keeps its clock, so reversing it midway does not wait through the
    // delay again.
    if (!enabled) {
        StartNow();
    }
    SetEnabled(true);
}

void UITweener::Toggle() {
    // At factor 0 it can only go forward. From 0.4 going forward it turns back from 0.4, and a
    // finished tween at 1 runs in reverse.
    amountPerDelta_ = factor_ > 0.0f ? -amountPerDelta_ : 1.0f;
    if (!enabled) {
        StartNow();
    }
    SetEnabled(true);
}

void UITweener::ResetToBeginning() {
    started_ = false;
    factor_ = amountPerDelta_ < 0.0f ? 1.0f : 0.0f;
    Sample(factor_, false);
}

// Nothing is sampled here, so the target keeps its look until the next Advance. The curve and
// clock settings stay as they were on a reused tween.
void UITweener::Restart(float newDuration, float newDelay) {
    started_ = false;
    duration = std::isfinite(newDuration) ? std::max(0.0f, newDuration) : 0.0f;
    delay = std::isfinite(newDelay) ? std::max(0.0f, newDelay) : 0.0f;
    factor_ = 0.0f;
    amountPerDelta_ = 1.0f;
    style = Style::Once;
    onFinished.Clear();
    StartNow();
    SetEnabled(true);
}

void UITweener::Sample(float factor, bool isFinished) {
    const float v = std::clamp(std::isfinite(factor) ? factor : 0.0f, 0.0f, 1.0f);
    OnUpdate(Shape(method, steeperCurves, v), isFinished);
}

void UITweener::OnFrame() {
    const float delta = ignoreTimeScale ? Time::unscaledDeltaTime() : Time::deltaTime();
    Advance(delta);
}

void UITweener::Advance(float delta) {
    if (!started_) {
        // Enabled without Play or Begin (a stored tween): its time starts with this frame.
        StartNow();
        return;
    }
    // Frame times add up, so the clock a tween follows may change while it plays.
    float step = delta;
    if (waited_ < delay) {
        waited_ += delta;
        if (waited_ < delay) {
            return;
        }
        // Only the part of this frame after the delay counts.
        step = static_cast<float>(waited_ - delay);
    }
    if (duration <= 0.0f) {
        // Without a duration, Loop and PingPong stay at the end of their direction. Once goes past
        // it, to 2 or -1, so the finish test below holds and the clamp brings it back.
        factor_ = amountPerDelta_ < 0.0f ? 0.0f : 1.0f;
        if (style != Style::Once) {
            Sample(factor_, false);
            return;
        }
        factor_ = amountPerDelta_ < 0.0f ? -1.0f : 2.0f;
    } else {
        factor_ += amountPerDelta() * step;
    }
    if (style == Style::Loop) {
        if (factor_ > 1.0f || factor_ < 0.0f) {
            // Keeps the overshoot: 1.2 becomes 0.2, and -0.2 becomes 0.8 in reverse.
            factor_ -= std::floor(factor_);
        }
    } else if (style == Style::PingPong) {
        if (factor_ > 1.0f) {
            // The overshoot is reflected: 1.2 becomes 0.8 and the direction flips; below, -0.2
            // becomes 0.2.
            factor_ = 1.0f - (factor_ - std::floor(factor_));
            amountPerDelta_ = -amountPerDelta_;
        } else if (factor_ < 0.0f) {
            factor_ = -factor_;
            factor_ -= std::floor(factor_);
            amountPerDelta_ = -amountPerDelta_;
        }
    }
    // Sums of frame times fall a rounding error short of the end: that close counts.
    constexpr float kEnd = 1e-5f;
    if (style == Style::Once &&
        (amountPerDelta_ < 0.0f ? factor_ <= kEnd : factor_ >= 1.0f - kEnd)) {
        factor_ = std::clamp(factor_, 0.0f, 1.0f);
        Sample(factor_, true);
        // Disabled before the delegates run, so a delegate can play this tween again without it
        // being switched off afterwards. The earlier current tween is put back because a delegate
        // may finish another tween inside this call.
        SetEnabled(false);
        UITweener* before = Current();
        Current() = this;
        onFinished.Execute();
        Current() = before;
        return;
    }
    Sample(factor_, false);
}

}  // namespace engine
