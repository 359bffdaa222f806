#pragma once

#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Vector3.h"
#include "engine/object/Vector4.h"

namespace engine {

// The box a UI camera hit-tests: what makes a scene object receive touches and clicks.
// With `fitWidget` it covers the rectangle of the widget on the same object (following its
// size as it changes); otherwise `center` and `size` in the object's local space. Only the
// x and y extents count: a UI hit lies on the object's plane.
class UICollider : public Behaviour {
    ENGINE_CREATABLE_TYPE(UICollider, Behaviour, "Engine.UICollider")

public:
    Vector3 center;
    Vector3 size{100, 100, 0};
    bool fitWidget = true;

    // (x0, y0, x1, y1) in local space.
    Vector4 localRect() const;
    // Where the view ray through `worldPoint` along `worldDirection` meets the object's
    // plane, in local space; false when the ray runs parallel to it.
    bool LocalHit(const Vector3& worldPoint, const Vector3& worldDirection, Vector3& local) const;
    bool Contains(const Vector3& local) const;

    // Enabled colliders on active objects, in order of enabling.
    static const std::vector<UICollider*>& list();

    static void DeclareFields(Fields<UICollider>& f) {
        f.Field("center", &UICollider::center);
        f.Field("size", &UICollider::size);
        f.Field("fitWidget", &UICollider::fitWidget);
    }

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine
