/*
 * Turns an object by mixing either Euler angles or quaternions, then writing the result as its
 * local rotation. Begin stores both ends as Euler angles, and OnUpdate rebuilds quaternions from
 * them.
 */
#include "engine/ui/TweenRotation.h"

#include <cmath>

#include "engine/object/Transform.h"

namespace engine {

Quaternion TweenRotation::value() const {
    return transform()->localRotation();
}

void TweenRotation::SetValue(const Quaternion& q) {
    transform()->SetLocalRotation(q);
}

Quaternion TweenRotation::Slerp(const Quaternion& a, Quaternion b, float t) {
    float cosHalf = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negation are the same rotation, so negating `b` when the dot product is
    // negative selects the shorter way round.
    if (cosHalf < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        cosHalf = -cosHalf;
    }
    float wa = 1.0f - t;
    float wb = t;
    // For nearly equal rotations the sine approaches zero and the division becomes unreliable, so
    // the linear weights stay and the normalisation below corrects the length.
    if (cosHalf < 0.9995f) {
        const float angle = std::acos(cosHalf);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    Quaternion q{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                 a.w * wa + b.w * wb};
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len > 0.0f) {
        q = {q.x / len, q.y / len, q.z / len, q.w / len};
    }
    return q;
}

void TweenRotation::OnUpdate(float factor, bool isFinished) {
    (void)isFinished;
    if (quaternionLerp) {
        SetValue(Slerp(Quaternion::Euler(from.x, from.y, from.z),
                       Quaternion::Euler(to.x, to.y, to.z), factor));
    } else {
        // Each angle is mixed separately, so 0 to 350 degrees turns through 350, whereas the
        // quaternion branch turns 10 the other way.
        const Vector3 e = from * (1.0f - factor) + to * factor;
        SetValue(Quaternion::Euler(e.x, e.y, e.z));
    }
}

TweenRotation* TweenRotation::Begin(SceneObject* so, float duration, const Quaternion& rot,
                                    float delay) {
    TweenRotation* t = UITweener::Begin<TweenRotation>(so, duration, delay);
    if (!t) {
        return nullptr;
    }
    t->from = t->value().eulerAngles();
    t->to = rot.eulerAngles();
    if (duration <= 0.0f) {
        t->Sample(1.0f, true);
        t->SetEnabled(false);
    }
    return t;
}

}  // namespace engine
