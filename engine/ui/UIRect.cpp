/*
 * Applies a rect's four side anchors, finds the rect or root above it, and measures the side
 * midpoints of whatever an anchor points at. OnFrame resolves pending anchors before the
 * subclass's OnUpdate, and UpdateAnchorsInternal brings target rects up to date before it calls
 * OnAnchor. anchorsPending_ asks for a pass, updateFrame_ stops a second pass in the same frame,
 * and anchoring_ breaks cycles.
 */
#include "engine/ui/UIRect.h"

#include "engine/object/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Time.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIRoot.h"

namespace engine {

namespace {

std::array<Vector3, 4> SidesFromCorners(const std::array<Vector3, 4>& w,
                                        const Transform* relativeTo) {
    // Corners arrive bottom-left, top-left, top-right, bottom-right, so (0,0), (0,10), (20,10),
    // (20,0) give left (0,5), top (10,10), right (20,5) and bottom (10,0).
    std::array<Vector3, 4> s = {(w[0] + w[1]) * 0.5f, (w[1] + w[2]) * 0.5f, (w[2] + w[3]) * 0.5f,
                                (w[3] + w[0]) * 0.5f};
    if (relativeTo) {
        const Matrix4x4 toLocal = relativeTo->worldToLocalMatrix();
        for (Vector3& v : s) {
            v = toLocal.MultiplyPoint(v);
        }
    }
    return s;
}

void InvalidateChildren(SceneObject* so) {
    for (SceneObject* child : so->children()) {
        bool found = false;
        for (Component* c : child->components()) {
            if (auto* r = dynamic_cast<UIRect*>(c); r && !r->IsDestroyed()) {
                r->Invalidate(true);
                found = true;
            }
        }
        // A child with a live rect is left to pass the call on through its own Invalidate(true),
        // so this walk descends only through objects without one.
        if (!found) {
            InvalidateChildren(child);
        }
    }
}

}  // namespace

void UIRect::SetAnchor(Transform* target, int left, int bottom, int right, int top) {
    SetAnchor(target, 0.0f, left, 0.0f, bottom, 1.0f, right, 1.0f, top);
}

void UIRect::SetAnchor(Transform* target, float leftRel, int left, float bottomRel, int bottom,
                       float rightRel, int right, float topRel, int top) {
    leftAnchor.Set(target, leftRel, left);
    bottomAnchor.Set(target, bottomRel, bottom);
    rightAnchor.Set(target, rightRel, right);
    topAnchor.Set(target, topRel, top);
    UpdateAnchors();
}

void UIRect::ClearAnchors() {
    leftAnchor.target.Reset();
    rightAnchor.target.Reset();
    bottomAnchor.target.Reset();
    topAnchor.target.Reset();
}

void UIRect::UpdateAnchors() {
    // Either of these two lines defeats the once-per-frame check. If the rect is in the middle of
    // anchoring, the call below returns at once and the pending flag stays set for the next
    // OnFrame.
    anchorsPending_ = true;
    updateFrame_ = -1;
    UpdateAnchorsInternal(Time::frameCount());
}

void UIRect::UpdateAnchorsInternal(int frame) {
    if (anchoring_ || (updateFrame_ == frame && !anchorsPending_)) {
        return;
    }
    updateFrame_ = frame;
    anchorsPending_ = false;
    if (!isAnchored() || !canBeAnchored()) {
        return;
    }
    anchoring_ = true;
    // With A anchored to B and B to A, A's pass updates B, B's call back into A returns because
    // anchoring_ is set, and B settles on A's old sides before A moves.
    for (const UIAnchorPoint* a : {&leftAnchor, &rightAnchor, &bottomAnchor, &topAnchor}) {
        Transform* t = a->target.Get();
        if (!t || !t->sceneObject()) {
            continue;
        }
        if (UIRect* r = t->sceneObject()->GetComponent<UIRect>(); r && r != this) {
            r->UpdateAnchorsInternal(frame);
        }
    }
    OnAnchor();
    anchoring_ = false;
}

UIRect* UIRect::parentRect() const {
    // By the type registry rather than dynamic_cast: alpha asks this for every widget.
    const TypeInfo& rect = UIRect::StaticType();
    SceneObject* so = sceneObject();
    // The search starts at the parent, so another rect on the same object is not counted.
    for (SceneObject* p = so ? so->parent() : nullptr; p; p = p->parent()) {
        for (Component* c : p->components()) {
            if (!c->IsDestroyed() && c->GetType().IsAssignableTo(rect)) {
                return static_cast<UIRect*>(c);
            }
        }
    }
    return nullptr;
}

UIRoot* UIRect::root() const {
    SceneObject* so = sceneObject();
    return so ? so->GetComponentInParent<UIRoot>() : nullptr;
}

std::array<Vector3, 4> UIRect::worldCorners() const {
    std::array<Vector3, 4> c = localCorners();
    const Matrix4x4 m = transform()->localToWorldMatrix();
    for (Vector3& v : c) {
        v = m.MultiplyPoint(v);
    }
    return c;
}

std::array<Vector3, 4> UIRect::GetSides(const Transform* relativeTo) const {
    return SidesFromCorners(worldCorners(), relativeTo);
}

std::array<Vector3, 4> UIRect::SidesOf(const Transform* target, const Transform* relativeTo) {
    SceneObject* so = target ? target->sceneObject() : nullptr;
    if (!so) {
        return {};
    }
    // The order decides when an object has several of these: its rect wins over a root, and a root
    // over a camera.
    if (UIRect* r = so->GetComponent<UIRect>()) {
        return r->GetSides(relativeTo);
    }
    if (UIRoot* root = so->GetComponent<UIRoot>()) {
        return SidesFromCorners(root->worldCorners(), relativeTo);
    }
    if (Camera* cam = so->GetComponent<Camera>()) {
        return SidesFromCorners(cam->worldCorners(), relativeTo);
    }
    Vector3 p = target->position();
    if (relativeTo) {
        p = relativeTo->InverseTransformPoint(p);
    }
    // All four sides coincide, so an anchor's relative part has no effect here.
    return {p, p, p, p};
}

void UIRect::Invalidate(bool includeChildren) {
    if (includeChildren && sceneObject()) {
        InvalidateChildren(sceneObject());
    }
}

void UIRect::StartArabicInit() {
    if (arabicInitDone_) {
        return;
    }
    // Set before the test, so the first call settles the matter; a second negation would undo the
    // mirroring.
    arabicInitDone_ = true;
    if (isArabicFlip && UIHooks::IsRightToLeft()) {
        Vector3 s = transform()->localScale();
        s.x = -s.x;
        transform()->SetLocalScale(s);
    }
}

void UIRect::OnEnable() {
    if (updateAnchors != UIAnchorUpdate::OnStart) {
        anchorsPending_ = true;
    }
}

void UIRect::OnStart() {
    StartArabicInit();
    anchorsPending_ = true;
    OnStartRect();
}

void UIRect::OnFrame() {
    if (anchorsPending_ || (updateAnchors == UIAnchorUpdate::OnUpdate && isAnchored())) {
        UpdateAnchorsInternal(Time::frameCount());
    }
    OnUpdate();
}

}  // namespace engine
