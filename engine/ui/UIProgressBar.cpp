/*
 * Keeps a bar's value between 0 and 1 and makes its foreground and thumb show it. Set snaps the
 * value, updates the parts through ForceUpdate and then runs onChange, while ScreenToValue goes
 * the other way, from a screen point to a value. The parts are left alone until OnStart has
 * measured them.
 */
#include "engine/ui/UIProgressBar.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Camera.h"
#include "engine/ui/UIBasicSprite.h"
#include "engine/ui/UICamera.h"

namespace engine {

namespace {
// The bar whose onChange is running; null outside such a call.
UIProgressBar*& Current() {
    static UIProgressBar* current = nullptr;
    return current;
}
}  // namespace

UIProgressBar* UIProgressBar::current() {
    return Current();
}

// A value that is not finite becomes 0. With 5 steps there are 4 intervals, so 0.6 becomes
// round(2.4) / 4 = 0.5; 0 or 1 steps leave it continuous.
float UIProgressBar::Snapped(float v) const {
    v = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f);
    if (numberOfSteps > 1) {
        const float n = static_cast<float>(numberOfSteps - 1);
        v = std::round(v * n) / n;
    }
    return v;
}

void UIProgressBar::Set(float v, bool notify) {
    v = Snapped(v);
    // Compared after snapping, so a drag within one step does not notify.
    if (v == value_) {
        return;
    }
    value_ = v;
    ForceUpdate();
    if (notify) {
        // The previous bar is put back afterwards, so a handler that sets another bar still finds
        // its own as current.
        UIProgressBar* before = Current();
        Current() = this;
        onChange.Execute();
        Current() = before;
    }
}

void UIProgressBar::OnStart() {
    // Must come before ForceUpdate, which may shrink the foreground and lose its full size.
    if (UIWidget* fg = foregroundWidget.Get()) {
        fullSize_ = fg->localSize();
    }
    started_ = true;
    value_ = Snapped(value_);
    ForceUpdate();
}

void UIProgressBar::ForceUpdate() {
    if (!started_) {
        return;  // the parts are measured at start
    }
    const bool horizontal = isHorizontal();
    const bool inverted = isInverted();
    if (UIWidget* fg = foregroundWidget.Get()) {
        auto* sprite = dynamic_cast<UIBasicSprite*>(fg);
        // A filled sprite keeps its size and changes its fill amount; other widgets are resized.
        if (sprite && sprite->type() == UISpriteType::Filled) {
            sprite->SetFillDirection(horizontal ? UIFillDirection::Horizontal
                                                : UIFillDirection::Vertical);
            sprite->SetInvert(inverted);
            sprite->SetFillAmount(value_);
        } else {
            const UIWidget* bg = backgroundWidget.Get();
            const Vector2 full = bg ? bg->localSize() : fullSize_;
            // The edge the fill starts from stays where it is.
            const UIPivot edge = horizontal ? (inverted ? UIPivot::Right : UIPivot::Left)
                                            : (inverted ? UIPivot::Top : UIPivot::Bottom);
            if (fg->pivot() != edge) {
                fg->SetPivot(edge);
            }
            if (horizontal) {
                fg->SetWidth(static_cast<int>(std::lround(full.x * value_)));
            } else {
                fg->SetHeight(static_cast<int>(std::lround(full.y * value_)));
            }
        }
    }
    if (Transform* t = thumb.Get()) {
        const UIWidget* track = backgroundWidget.Get();
        if (!track) {
            track = foregroundWidget.Get();
        }
        if (track) {
            const std::array<Vector3, 4> c = track->worldCorners();
            // With track ends at x = 100 and 300, a value of 0.25 gives 150, or 250 when inverted.
            const float f = inverted ? 1.0f - value_ : value_;
            // Along the bar at the value, across it in the middle.
            Vector3 p;
            if (horizontal) {
                const Vector3 a = (c[0] + c[1]) * 0.5f;
                const Vector3 b = (c[2] + c[3]) * 0.5f;
                p = a + (b - a) * f;
            } else {
                const Vector3 a = (c[0] + c[3]) * 0.5f;
                const Vector3 b = (c[1] + c[2]) * 0.5f;
                p = a + (b - a) * f;
            }
            t->SetPosition(p);
        }
    }
}

// Returns the current value when there is no track or camera. The result is not snapped; Set does
// that.
float UIProgressBar::ScreenToValue(const Vector2& screen) const {
    const UIWidget* track = backgroundWidget.Get();
    if (!track) {
        track = foregroundWidget.Get();
    }
    const Camera* cam = UICamera::currentCamera();
    if (!track || !cam) {
        return value_;
    }
    const Vector3 world = cam->ScreenToWorldPoint(Vector3(screen.x, screen.y, 0.0f));
    const Vector3 local = track->transform()->InverseTransformPoint(world);
    const std::array<Vector3, 4> c = track->localCorners();
    float f = 0.0f;
    if (isHorizontal()) {
        const float span = c[2].x - c[0].x;
        // A track without length gives 0 instead of dividing by zero. From -100 to 100, a point at
        // 50 gives 0.75, or 0.25 when inverted.
        f = span != 0.0f ? (local.x - c[0].x) / span : 0.0f;
    } else {
        const float span = c[1].y - c[0].y;
        f = span != 0.0f ? (local.y - c[0].y) / span : 0.0f;
    }
    f = std::clamp(f, 0.0f, 1.0f);
    return isInverted() ? 1.0f - f : f;
}

}  // namespace engine
