/*
 * Converts between world space and screen pixels for an orthographic view, and keeps the list of
 * enabled cameras that rendering walks. Both conversions read the transform and the screen size on
 * each call, so nothing is cached between them. A camera without a transform acts as if at the
 * origin, unrotated.
 */
#include "engine/render/Camera.h"

#include <algorithm>

#include "engine/app/Screen.h"
#include "engine/object/Transform.h"

namespace engine {

namespace {
float Aspect() {
    const int h = Screen::height();
    return h > 0 ? static_cast<float>(Screen::width()) / static_cast<float>(h) : 1.0f;
}
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> list;
    return list;
}
}  // namespace

const std::vector<Camera*>& Camera::allCameras() {
    return Cameras();
}

void Camera::OnEnable() {
    Cameras().push_back(this);
}

void Camera::OnDisable() {
    auto& c = Cameras();
    // The erase keeps the remaining cameras in their order of enabling.
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

std::array<Vector3, 4> Camera::worldCorners() const {
    const Transform* t = transform();
    const Vector3 pos = t ? t->position() : Vector3();
    const Quaternion rot = t ? t->rotation() : Quaternion::identity();
    const float hy = orthographicSize;
    const float hx = orthographicSize * Aspect();
    return {pos + rot * Vector3(-hx, -hy, 0), pos + rot * Vector3(-hx, hy, 0),
            pos + rot * Vector3(hx, hy, 0), pos + rot * Vector3(hx, -hy, 0)};
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    const Transform* t = transform();
    const Vector3 pos = t ? t->position() : Vector3();
    const Quaternion rot = t ? t->rotation() : Quaternion::identity();
    const float h = static_cast<float>(Screen::height() > 0 ? Screen::height() : 1);
    // World units per pixel: size 1 on a screen 200 pixels high gives 2 * 1 / 200 = 0.01, so a
    // point 50 pixels above the centre lies 0.5 units up.
    const float unit = 2.0f * orthographicSize / h;
    const Vector3 local((screen.x - 0.5f * static_cast<float>(Screen::width())) * unit,
                        (screen.y - 0.5f * h) * unit, screen.z);
    return pos + rot * local;
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    const Transform* t = transform();
    const Vector3 pos = t ? t->position() : Vector3();
    const Quaternion rot = t ? t->rotation() : Quaternion::identity();
    const float h = static_cast<float>(Screen::height() > 0 ? Screen::height() : 1);
    // Reciprocal of the scale in ScreenToWorldPoint; a size of zero or less gives 0, which puts x
    // and y at the screen centre instead of dividing by zero.
    const float perUnit = orthographicSize > 0.0f ? h / (2.0f * orthographicSize) : 0.0f;
    const Vector3 local = rot.Inverse() * (world - pos);
    return {local.x * perUnit + 0.5f * static_cast<float>(Screen::width()),
            local.y * perUnit + 0.5f * h, local.z};
}

}  // namespace engine
