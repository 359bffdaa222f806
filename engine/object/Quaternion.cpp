/*
 * Converts rotations between angles in degrees and quaternions, composes them and turns vectors.
 * Euler multiplies three AngleAxis results, and since a * b applies b first, its rightmost factor,
 * z, acts first; eulerAngles undoes exactly that order. Both operators assume unit length, and
 * nothing here renormalizes a product.
 */
#include "engine/object/Quaternion.h"

#include <cmath>

namespace engine {

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;

float Wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0.0f) {
        r += 360.0f;
    }
    // Adding 360 to a tiny negative such as -0.000001 rounds to 360 itself, which must become 0 to
    // stay in [0, 360).
    return r >= 360.0f ? 0.0f : r;
}
}  // namespace

Quaternion Quaternion::AngleAxis(float deg, const Vector3& axis) {
    const float len = axis.magnitude();
    if (len <= 0.0f || !std::isfinite(len)) {
        return identity();
    }
    const float half = deg * kDegToRad * 0.5f;
    // Dividing by the length normalizes the axis: 90 degrees about (0, 2, 0) gives y = w = 0.7071.
    const float s = std::sin(half) / len;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    return AngleAxis(yDeg, {0, 1, 0}) * AngleAxis(xDeg, {1, 0, 0}) * AngleAxis(zDeg, {0, 0, 1});
}

Vector3 Quaternion::eulerAngles() const {
    // Inverse of Euler: rotation matrix R = Ry * Rx * Rz.
    const float r12 = 2.0f * (y * z - w * x);
    const float sinX = std::fmax(-1.0f, std::fmin(1.0f, -r12));
    const float ax = std::asin(sinX);
    float ay;
    float az;
    if (std::fabs(sinX) < 0.99999f) {
        ay = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
        az = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    } else {
        // With x at 90 or -90 degrees, y and z turn about the same axis, so y takes the whole
        // turn: Euler(90, 30, 10) reads back as (90, 20, 0).
        ay = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z));
        az = 0.0f;
    }
    return {Wrap360(ax * kRadToDeg), Wrap360(ay * kRadToDeg), Wrap360(az * kRadToDeg)};
}

Quaternion Quaternion::operator*(const Quaternion& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
}

Vector3 Quaternion::operator*(const Vector3& v) const {
    const Vector3 q(x, y, z);
    const Vector3 t = Vector3::Cross(q, v) * 2.0f;
    return v + t * w + Vector3::Cross(q, t);
}

}  // namespace engine
