/*
 * Three floats with constexpr arithmetic, plus length, dot and cross products; operations return
 * new values and leave their operands unchanged.
 */
#pragma once

#include <cmath>

namespace engine {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static constexpr Vector3 zero() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 one() { return {1.0f, 1.0f, 1.0f}; }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // Exact comparison by component: 0.0f equals -0.0f, and results that differ only by rounding
    // are unequal.
    constexpr bool operator==(const Vector3& o) const = default;
    // Component-wise product.
    constexpr Vector3 Scaled(const Vector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }

    static float Dot(const Vector3& a, const Vector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    // The order of operands matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping them
    // gives (0, 0, -1).
    static Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

}  // namespace engine
