/*
 * Moves an object in a straight line by writing a weighted mix of two positions, in either local
 * or world space. Begin captures the starting point from the object itself.
 */
#include "engine/ui/TweenPosition.h"

#include "engine/object/Transform.h"

namespace engine {

Vector3 TweenPosition::value() const {
    return worldSpace ? transform()->position() : transform()->localPosition();
}

void TweenPosition::SetValue(const Vector3& v) {
    if (worldSpace) {
        transform()->SetPosition(v);
    } else {
        transform()->SetLocalPosition(v);
    }
}

void TweenPosition::OnUpdate(float factor, bool isFinished) {
    (void)isFinished;
    SetValue(from * (1.0f - factor) + to * factor);
}

TweenPosition* TweenPosition::Begin(SceneObject* so, float duration, const Vector3& pos,
                                    bool worldSpace, float delay) {
    TweenPosition* t = UITweener::Begin<TweenPosition>(so, duration, delay);
    if (!t) {
        return nullptr;
    }
    // Set before value() is called, because the flag decides which space `from` is read in.
    t->worldSpace = worldSpace;
    t->from = t->value();
    t->to = pos;
    if (duration <= 0.0f) {
        // With no time to run, the end position is sampled at once.
        t->Sample(1.0f, true);
        t->SetEnabled(false);
    }
    return t;
}

}  // namespace engine
