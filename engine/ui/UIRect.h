#pragma once

#include <array>
#include <cstdint>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Transform.h"
#include "engine/object/Vector3.h"

namespace engine {

class UIRect;
class UIRoot;

// One side's anchor: a point between the target's two matching sides (`relative`, 0 at
// the left or bottom side, 1 at the right or top) plus `absolute` UI units. The target is
// any transform: a rect (its corners), a UI root or a camera (their view), or a plain
// object (its position).
struct UIAnchorPoint {
    Handle<Transform> target;
    float relative = 0.0f;
    int absolute = 0;

    void Set(float rel, int abs) {
        relative = rel;
        absolute = abs;
    }
    void Set(Transform* t, float rel, int abs) {
        target = Handle<Transform>(t);
        Set(rel, abs);
    }

    static void DeclareFields(Fields<UIAnchorPoint>& f) {
        f.Field("target", &UIAnchorPoint::target);
        f.Field("relative", &UIAnchorPoint::relative);
        f.Field("absolute", &UIAnchorPoint::absolute);
    }
};

enum class UIAnchorUpdate { OnEnable = 0, OnUpdate = 1, OnStart = 2 };
inline auto EnumNames(UIAnchorUpdate) {
    return EnumList<UIAnchorUpdate>{{"OnEnable", UIAnchorUpdate::OnEnable},
                                    {"OnUpdate", UIAnchorUpdate::OnUpdate},
                                    {"OnStart", UIAnchorUpdate::OnStart}};
}

// Base of widgets and panels: a rectangle that can be anchored on each side to another
// object, with an alpha that its children inherit.
//
// Anchors are applied before the rect's own frame work: every frame (OnUpdate), once when
// enabled (OnEnable) or once at start (OnStart), and again whenever the UI root rescales or
// UpdateAnchors() is called. Targets that are rects are brought up to date first, so a chain
// of anchors settles within one frame.
class UIRect : public Behaviour {
    ENGINE_TYPE(UIRect, Behaviour, "Engine.UIRect")

public:
    UIAnchorPoint leftAnchor;
    UIAnchorPoint rightAnchor;
    UIAnchorPoint bottomAnchor;
    UIAnchorPoint topAnchor;
    UIAnchorUpdate updateAnchors = UIAnchorUpdate::OnUpdate;
    // Mirror this rect (x scale negated, once) when the game reads right to left.
    bool isArabicFlip = false;

    bool isFullyAnchored() const {
        return leftAnchor.target && rightAnchor.target && topAnchor.target && bottomAnchor.target;
    }
    bool isAnchoredHorizontally() const { return leftAnchor.target || rightAnchor.target; }
    bool isAnchoredVertically() const { return bottomAnchor.target || topAnchor.target; }
    bool isAnchored() const { return isAnchoredHorizontally() || isAnchoredVertically(); }
    virtual bool canBeAnchored() const { return true; }

    // All four sides to `target`'s sides with these offsets (relative 0, 0, 1, 1).
    void SetAnchor(Transform* target, int left = 0, int bottom = 0, int right = 0, int top = 0);
    void SetAnchor(Transform* target, float leftRel, int left, float bottomRel, int bottom,
                   float rightRel, int right, float topRel, int top);
    void ClearAnchors();
    // Applies the anchors at once (and again on the rect's next frame).
    void UpdateAnchors();

    // The nearest rect above this one (its alpha is inherited); null at the top.
    UIRect* parentRect() const;
    // The UI root above; null when none.
    UIRoot* root() const;

    virtual float alpha() const = 0;
    virtual void SetAlpha(float value) = 0;
    // Own alpha times the parent rect's final alpha.
    virtual float CalculateFinalAlpha() const = 0;
    // Corners bottom-left, top-left, top-right, bottom-right.
    virtual std::array<Vector3, 4> localCorners() const = 0;
    std::array<Vector3, 4> worldCorners() const;
    // Side midpoints left, top, right, bottom, in `relativeTo`'s space (world when null).
    virtual std::array<Vector3, 4> GetSides(const Transform* relativeTo) const;
    // Marks this rect (and its child rects) for a fresh look at alpha and geometry.
    virtual void Invalidate(bool includeChildren);

    // Side midpoints of any anchor target, in `relativeTo`'s space.
    static std::array<Vector3, 4> SidesOf(const Transform* target, const Transform* relativeTo);

    // Mirrors the rect once when it is marked for it and the game reads right to left.
    virtual void StartArabicInit();

protected:
    void OnEnable() override;
    void OnStart() override;
    void OnFrame() override;

    // Positions and sizes the rect from its anchors.
    virtual void OnAnchor() = 0;
    // The rect's own per-frame work, after anchoring.
    virtual void OnUpdate() {}
    virtual void OnStartRect() {}

    // Applies the anchors once in frame `frame` (targets first).
    void UpdateAnchorsInternal(int frame);
    bool anchorsPending_ = true;

private:
    int updateFrame_ = -1;
    bool arabicInitDone_ = false;
    bool anchoring_ = false;

public:
    static void DeclareFields(Fields<UIRect>& f) {
        f.Field("leftAnchor", &UIRect::leftAnchor);
        f.Field("rightAnchor", &UIRect::rightAnchor);
        f.Field("bottomAnchor", &UIRect::bottomAnchor);
        f.Field("topAnchor", &UIRect::topAnchor);
        f.Field("updateAnchors", &UIRect::updateAnchors);
        f.Field("isArabicFlip", &UIRect::isArabicFlip);
    }
};

}  // namespace engine
