#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Vector2.h"
#include "engine/ui/UIEventHandler.h"

namespace engine {

// Passes the UI events of its object to callbacks, each given the object first. Every
// click is first handed to UIHooks::clicked. Code and scripts set the callbacks; nothing
// here is stored.
class UIEventListener : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIEventListener, Behaviour, "Engine.UIEventListener")

public:
    using VoidDelegate = std::function<void(SceneObject*)>;
    using BoolDelegate = std::function<void(SceneObject*, bool)>;
    using FloatDelegate = std::function<void(SceneObject*, float)>;
    using VectorDelegate = std::function<void(SceneObject*, Vector2)>;
    using ObjectDelegate = std::function<void(SceneObject*, SceneObject*)>;
    using KeyDelegate = std::function<void(SceneObject*, const std::string&)>;

    VoidDelegate onSubmit;
    VoidDelegate onClick;
    VoidDelegate onDoubleClick;
    BoolDelegate onHover;
    BoolDelegate onPress;
    BoolDelegate onSelect;
    FloatDelegate onScroll;
    VoidDelegate onDragStart;
    VectorDelegate onDrag;
    ObjectDelegate onDragOver;  // (this object, what is dragged over it)
    ObjectDelegate onDragOut;
    VoidDelegate onDragEnd;
    ObjectDelegate onDrop;  // (this object, what was dropped on it)
    KeyDelegate onKey;

    // The listener of `so`, added when it has none; null for a null object.
    static UIEventListener* Get(SceneObject* so);

    void OnHover(bool isOver) override;
    void OnPress(bool isPressed) override;
    void OnClick() override;
    void OnDoubleClick() override;
    void OnSelect(bool selected) override;
    void OnDragStart() override;
    void OnDrag(const Vector2& delta) override;
    void OnDragOver(SceneObject* dragged) override;
    void OnDragOut(SceneObject* dragged) override;
    void OnDragEnd() override;
    void OnDrop(SceneObject* dragged) override;
    void OnScroll(float delta) override;
    // A submit key of the UI camera also calls onSubmit.
    void OnKey(std::string_view key) override;

    static void DeclareFields(Fields<UIEventListener>& f) { (void)f; }
};

}  // namespace engine
