/*
 * Measures the widgets under a transform in another transform's space, and provides spring and
 * damping steps for movement. The bounds start empty and grow by each accepted widget's corners,
 * so an empty result means that nothing was measured. The motion helpers use exponential decay,
 * which makes their result depend on elapsed time and not on how it is split into frames.
 */
#include "engine/ui/UIMath.h"

#include <algorithm>
#include <cmath>

#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/ui/UIWidget.h"

namespace engine {

void UIBounds::Encapsulate(const Vector3& p) {
    if (empty) {
        // The first point replaces the starting values, so they never stretch the box.
        min = max = p;
        empty = false;
        return;
    }
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

namespace {
void AddWidgets(const SceneObject* so, const Matrix4x4& toLocal, bool considerInactive,
                UIBounds& b) {
    for (const Component* c : so->components()) {
        const auto* w = dynamic_cast<const UIWidget*>(c);
        if (!w || w->IsDestroyPending() || (!considerInactive && !w->enabled)) {
            continue;
        }
        for (const Vector3& corner : w->worldCorners()) {
            b.Encapsulate(toLocal.MultiplyPoint(corner));
        }
    }
    for (const SceneObject* child : so->children()) {
        // Skipping an inactive child drops its whole subtree.
        if (considerInactive || child->activeSelf()) {
            AddWidgets(child, toLocal, considerInactive, b);
        }
    }
}
}  // namespace

UIBounds UIMath::CalculateRelativeWidgetBounds(const Transform* relativeTo,
                                               const Transform* content, bool considerInactive) {
    UIBounds b;
    if (!content || !relativeTo) {
        return b;
    }
    const SceneObject* so = content->sceneObject();
    // The root is checked against its ancestors too; below it activeSelf() is enough, since the
    // walk only descends through active objects.
    if (!so || (!considerInactive && !so->activeInHierarchy())) {
        return b;
    }
    AddWidgets(so, relativeTo->worldToLocalMatrix(), considerInactive, b);
    return b;
}

float UIMath::SpringFraction(float strength, float deltaTime) {
    if (!std::isfinite(deltaTime) || deltaTime <= 0.0f || !std::isfinite(strength) ||
        strength <= 0.0f) {
        return 0.0f;
    }
    // Strength 10 over 0.1 s covers 1 - e^-1, about 0.63 of the way; two steps of 0.05 s leave the
    // same remainder. Long frames count as one second.
    return 1.0f - std::exp(-strength * std::min(deltaTime, 1.0f));
}

Vector3 UIMath::SpringLerp(const Vector3& from, const Vector3& to, float strength,
                           float deltaTime) {
    return from + (to - from) * SpringFraction(strength, deltaTime);
}

Vector3 UIMath::SpringDampen(Vector3& velocity, float dampen, float deltaTime) {
    if (!std::isfinite(deltaTime) || deltaTime <= 0.0f) {
        return {};
    }
    deltaTime = std::min(deltaTime, 1.0f);
    if (!std::isfinite(dampen) || dampen <= 0.0f) {
        // Without damping the velocity stays as it is, and the division by dampen below is
        // avoided.
        return velocity * deltaTime;
    }
    // v(t) = v0 e^(-k t): the distance is the integral over the frame.
    const float fade = std::exp(-dampen * deltaTime);
    // Velocity 100 with dampen 5 over 0.1 s has a fade of about 0.607: it moves about 7.9 and
    // leaves a velocity of about 60.7.
    const Vector3 moved = velocity * ((1.0f - fade) / dampen);
    velocity = velocity * fade;
    return moved;
}

float UIMath::Length(const Vector2& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

float UIMath::Length(const Vector3& v) {
    return v.magnitude();
}

}  // namespace engine
