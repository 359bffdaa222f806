/*
 * Computes world values by walking up the parents, which are found through the scene objects.
 * Nothing is cached, so each query costs the depth of the chain and sees the latest local values.
 * The setters turn a world value into a local one and call Touch, which lets ChainStamp reveal the
 * change.
 */
#include "engine/object/Transform.h"

#include "engine/object/SceneObject.h"

namespace engine {

namespace {
// A zero scale flattens its axis and the original coordinate is lost; 0 stands in for it instead
// of infinity or NaN.
float SafeDiv(float a, float b) {
    return b == 0.0f ? 0.0f : a / b;
}
}  // namespace

Transform* Transform::parent() const {
    SceneObject* so = sceneObject();
    return so && so->parent() ? so->parent()->transform() : nullptr;
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
    // Scale, then rotate, then move: with scale 2, no rotation and position (10, 0, 0), the point
    // (1, 0, 0) becomes (12, 0, 0).
    const Vector3 inParent = localPosition_ + localRotation_ * localScale_.Scaled(local);
    const Transform* p = parent();
    return p ? p->TransformPoint(inParent) : inParent;
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    const Transform* p = parent();
    const Vector3 inParent = p ? p->InverseTransformPoint(world) : world;
    // Undoes the steps of TransformPoint in reverse order, after the parents have undone theirs.
    const Vector3 r = localRotation_.Inverse() * (inParent - localPosition_);
    return {SafeDiv(r.x, localScale_.x), SafeDiv(r.y, localScale_.y), SafeDiv(r.z, localScale_.z)};
}

// Uses rotation alone, so scale and position have no effect and the length is kept.
Vector3 Transform::TransformDirection(const Vector3& local) const {
    return rotation() * local;
}

Vector3 Transform::InverseTransformDirection(const Vector3& world) const {
    return rotation().Inverse() * world;
}

Vector3 Transform::position() const {
    const Transform* p = parent();
    return p ? p->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(const Vector3& world) {
    const Transform* p = parent();
    localPosition_ = p ? p->InverseTransformPoint(world) : world;
    Touch();
}

Quaternion Transform::rotation() const {
    const Transform* p = parent();
    return p ? p->rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(const Quaternion& world) {
    const Transform* p = parent();
    // World is parent * local, so the parent's inverse must stand on the left.
    localRotation_ = p ? p->rotation().Inverse() * world : world;
    Touch();
}

uint64_t Transform::ChainStamp(const Transform* above) const {
    uint64_t newest = 0;
    for (const Transform* t = this; t && t != above; t = t->parent()) {
        // Stamps 5, 9 and 3 along the chain give 9.
        newest = t->changeStamp_ > newest ? t->changeStamp_ : newest;
    }
    return newest;
}

Matrix4x4 Transform::MatrixRelativeTo(const Transform* ancestor) const {
    if (ancestor == this) {
        return {};
    }
    Matrix4x4 m = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    for (const Transform* t = parent(); t; t = t->parent()) {
        if (t == ancestor) {
            return m;
        }
        m = Matrix4x4::TRS(t->localPosition_, t->localRotation_, t->localScale_) * m;
    }
    // The walk reached the root, so m now leads to the world; an ancestor outside the chain needs
    // the step from there into its space.
    return ancestor ? ancestor->worldToLocalMatrix() * m : m;
}

Matrix4x4 Transform::localToWorldMatrix() const {
    const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    const Transform* p = parent();
    return p ? p->localToWorldMatrix() * local : local;
}

Vector3 Transform::lossyScale() const {
    const Transform* p = parent();
    // Multiplies axis by axis, ignoring rotations between the levels: 2 under 3 gives 6.
    return p ? p->lossyScale().Scaled(localScale_) : localScale_;
}

}  // namespace engine
