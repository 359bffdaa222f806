/*
 * Exposes a scene object's UI events as assignable callbacks. Each handler passes its event to the
 * matching callback through Call, with the listener's own scene object as first argument, and an
 * unset callback is skipped. Get is the way in: it finds or adds the listener on an object.
 */
#include "engine/ui/UIEventListener.h"

#include "engine/ui/UICamera.h"
#include "engine/ui/UIHooks.h"

namespace engine {

namespace {
// A copy: the callback may replace itself.
template <class F, class... A>
void Call(const F& fn, A&&... args) {
    if (fn) {
        F copy = fn;
        copy(std::forward<A>(args)...);
    }
}
}  // namespace

UIEventListener* UIEventListener::Get(SceneObject* so) {
    if (!so || so->IsDestroyPending()) {
        return nullptr;
    }
    // A listener already waiting to be destroyed counts as absent, so callbacks are not set on a
    // component about to vanish.
    if (UIEventListener* l = so->GetComponent<UIEventListener>(); l && !l->IsDestroyPending()) {
        return l;
    }
    return so->AddComponent<UIEventListener>();
}

void UIEventListener::OnHover(bool isOver) {
    Call(onHover, sceneObject(), isOver);
}
void UIEventListener::OnPress(bool isPressed) {
    Call(onPress, sceneObject(), isPressed);
}
void UIEventListener::OnClick() {
    // Runs before the callback, and also when no onClick is set.
    UIHooks::NotifyClicked(sceneObject());
    Call(onClick, sceneObject());
}
void UIEventListener::OnDoubleClick() {
    Call(onDoubleClick, sceneObject());
}
void UIEventListener::OnSelect(bool selected) {
    Call(onSelect, sceneObject(), selected);
}
void UIEventListener::OnDragStart() {
    Call(onDragStart, sceneObject());
}
void UIEventListener::OnDrag(const Vector2& delta) {
    Call(onDrag, sceneObject(), delta);
}
void UIEventListener::OnDragOver(SceneObject* dragged) {
    Call(onDragOver, sceneObject(), dragged);
}
void UIEventListener::OnDragOut(SceneObject* dragged) {
    Call(onDragOut, sceneObject(), dragged);
}
void UIEventListener::OnDragEnd() {
    Call(onDragEnd, sceneObject());
}
void UIEventListener::OnDrop(SceneObject* dragged) {
    Call(onDrop, sceneObject(), dragged);
}
void UIEventListener::OnScroll(float delta) {
    Call(onScroll, sceneObject(), delta);
}
void UIEventListener::OnKey(std::string_view key) {
    // Checked here as well as in Call, so that the string is built only when someone listens.
    if (onKey) {
        Call(onKey, sceneObject(), std::string(key));
    }
    const UICamera* cam = UICamera::current();
    // A submit key raises onSubmit in addition to onKey, and after it. An empty key is ruled out
    // so that it cannot match a submit key left empty.
    if (cam && !key.empty() && (key == cam->submitKey0 || key == cam->submitKey1)) {
        Call(onSubmit, sceneObject());
    }
}

}  // namespace engine
