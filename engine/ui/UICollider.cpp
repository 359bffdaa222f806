/*
 * Keeps one program-wide list of enabled colliders and hit-tests a collider in its own local
 * space. LocalHit turns a world ray into a point on the local z = 0 plane; Contains checks such a
 * point against the rectangle localRect works out on each call.
 */
#include "engine/ui/UICollider.h"

#include <algorithm>
#include <cmath>

#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/ui/UIWidget.h"

namespace engine {

namespace {
std::vector<UICollider*>& Colliders() {
    static std::vector<UICollider*> list;
    return list;
}
}  // namespace

const std::vector<UICollider*>& UICollider::list() {
    return Colliders();
}

void UICollider::OnEnable() {
    Colliders().push_back(this);
}

void UICollider::OnDisable() {
    auto& c = Colliders();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

Vector4 UICollider::localRect() const {
    if (fitWidget) {
        if (const UIWidget* w = GetComponent<UIWidget>()) {
            const std::array<Vector3, 4> c = w->localCorners();
            return {c[0].x, c[0].y, c[2].x, c[2].y};
        }
    }
    // The absolute value keeps the first corner the smaller one, as Contains requires: centre 10
    // with size -100 still gives -40 to 60.
    const float hx = 0.5f * std::fabs(size.x);
    const float hy = 0.5f * std::fabs(size.y);
    return {center.x - hx, center.y - hy, center.x + hx, center.y + hy};
}

bool UICollider::LocalHit(const Vector3& worldPoint, const Vector3& worldDirection,
                          Vector3& local) const {
    const Transform* t = transform();
    const Vector3 a = t->InverseTransformPoint(worldPoint);
    // Transforming two points and subtracting cancels the translation, while rotation and scale
    // still apply to the direction.
    const Vector3 b = t->InverseTransformPoint(worldPoint + worldDirection);
    const Vector3 d = b - a;
    if (std::fabs(d.z) < 1e-12f) {
        // Looking along the plane: only a point already on it counts.
        local = a;
        return std::fabs(a.z) < 1e-4f;
    }
    // Solves a.z + s * d.z = 0: a.z = -10 and d.z = 4 give s = 2.5.
    const float s = -a.z / d.z;
    local = a + d * s;
    return std::isfinite(local.x) && std::isfinite(local.y);
}

bool UICollider::Contains(const Vector3& local) const {
    const Vector4 r = localRect();
    return local.x >= r.x && local.x <= r.z && local.y >= r.y && local.y <= r.w;
}

}  // namespace engine
