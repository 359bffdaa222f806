#pragma once

#include <cstdint>
#include "engine/object/Component.h"

#include "engine/object/Fields.h"
#include "engine/object/Matrix4x4.h"
#include "engine/object/Quaternion.h"
#include "engine/object/Vector3.h"

namespace engine {

// Position, rotation and scale of a scene object, local to its parent. World values compose
// the parents' (scale is treated per axis, without shear).
class Transform : public Component {
    ENGINE_TYPE(Transform, Component, "Engine.Transform")

public:
    const Vector3& localPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& v) {
        localPosition_ = v;
        Touch();
    }
    const Quaternion& localRotation() const { return localRotation_; }
    void SetLocalRotation(const Quaternion& q) {
        localRotation_ = q;
        Touch();
    }
    const Vector3& localScale() const { return localScale_; }
    void SetLocalScale(const Vector3& v) {
        localScale_ = v;
        Touch();
    }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalEulerAngles(const Vector3& e) {
        localRotation_ = Quaternion::Euler(e.x, e.y, e.z);
        Touch();
    }

    // Change stamps, so retained systems (the UI) can tell cheaply that nothing moved: every
    // change of a local value or of the parent takes the next value of one process-wide
    // counter. A transform's world placement is unchanged while no stamp on its parent chain
    // passed the value it was last seen at.
    uint64_t changeStamp() const { return changeStamp_; }
    static uint64_t lastChangeStamp() { return lastStamp_; }
    // The newest stamp on the chain from this transform up to, not including, `above`.
    uint64_t ChainStamp(const Transform* above = nullptr) const;
    void Touch() { changeStamp_ = ++lastStamp_; }

    Matrix4x4 localToWorldMatrix() const;
    // This transform's space to `ancestor`'s: the local matrices up to it (through the world
    // when it is not an ancestor; null is the world).
    Matrix4x4 MatrixRelativeTo(const Transform* ancestor) const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().InverseAffine(); }

    Vector3 position() const;
    void SetPosition(const Vector3& world);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& world);
    Vector3 lossyScale() const;

    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;
    Vector3 TransformDirection(const Vector3& local) const;
    Vector3 InverseTransformDirection(const Vector3& world) const;

    Transform* parent() const;
    Vector3 forward() const { return rotation() * Vector3(0, 0, 1); }
    Vector3 up() const { return rotation() * Vector3(0, 1, 0); }
    Vector3 right() const { return rotation() * Vector3(1, 0, 0); }

    static void DeclareFields(Fields<Transform>& f) {
        f.Field("localPosition", &Transform::localPosition_);
        f.Field("localRotation", &Transform::localRotation_);
        f.Field("localScale", &Transform::localScale_);
    }

private:
    static inline uint64_t lastStamp_ = 0;
    uint64_t changeStamp_ = 0;
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
};

}  // namespace engine
