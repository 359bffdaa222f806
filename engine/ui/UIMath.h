#pragma once

#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"

namespace engine {

class Transform;

// An axis-aligned box; empty until something is added.
struct UIBounds {
    Vector3 min;
    Vector3 max;
    bool empty = true;

    void Encapsulate(const Vector3& p);
    Vector3 center() const { return (min + max) * 0.5f; }
    Vector3 size() const { return max - min; }
};

// Layout and motion helpers of the toolkit.
class UIMath {
public:
    // The box around the rectangles of the active widgets at and below `content`, in
    // `relativeTo`'s space; empty when there are none.
    static UIBounds CalculateRelativeWidgetBounds(const Transform* relativeTo,
                                                  const Transform* content,
                                                  bool considerInactive = false);
    // The part of the way from a value to its target that a spring of `strength` covers in
    // `deltaTime` seconds: 1 - e^(-strength * dt) (dt capped at 1 s).
    static float SpringFraction(float strength, float deltaTime);
    static Vector3 SpringLerp(const Vector3& from, const Vector3& to, float strength,
                              float deltaTime);
    // Momentum that fades with `dampen` per second: returns the distance it carries over
    // `deltaTime` and leaves the faded momentum in `velocity`.
    static Vector3 SpringDampen(Vector3& velocity, float dampen, float deltaTime);
    static float Length(const Vector2& v);
    static float Length(const Vector3& v);
};

}  // namespace engine
