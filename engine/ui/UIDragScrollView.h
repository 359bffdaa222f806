#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/ui/UIEventHandler.h"

namespace engine {

class UIScrollView;

// Lets a scroll view's content drag it: the presses, drags and wheel turns its object's
// collider receives go to `scrollView` (the nearest one above when not set).
class UIDragScrollView : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIDragScrollView, Behaviour, "Engine.UIDragScrollView")

public:
    Handle<UIScrollView> scrollView;

    UIScrollView* target();

    void OnPress(bool isPressed) override;
    void OnDrag(const Vector2& delta) override;
    void OnScroll(float delta) override;

    static void DeclareFields(Fields<UIDragScrollView>& f) {
        f.Field("scrollView", &UIDragScrollView::scrollView);
    }

protected:
    void OnDisable() override;

private:
    bool pressed_ = false;
};

}  // namespace engine
