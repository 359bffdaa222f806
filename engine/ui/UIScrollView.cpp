/*
 * Scrolls a clipped panel's content by drag, wheel, scroll bar or code, and keeps it inside the
 * view. Direct moves end in MoveRelative, which slides the content under a window that stays put.
 * Press opens a drag, Drag moves the content and averages its speed, and the release turns that
 * speed into momentum_, which OnFrame plays out. RestrictWithinBounds corrects overshoot at once
 * or through a spring. Content bounds are cached in the panel's own space, so moving the panel
 * leaves them valid, but changed content needs InvalidateBounds.
 */
#include "engine/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Time.h"
#include "engine/ui/SpringPanel.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UIPanel.h"

namespace engine {

namespace {
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
float SqrLength(const Vector3& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}
}  // namespace

UIPanel* UIScrollView::panel() const {
    if (UIPanel* p = panelRef.Get()) {
        return p;
    }
    return GetComponent<UIPanel>();
}

const UIBounds& UIScrollView::bounds() {
    if (!boundsValid_) {
        const UIPanel* p = panel();
        bounds_ =
            p ? UIMath::CalculateRelativeWidgetBounds(p->transform(), p->transform()) : UIBounds{};
        boundsValid_ = true;
    }
    return bounds_;
}

bool UIScrollView::canMoveHorizontally() const {
    return movement == Movement::Horizontal || movement == Movement::Unrestricted ||
           (movement == Movement::Custom && customMovement.x != 0.0f);
}

bool UIScrollView::canMoveVertically() const {
    return movement == Movement::Vertical || movement == Movement::Unrestricted ||
           (movement == Movement::Custom && customMovement.y != 0.0f);
}

bool UIScrollView::shouldMoveHorizontally() {
    const UIPanel* p = panel();
    const UIBounds& b = bounds();
    if (!p || b.empty) {
        return false;
    }
    float size = b.size().x;
    // A soft border takes room on both sides: content 400 wide with a softness of 10 needs 420, so
    // a view 410 wide can scroll although the content alone would fit.
    if (p->clipping() == UIClipping::SoftClip) {
        size += 2.0f * p->clipSoftness().x;
    }
    return size - p->finalClipRegion().z > 0.5f;
}

bool UIScrollView::shouldMoveVertically() {
    const UIPanel* p = panel();
    const UIBounds& b = bounds();
    if (!p || b.empty) {
        return false;
    }
    float size = b.size().y;
    if (p->clipping() == UIClipping::SoftClip) {
        size += 2.0f * p->clipSoftness().y;
    }
    return size - p->finalClipRegion().w > 0.5f;
}

bool UIScrollView::shouldMove() {
    if (!disableDragIfFits) {
        return true;
    }
    const UIPanel* p = panel();
    if (!p) {
        return false;
    }
    // Content that fits may still stand outside the view and need pulling back.
    const UIBounds& b = bounds();
    const Vector3 off =
        b.empty ? Vector3() : p->CalculateConstrainOffset({b.min.x, b.min.y}, {b.max.x, b.max.y});
    return (canMoveHorizontally() && (shouldMoveHorizontally() || std::fabs(off.x) > 0.5f)) ||
           (canMoveVertically() && (shouldMoveVertically() || std::fabs(off.y) > 0.5f));
}

bool UIScrollView::RestrictWithinBounds(bool instant) {
    return RestrictWithinBounds(instant, true, true);
}

bool UIScrollView::RestrictWithinBounds(bool instant, bool horizontal, bool vertical) {
    UIPanel* p = panel();
    const UIBounds& b = bounds();
    if (!p || b.empty) {
        return false;
    }
    Vector3 c = p->CalculateConstrainOffset({b.min.x, b.min.y}, {b.max.x, b.max.y});
    if (!horizontal) {
        c.x = 0.0f;
    }
    if (!vertical) {
        c.y = 0.0f;
    }
    c.z = 0.0f;
    // The limit is on the squared length, so corrections up to 0.1 unit are left alone and the
    // method reports nothing to do.
    if (SqrLength(c) <= 0.01f) {
        return false;
    }
    // The return value says that a correction was needed, not that it is complete: on this path
    // the content is still outside until the spring arrives.
    if (!instant && dragEffect == DragEffect::MomentumAndSpring) {
        Transform* t = p->transform();
        Vector3 to = t->localPosition() + c;
        to.x = std::round(to.x);
        to.y = std::round(to.y);
        if (SpringPanel* sp = SpringPanel::Begin(p->sceneObject(), to, 8.0f)) {
            // The spring can outlast this view, so its callback holds a handle and checks it.
            Handle<UIScrollView> self(this);
            sp->onFinished = [self] {
                if (UIScrollView* sv = self.Get(); sv && sv->onStoppedMoving) {
                    // Calling a copy keeps the function alive even if the callback replaces
                    // onStoppedMoving or destroys the view. The other callbacks here are called
                    // the same way.
                    std::function<void()> fn = sv->onStoppedMoving;
                    fn();
                }
            };
        }
    } else {
        MoveRelative(c);
        // Only the corrected axis loses its momentum, so a glide along the other one goes on.
        if (std::fabs(c.x) > 0.01f) {
            momentum_.x = 0.0f;
        }
        if (std::fabs(c.y) > 0.01f) {
            momentum_.y = 0.0f;
        }
        DisableSpring();
    }
    return true;
}

void UIScrollView::DisableSpring() {
    if (const UIPanel* p = panel()) {
        SpringPanel::Stop(p->sceneObject());
    }
}

void UIScrollView::UpdateScrollbars(bool recalculateBounds) {
    if (recalculateBounds) {
        InvalidateBounds();
    }
    UIProgressBar* hb = horizontalScrollBar.Get();
    UIProgressBar* vb = verticalScrollBar.Get();
    const UIPanel* p = panel();
    if ((!hb && !vb) || !p) {
        return;
    }
    const UIBounds& b = bounds();
    if (b.empty) {
        return;
    }
    const Vector4 clip = p->finalClipRegion();
    // Where the view stands within the range the content lets it travel.
    auto amount = [](float contentMin, float contentMax, float viewMin, float viewMax) {
        // Content from 0 to 1000 and a view from 200 to 600 leave a range of 600, so the amount is
        // 200 / 600 = 0.33. A range of zero or less gives 0 and avoids the division.
        const float range = (contentMax - contentMin) - (viewMax - viewMin);
        return range > 0.0f ? std::clamp((viewMin - contentMin) / range, 0.0f, 1.0f) : 0.0f;
    };
    // The bars are set without notifying, so their onChange does not run when the view repositions
    // them.
    if (hb) {
        hb->Set(amount(b.min.x, b.max.x, clip.x - 0.5f * clip.z, clip.x + 0.5f * clip.z), false);
    }
    if (vb) {
        // 0 at the top.
        vb->Set(1.0f - amount(b.min.y, b.max.y, clip.y - 0.5f * clip.w, clip.y + 0.5f * clip.w),
                false);
    }
}

void UIScrollView::SetDragAmount(float x, float y, bool updateScrollbars) {
    UIPanel* p = panel();
    if (!p) {
        return;
    }
    DisableSpring();
    const UIBounds& b = bounds();
    if (b.empty || b.min.x == b.max.x || b.min.y == b.max.y) {
        return;
    }
    const Vector4 clip = p->finalClipRegion();
    // The four values below limit where the view's centre may stand. Content from 0 to 1000 with a
    // view 400 wide gives 200 to 800, so x = 0.5 asks for 500; from a centre of 300 the content
    // moves by 300 - 500 = -200.
    const float hx = 0.5f * clip.z;
    const float hy = 0.5f * clip.w;
    float left = b.min.x + hx;
    float right = b.max.x - hx;
    float bottom = b.min.y + hy;
    float top = b.max.y - hy;
    if (p->clipping() == UIClipping::SoftClip) {
        left -= p->clipSoftness().x;
        right += p->clipSoftness().x;
        bottom -= p->clipSoftness().y;
        top += p->clipSoftness().y;
    }
    // Content narrower than the view: its near edge shows.
    const float ox = right < left ? left : Lerp(left, right, std::clamp(x, 0.0f, 1.0f));
    const float oy = top < bottom ? top : Lerp(top, bottom, std::clamp(y, 0.0f, 1.0f));
    Vector3 move;
    if (canMoveHorizontally()) {
        move.x = clip.x - ox;
    }
    if (canMoveVertically()) {
        move.y = clip.y - oy;
    }
    MoveRelative(move);
    // MoveRelative skips the bars when the move is zero, so they are brought in line here.
    if (updateScrollbars) {
        UpdateScrollbars(false);
    }
}

void UIScrollView::ResetPosition() {
    InvalidateBounds();
    momentum_ = Vector3();
    const Vector2 pv = UIWidget::PivotOffset(contentPivot);
    // The drag amount counts y from the top, so the pivot's y is flipped: 1 becomes 0, the top.
    SetDragAmount(pv.x, 1.0f - pv.y, true);
}

void UIScrollView::UpdatePosition() {
    const UIProgressBar* hb = horizontalScrollBar.Get();
    const UIProgressBar* vb = verticalScrollBar.Get();
    if (!hb && !vb) {
        return;
    }
    const Vector2 pv = UIWidget::PivotOffset(contentPivot);
    SetDragAmount(hb ? hb->value() : pv.x, vb ? vb->value() : 1.0f - pv.y, false);
}

void UIScrollView::MoveRelative(const Vector3& relative) {
    UIPanel* p = panel();
    if (!p || (relative.x == 0.0f && relative.y == 0.0f && relative.z == 0.0f)) {
        return;
    }
    Transform* t = p->transform();
    t->SetLocalPosition(t->localPosition() + relative);
    const Vector2 co = p->clipOffset();
    // The clip offset is in the panel's space, which has just moved, so it takes the opposite
    // shift. Moving 200 to the left raises the offset by 200; without this the window would travel
    // with the content.
    p->SetClipOffset({co.x - relative.x, co.y - relative.y});
    UpdateScrollbars(false);
}

void UIScrollView::MoveAbsolute(const Vector3& absolute) {
    const UIPanel* p = panel();
    if (!p) {
        return;
    }
    const Transform* t = p->transform();
    // Subtracting the converted origin cancels the panel's position and leaves only the offset, in
    // panel units. For an unrotated panel at a scale of 1/360, a world offset of 0.1 becomes 36.
    const Vector3 a = t->InverseTransformPoint(absolute);
    const Vector3 b = t->InverseTransformPoint(Vector3());
    MoveRelative(a - b);
}

Vector3 UIScrollView::FilterAxes(const Vector3& worldOffset) const {
    const UIPanel* p = panel();
    if (!p) {
        return {};
    }
    const Transform* t = p->transform();
    Vector3 local = t->InverseTransformDirection(worldOffset);
    switch (movement) {
        case Movement::Horizontal:
            local = {local.x, 0.0f, 0.0f};
            break;
        case Movement::Vertical:
            local = {0.0f, local.y, 0.0f};
            break;
        case Movement::Unrestricted:
            local.z = 0.0f;
            break;
        case Movement::Custom:
            local = {local.x * customMovement.x, local.y * customMovement.y, 0.0f};
            break;
    }
    return t->TransformDirection(local);
}

bool UIScrollView::PointerWorld(const Vector2& screen, Vector3& world) const {
    const Camera* cam = UICamera::currentCamera();
    if (!cam) {
        return false;
    }
    world = cam->ScreenToWorldPoint(Vector3(screen.x, screen.y, 0.0f));
    return true;
}

void UIScrollView::Press(bool pressed) {
    UIPanel* p = panel();
    const UICamera::MouseOrTouch* touch = UICamera::currentTouch();
    if (!p) {
        return;
    }
    if (pressed) {
        // One pointer owns the drag until it lets go: a second press is refused while pressed_ is
        // set, and dragId_ filters out its release.
        if (!touch || !isActiveAndEnabled() || pressed_ || (disableDragIfFits && !shouldMove())) {
            return;
        }
        pressed_ = true;
        dragStarted_ = false;
        dragId_ = touch->id;
        dragStartOffset_ = Vector2();
        momentum_ = Vector3();
        dragVelocity_ = Vector3();
        moving_ = false;
        InvalidateBounds();
        DisableSpring();
        PointerWorld(touch->pos, lastPos_);
        return;
    }
    // Without a pointer (its handler went away) the release is taken as it comes.
    if (!pressed_ || (touch && touch->id != dragId_)) {
        return;
    }
    pressed_ = false;
    dragId_ = -100;
    // The speed at release carries on.
    momentum_ = dragVelocity_ * (std::max(0.0f, momentumAmount) * 0.01f);
    if (dragEffect == DragEffect::None) {
        momentum_ = Vector3();
    }
    // Only momentum above zero hands over to OnFrame. A momentumAmount of 35 keeps 35 * 0.01 =
    // 0.35 of the averaged drag speed, and a negative one keeps none.
    moving_ = SqrLength(momentum_) > 0.0f;
    if (restrictWithinPanel && p->clipping() != UIClipping::None) {
        RestrictWithinBounds(dragEffect == DragEffect::None, canMoveHorizontally(),
                             canMoveVertically());
    }
    // A press that never led to a drag ends without onDragFinished.
    if (dragStarted_) {
        dragStarted_ = false;
        if (onDragFinished) {
            std::function<void()> fn = onDragFinished;
            fn();
        }
    }
}

void UIScrollView::Drag() {
    UIPanel* p = panel();
    const UICamera::MouseOrTouch* touch = UICamera::currentTouch();
    if (!pressed_ || !p || !touch || touch->id != dragId_ || !isActiveAndEnabled()) {
        return;
    }
    if (!dragStarted_) {
        dragStarted_ = true;
        // From where the pointer passed the threshold, so the content does not jump.
        dragStartOffset_ = smoothDragStart ? touch->totalDelta : Vector2();
        if (onDragStarted) {
            std::function<void()> fn = onDragStarted;
            fn();
        }
        // Shifting lastPos_ by the same amount makes the first offset zero. A press at 100 with
        // the pointer now at 112 reads as 100, and the next step to 115 reads as 103, a move of 3.
        if (smoothDragStart) {
            PointerWorld(touch->pos - dragStartOffset_, lastPos_);
        }
    }
    Vector3 pos;
    if (!PointerWorld(touch->pos - dragStartOffset_, pos)) {
        return;
    }
    Vector3 offset = FilterAxes(pos - lastPos_);
    lastPos_ = pos;
    if (SqrLength(offset) == 0.0f) {
        return;
    }
    const float dt = Time::unscaledDeltaTime();
    // An offset of 0.02 over 0.02 seconds is a speed of 1: from rest the average becomes 0.5, then
    // 0.75 after a second such step. A zero time step is skipped to avoid dividing by it.
    if (dt > 0.0f) {
        // A running average of the drag speed.
        dragVelocity_ = dragVelocity_ * 0.5f + offset * (0.5f / dt);
    }
    if (restrictWithinPanel && iOSDragEmulation && dragEffect == DragEffect::MomentumAndSpring) {
        const UIBounds& b = bounds();
        const Vector3 c = b.empty
                              ? Vector3()
                              : p->CalculateConstrainOffset({b.min.x, b.min.y}, {b.max.x, b.max.y});
        if (SqrLength(c) > 1.0f) {
            // Past the edge: the content follows at half speed.
            offset = offset * 0.5f;
            dragVelocity_ = dragVelocity_ * 0.5f;
        }
    }
    MoveAbsolute(offset);
    // With MomentumAndSpring and constrainOnDrag off, the content may be pulled past its edge
    // until release; otherwise each step is corrected at once.
    if (restrictWithinPanel && p->clipping() != UIClipping::None &&
        (constrainOnDrag || dragEffect != DragEffect::MomentumAndSpring)) {
        RestrictWithinBounds(true, canMoveHorizontally(), canMoveVertically());
    }
}

void UIScrollView::Scroll(float delta) {
    // A NaN or infinite delta would stay in momentum_ and spoil the panel's position.
    if (!isActiveAndEnabled() || scrollWheelFactor == 0.0f || !std::isfinite(delta)) {
        return;
    }
    UIPanel* p = panel();
    if (!p || (disableDragIfFits && !shouldMove())) {
        return;
    }
    DisableSpring();
    // A wheel step pushes the content like a short drag: up scrolls towards the top.
    const float units = delta * scrollWheelFactor * 1000.0f;
    Vector3 local;
    // The wheel drives a single axis, and vertical wins when both can move. A delta of 0.1 with a
    // factor of 0.25 gives 0.1 * 0.25 * 1000 = 25 units.
    if (canMoveVertically()) {
        local.y = -units;
    } else if (canMoveHorizontally()) {
        local.x = units;
    }
    momentum_ = momentum_ + p->transform()->TransformDirection(local);
    moving_ = true;
}

void UIScrollView::OnDisable() {
    // Without this reset, a view enabled again would resume its old glide, or refuse new presses
    // because pressed_ was still set.
    pressed_ = false;
    dragStarted_ = false;
    momentum_ = Vector3();
    moving_ = false;
}

void UIScrollView::OnFrame() {
    if (pressed_ || !moving_) {
        return;
    }
    UIPanel* p = panel();
    if (!p) {
        return;
    }
    const float dt = Time::unscaledDeltaTime();
    const Vector3 offset = UIMath::SpringDampen(momentum_, dampenStrength, dt);
    MoveAbsolute(FilterAxes(offset));
    if (onMomentumMove) {
        std::function<void()> fn = onMomentumMove;
        fn();
    }
    if (restrictWithinPanel && p->clipping() != UIClipping::None) {
        if (dragEffect == DragEffect::MomentumAndSpring) {
            // Past an edge the momentum stops and the spring brings it back.
            if (RestrictWithinBounds(false, canMoveHorizontally(), canMoveVertically())) {
                // Returning here leaves onStoppedMoving to the spring's own callback, so it does
                // not run before the content has settled.
                momentum_ = Vector3();
                moving_ = false;
                return;
            }
        } else {
            RestrictWithinBounds(true, canMoveHorizontally(), canMoveVertically());
        }
    }
    // Slower than a pixel a second (in the panel's units) counts as stopped.
    const Vector3 local = p->transform()->InverseTransformDirection(momentum_);
    // Dividing by the scale turns world speed into panel units: 0.0025 along x at a scale of 1/360
    // is 0.9 a second, and its square, 0.81, is below 1, so the glide ends. An axis with zero
    // scale counts as still.
    const Vector3 scale = p->transform()->lossyScale();
    const float sx = scale.x != 0.0f ? local.x / scale.x : 0.0f;
    const float sy = scale.y != 0.0f ? local.y / scale.y : 0.0f;
    if (sx * sx + sy * sy < 1.0f) {
        momentum_ = Vector3();
        moving_ = false;
        if (onStoppedMoving) {
            std::function<void()> fn = onStoppedMoving;
            fn();
        }
    }
}

}  // namespace engine
