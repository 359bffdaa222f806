#pragma once

#include <functional>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"
#include "engine/ui/UIEventHandler.h"
#include "engine/ui/UIMath.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIProgressBar.h"
#include "engine/ui/UIWidget.h"

namespace engine {

enum class UIScrollMovement { Horizontal = 0, Vertical = 1, Unrestricted = 2, Custom = 3 };
inline auto EnumNames(UIScrollMovement) {
    return EnumList<UIScrollMovement>{{"Horizontal", UIScrollMovement::Horizontal},
                                      {"Vertical", UIScrollMovement::Vertical},
                                      {"Unrestricted", UIScrollMovement::Unrestricted},
                                      {"Custom", UIScrollMovement::Custom}};
}

enum class UIScrollDragEffect { None = 0, Momentum = 1, MomentumAndSpring = 2 };
inline auto EnumNames(UIScrollDragEffect) {
    return EnumList<UIScrollDragEffect>{
        {"None", UIScrollDragEffect::None},
        {"Momentum", UIScrollDragEffect::Momentum},
        {"MomentumAndSpring", UIScrollDragEffect::MomentumAndSpring}};
}

// Scrolls the content of a clipping panel: dragging (through the scroll view's own collider
// or a UIDragScrollView below it) moves the panel's object and its clip offset the other
// way, so the content slides under a clip region that stays put. The content's bounds are
// the widgets below the panel, in the panel's space (cached until InvalidateBounds). With
// `restrictWithinPanel` the content is kept covering the view: at the end of a drag (and
// while momentum carries it) it springs back (MomentumAndSpring) or is clamped.
class UIScrollView : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIScrollView, Behaviour, "Engine.UIScrollView")

public:
    using Movement = UIScrollMovement;
    using DragEffect = UIScrollDragEffect;

    // The panel it scrolls; the one on its own object when not set.
    Handle<UIPanel> panelRef;
    Movement movement = Movement::Horizontal;
    DragEffect dragEffect = DragEffect::MomentumAndSpring;
    bool restrictWithinPanel = true;
    // Clamp while dragging, not only when released.
    bool constrainOnDrag = false;
    bool disableDragIfFits = false;
    // The drag starts moving the content only from where it passed the drag threshold.
    bool smoothDragStart = true;
    // Past the edges the content follows the pointer at half speed.
    bool iOSDragEmulation = true;
    float scrollWheelFactor = 0.25f;
    // Percent of the release speed that carries on.
    float momentumAmount = 35.0f;
    // How fast the carried speed fades (per second).
    float dampenStrength = 9.0f;
    Handle<UIProgressBar> horizontalScrollBar;
    Handle<UIProgressBar> verticalScrollBar;
    Vector2 customMovement{1.0f, 0.0f};
    // Which corner of the content ResetPosition shows.
    UIPivot contentPivot = UIPivot::TopLeft;

    std::function<void()> onDragStarted;
    std::function<void()> onDragFinished;
    std::function<void()> onMomentumMove;
    std::function<void()> onStoppedMoving;

    UIPanel* panel() const;
    const UIBounds& bounds();
    void InvalidateBounds() { boundsValid_ = false; }
    bool canMoveHorizontally() const;
    bool canMoveVertically() const;
    // The content is larger than the view on the axis.
    bool shouldMoveHorizontally();
    bool shouldMoveVertically();
    bool shouldMove();
    bool isDragging() const { return pressed_ && dragStarted_; }
    // World units per second that carry the content on after a release.
    const Vector3& currentMomentum() const { return momentum_; }
    void SetCurrentMomentum(const Vector3& m) { momentum_ = m; }

    // Moves the content back inside the view (only the given axes); true when it had to.
    // Springs unless `instant` or the drag effect has no spring.
    bool RestrictWithinBounds(bool instant);
    bool RestrictWithinBounds(bool instant, bool horizontal, bool vertical);
    void DisableSpring();
    // Shows the content's position on the scroll bars.
    void UpdateScrollbars(bool recalculateBounds = true);
    // Shows the point (x, y) of the content's scroll range (0..1 each, 0 = left and top).
    void SetDragAmount(float x, float y, bool updateScrollbars);
    // Back to the corner `contentPivot` names, with fresh bounds.
    void ResetPosition();
    // Follows the scroll bars' values.
    void UpdatePosition();
    // Moves the content by `relative` in the panel's space.
    void MoveRelative(const Vector3& relative);
    // Moves the content by a world-space offset.
    void MoveAbsolute(const Vector3& absolute);

    // Pointer input, from the scroll view's own collider or a UIDragScrollView.
    void Press(bool pressed);
    void Drag();
    void Scroll(float delta);

    void OnPress(bool isPressed) override { Press(isPressed); }
    void OnDrag(const Vector2& delta) override {
        (void)delta;
        Drag();
    }
    void OnScroll(float delta) override { Scroll(delta); }

    static void DeclareFields(Fields<UIScrollView>& f) {
        f.Field("panel", &UIScrollView::panelRef);
        f.Field("movement", &UIScrollView::movement);
        f.Field("dragEffect", &UIScrollView::dragEffect);
        f.Field("restrictWithinPanel", &UIScrollView::restrictWithinPanel);
        f.Field("constrainOnDrag", &UIScrollView::constrainOnDrag);
        f.Field("disableDragIfFits", &UIScrollView::disableDragIfFits);
        f.Field("smoothDragStart", &UIScrollView::smoothDragStart);
        f.Field("iOSDragEmulation", &UIScrollView::iOSDragEmulation);
        f.Field("scrollWheelFactor", &UIScrollView::scrollWheelFactor);
        f.Field("momentumAmount", &UIScrollView::momentumAmount);
        f.Field("dampenStrength", &UIScrollView::dampenStrength);
        f.Field("horizontalScrollBar", &UIScrollView::horizontalScrollBar);
        f.Field("verticalScrollBar", &UIScrollView::verticalScrollBar);
        f.Field("customMovement", &UIScrollView::customMovement);
        f.Field("contentPivot", &UIScrollView::contentPivot);
        f.Method("ResetPosition", &UIScrollView::ResetPosition);
        f.Method("InvalidateBounds", &UIScrollView::InvalidateBounds);
    }

protected:
    void OnDisable() override;
    void OnFrame() override;

private:
    Vector3 FilterAxes(const Vector3& worldOffset) const;
    bool PointerWorld(const Vector2& screen, Vector3& world) const;

    UIBounds bounds_;
    bool boundsValid_ = false;
    bool pressed_ = false;
    bool dragStarted_ = false;
    int dragId_ = -100;
    Vector2 dragStartOffset_;
    Vector3 lastPos_;
    Vector3 momentum_;
    Vector3 dragVelocity_;
    bool moving_ = false;  // carried by momentum since the release
};

}  // namespace engine
