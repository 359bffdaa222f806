/*
 * A plain value type for rotations, whose default is no rotation; angles go in and come out in
 * degrees, and the two products compose rotations or turn a vector.
 */
#pragma once

#include "engine/object/Vector3.h"

namespace engine {

// Unit rotation (x, y, z, w).
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    // Degrees, applied z, then x, then y.
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion AngleAxis(float deg, const Vector3& axis);
    Vector3 eulerAngles() const;
    // The conjugate, which is the inverse only at unit length.
    Quaternion Inverse() const { return {-x, -y, -z, w}; }
    Quaternion operator*(const Quaternion& o) const;
    Vector3 operator*(const Vector3& v) const;
    // Exact comparison per component: q and -q are the same rotation but compare unequal.
    constexpr bool operator==(const Quaternion& o) const = default;
};

}  // namespace engine
