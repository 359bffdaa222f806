#pragma once

#include "engine/object/Quaternion.h"
#include "engine/object/Vector3.h"

namespace engine {

// An affine transform as a 4x4 matrix, row-major: m[row][column], points are columns.
struct Matrix4x4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix4x4 identity() { return {}; }
    // Translation, then rotation, then scale applied to a point (as Transform composes).
    static Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);

    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector3 MultiplyPoint(const Vector3& p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    }
    Vector3 MultiplyVector(const Vector3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Inverse of the affine part; a singular matrix gives the identity.
    Matrix4x4 InverseAffine() const;
    bool operator==(const Matrix4x4& o) const;
};

}  // namespace engine
