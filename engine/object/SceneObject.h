#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/object/Component.h"
#include "engine/object/Object.h"

namespace engine {

class Transform;

// A node of the scene: name, tag, layer, active flag, parent and ordered children, and its
// components (the Transform first). Owned by the current Runtime.
class SceneObject : public Object {
    ENGINE_TYPE(SceneObject, Object, "Engine.SceneObject")

public:
    // A new root object in the current Runtime's active scene; null (and a log line) when
    // there is no Runtime.
    static SceneObject* Create(std::string name = "SceneObject", SceneObject* parent = nullptr);
    // An object of a stored hierarchy (the content of a template): in no scene, never active
    // in the hierarchy, so its components get no callbacks. `parent` must be stored too.
    static SceneObject* CreateStored(std::string name, SceneObject* parent = nullptr);
    // A deep copy of `original` and its children, named as the original, under `parent` (a
    // live object, or null for a root). Components are made by their type's factory and get
    // their declared fields copied; references to objects and components inside the
    // original's hierarchy are remapped to the copies, others kept. The copy's callbacks
    // run once it is complete. Null (and a log line) when there is nothing to copy.
    static SceneObject* Instantiate(SceneObject* original, SceneObject* parent = nullptr);
    // The first active object with this tag, in creation order; null when none.
    static SceneObject* FindWithTag(std::string_view tag);
    static std::vector<SceneObject*> FindAllWithTag(std::string_view tag);

    std::string tag = "Untagged";
    int layer = 0;

    void SetActive(bool value);
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_ && !IsDestroyed(); }

    Transform* transform() const { return transform_; }

    SceneObject* parent() const { return parent_; }
    // Keeps the local position, rotation and scale. Refused (false, a log line) when it would
    // make a cycle or either object is destroyed. Null makes it a root.
    bool SetParent(SceneObject* parent);
    // In order; valid until the children change.
    std::span<SceneObject* const> children() const {
        return {childSlots_.data() + childFront_, childSlots_.size() - childFront_};
    }
    int childCount() const { return static_cast<int>(childSlots_.size() - childFront_); }
    SceneObject* GetChild(int index) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    SceneObject* root();
    // Path of names over direct children ("a/b": child "a", then its child "b"); null when
    // a step is missing. An empty path gives this object.
    SceneObject* Find(std::string_view path);
    // Names from the root down, joined with "/".
    std::string GetPath() const;

    // Keeps this object's root (and so this object) alive across scene loads.
    void MarkSurviveSceneLoad();
    bool survivesSceneLoad() const;
    bool isStored() const { return stored_; }

    template <class T>
    T* AddComponent();
    // Adds a component made by a registered type's factory; null when the type is unknown,
    // has no factory or is not a component.
    Component* AddComponent(std::string_view typeFullName);
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    // This object first, then children depth first; only active objects unless
    // `includeInactive`.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    const std::vector<Component*>& components() const { return components_; }

protected:
    void DestroyNow() override;

private:
    friend class Runtime;
    friend class Component;
    friend class Behaviour;
    SceneObject();
    static SceneObject* Make(std::string name, SceneObject* parent, bool stored);
    // Turns a stored tree into live objects of the scene (no callbacks yet).
    void MakeLive();
    Component* Attach(std::unique_ptr<Component> component);
    bool ParentActive() const;
    void ApplyHierarchyActive(bool wasActive);
    void ActivateTree();
    void DeactivateTree();
    void DetachFromParent();
    // Gives the children from `from` on their slot numbers again.
    void RenumberChildren(size_t from);

    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;  // cached: this and every parent active
    bool surviveSceneLoad_ = false;
    size_t registrySlot_ = 0;  // place in the runtime's registry
    bool stored_ = false;
    SceneObject* parent_ = nullptr;
    Transform* transform_ = nullptr;
    // Children from childFront_ on: the first one leaves in O(1) (destroying a parent
    // detaches its children first to last), as does the last.
    std::vector<SceneObject*> childSlots_;
    size_t childFront_ = 0;
    size_t slotInParent_ = 0;  // index in the parent's childSlots_
    std::vector<Component*> components_;
};

template <class T>
T* SceneObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    return static_cast<T*>(Attach(std::make_unique<T>()));
}

template <class T>
T* SceneObject::GetComponent() const {
    for (Component* c : components_) {
        if (!c->IsDestroyed()) {
            if (T* t = dynamic_cast<T*>(c)) {
                return t;
            }
        }
    }
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (Component* c : components_) {
        if (!c->IsDestroyed()) {
            if (T* t = dynamic_cast<T*>(c)) {
                out.push_back(t);
            }
        }
    }
    return out;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) {
        return nullptr;
    }
    if (T* t = GetComponent<T>()) {
        return t;
    }
    for (SceneObject* child : children()) {
        if (T* t = child->GetComponentInChildren<T>(includeInactive)) {
            return t;
        }
    }
    return nullptr;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (T* t = o->GetComponent<T>()) {
            return t;
        }
    }
    return nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return sceneObject_ ? sceneObject_->GetComponent<T>() : nullptr;
}

}  // namespace engine

#include "engine/object/Transform.h"
