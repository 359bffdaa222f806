/*
 * Resizes an object by writing a weighted mix of two scales on each update, and can ask a table
 * above it to follow the changing size.
 */
#include "engine/ui/TweenScale.h"

#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/ui/UITable.h"

namespace engine {

Vector3 TweenScale::value() const {
    return transform()->localScale();
}

void TweenScale::SetValue(const Vector3& v) {
    transform()->SetLocalScale(v);
}

void TweenScale::OnUpdate(float factor, bool isFinished) {
    (void)isFinished;
    SetValue(from * (1.0f - factor) + to * factor);
    if (updateTable) {
        // Only raises a flag on the table, so several children scaling together can share one
        // request; without a table nothing happens.
        if (UITable* table = sceneObject()->GetComponentInParent<UITable>()) {
            table->repositionNow = true;
        }
    }
}

TweenScale* TweenScale::Begin(SceneObject* so, float duration, const Vector3& scale, float delay) {
    TweenScale* t = UITweener::Begin<TweenScale>(so, duration, delay);
    if (!t) {
        return nullptr;
    }
    // Read before any sampling, which would overwrite the current scale.
    t->from = t->value();
    t->to = scale;
    if (duration <= 0.0f) {
        t->Sample(1.0f, true);
        t->SetEnabled(false);
    }
    return t;
}

}  // namespace engine
