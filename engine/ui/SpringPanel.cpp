/*
 * Moves an object towards a target a little each frame and shifts its panel's clip offset by the
 * opposite amount, so the clip region stays put on screen. Begin sets up or redirects the one
 * spring component and enables it; OnFrame runs it until it arrives and switches itself off.
 */
#include "engine/ui/SpringPanel.h"

#include "engine/object/Transform.h"
#include "engine/runtime/Time.h"
#include "engine/ui/UIMath.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIScrollView.h"

namespace engine {

SpringPanel* SpringPanel::Begin(SceneObject* so, const Vector3& pos, float strength) {
    if (!so || so->IsDestroyPending()) {
        return nullptr;
    }
    SpringPanel* sp = so->GetComponent<SpringPanel>();
    if (!sp || sp->IsDestroyPending()) {
        sp = so->AddComponent<SpringPanel>();
    }
    if (!sp) {
        return nullptr;
    }
    sp->target = pos;
    sp->strength = strength;
    // A redirected spring must not report to the old target's listener; callers set theirs after
    // Begin.
    sp->onFinished = nullptr;
    sp->SetEnabled(true);
    return sp;
}

void SpringPanel::Stop(SceneObject* so) {
    if (SpringPanel* sp = so ? so->GetComponent<SpringPanel>() : nullptr) {
        sp->SetEnabled(false);
    }
}

void SpringPanel::OnFrame() {
    Transform* t = transform();
    const Vector3 before = t->localPosition();
    Vector3 after = UIMath::SpringLerp(before, target, strength, Time::unscaledDeltaTime());
    bool arrived = false;
    const Vector3 rest = after - target;
    // Within a hundredth of a unit it snaps: the spring never quite gets there by itself.
    if (rest.x * rest.x + rest.y * rest.y + rest.z * rest.z < 1e-4f) {
        after = target;
        arrived = true;
    }
    t->SetLocalPosition(after);
    const Vector3 moved = after - before;
    if (UIPanel* panel = GetComponent<UIPanel>()) {
        const Vector2 co = panel->clipOffset();
        panel->SetClipOffset({co.x - moved.x, co.y - moved.y});
    }
    if (UIScrollView* sv = GetComponent<UIScrollView>()) {
        sv->UpdateScrollbars(false);
    }
    if (arrived) {
        // Disabled before the callback, so a Begin made inside it stays in force.
        SetEnabled(false);
        if (onFinished) {
            // Called through a copy, because a Begin inside it clears onFinished while the
            // function is still running.
            std::function<void()> fn = onFinished;
            fn();
        }
    }
}

}  // namespace engine
