/*
 * Builds, multiplies, inverts and compares affine transforms. TRS and InverseAffine start from the
 * identity a default matrix holds and fill just the top three rows, so the bottom row stays 0 0 0
 * 1.
 */
#include "engine/object/Matrix4x4.h"

#include <cmath>

namespace engine {

Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
    // The rotation matrix of the unit quaternion, its columns scaled.
    const float x = r.x, y = r.y, z = r.z, w = r.w;
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    Matrix4x4 out;
    // A quarter turn about z has z = w = 0.7071, so zz = wz = 0.5 and this column becomes (0, s.x,
    // 0): x turns onto y.
    out.m[0][0] = (1 - 2 * (yy + zz)) * s.x;
    out.m[1][0] = 2 * (xy + wz) * s.x;
    out.m[2][0] = 2 * (xz - wy) * s.x;
    out.m[0][1] = 2 * (xy - wz) * s.y;
    out.m[1][1] = (1 - 2 * (xx + zz)) * s.y;
    out.m[2][1] = 2 * (yz + wx) * s.y;
    out.m[0][2] = 2 * (xz + wy) * s.z;
    out.m[1][2] = 2 * (yz - wx) * s.z;
    out.m[2][2] = (1 - 2 * (xx + yy)) * s.z;
    out.m[0][3] = t.x;
    out.m[1][3] = t.y;
    out.m[2][3] = t.z;
    return out;
}

// The product applies `o` to a point first, then this matrix.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] +
                          m[i][3] * o.m[3][j];
        }
    }
    return out;
}

Matrix4x4 Matrix4x4::InverseAffine() const {
    const float a = m[0][0], b = m[0][1], c = m[0][2];
    const float d = m[1][0], e = m[1][1], f = m[1][2];
    const float g = m[2][0], h = m[2][1], i = m[2][2];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // NaN compares false with everything, so it needs the isfinite test. The limit is absolute: a
    // uniform scale of 1e-7 gives 1e-21 and counts as singular.
    if (!std::isfinite(det) || std::fabs(det) < 1e-20f) {
        return {};
    }
    const float k = 1.0f / det;
    Matrix4x4 out;
    out.m[0][0] = (e * i - f * h) * k;
    out.m[0][1] = (c * h - b * i) * k;
    out.m[0][2] = (b * f - c * e) * k;
    out.m[1][0] = (f * g - d * i) * k;
    out.m[1][1] = (a * i - c * g) * k;
    out.m[1][2] = (c * d - a * f) * k;
    out.m[2][0] = (d * h - e * g) * k;
    out.m[2][1] = (b * g - a * h) * k;
    out.m[2][2] = (a * e - b * d) * k;
    // Undoing p' = A*p + t gives inv(A)*p' - inv(A)*t. With scale 2 and translation 6, the inverse
    // has scale 0.5 and translation -3.
    const Vector3 t(m[0][3], m[1][3], m[2][3]);
    const Vector3 it = out.MultiplyVector(t);
    out.m[0][3] = -it.x;
    out.m[1][3] = -it.y;
    out.m[2][3] = -it.z;
    return out;
}

// Exact comparison without tolerance; a matrix holding NaN differs even from itself.
bool Matrix4x4::operator==(const Matrix4x4& o) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (m[i][j] != o.m[i][j]) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace engine
