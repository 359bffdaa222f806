/*
 * Passes press, drag and scroll events on to a scroll view, found through target() and skipped
 * while it is inactive or disabled. The pressed flag remembers a press that was forwarded, so that
 * disabling this component can end it.
 */
#include "engine/ui/UIDragScrollView.h"

#include "engine/object/SceneObject.h"
#include "engine/ui/UIScrollView.h"

namespace engine {

UIScrollView* UIDragScrollView::target() {
    if (!scrollView) {
        // The search starts at the parent, so a scroll view on this same object is not picked up.
        // The result is stored in the field for later calls.
        for (SceneObject* so = sceneObject() ? sceneObject()->parent() : nullptr; so;
             so = so->parent()) {
            if (UIScrollView* sv = so->GetComponent<UIScrollView>()) {
                scrollView = Handle<UIScrollView>(sv);
                break;
            }
        }
    }
    return scrollView.Get();
}

void UIDragScrollView::OnPress(bool isPressed) {
    UIScrollView* sv = target();
    if (!sv || !sv->isActiveAndEnabled()) {
        pressed_ = false;
        return;
    }
    pressed_ = isPressed;
    sv->Press(isPressed);
}

void UIDragScrollView::OnDrag(const Vector2& delta) {
    (void)delta;
    if (UIScrollView* sv = target(); sv && sv->isActiveAndEnabled()) {
        sv->Drag();
    }
}

void UIDragScrollView::OnScroll(float delta) {
    if (UIScrollView* sv = target(); sv && sv->isActiveAndEnabled()) {
        sv->Scroll(delta);
    }
}

void UIDragScrollView::OnDisable() {
    // A row recycled or hidden mid-drag must not leave its scroll view held.
    if (pressed_) {
        pressed_ = false;
        // Reads the handle directly, since target() could search the parents and pick a scroll
        // view that never got the press.
        if (UIScrollView* sv = scrollView.Get()) {
            sv->Press(false);
        }
    }
}

}  // namespace engine
