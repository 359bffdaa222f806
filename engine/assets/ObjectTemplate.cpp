/*
 * Wraps stored object hierarchies as assets and turns them back into live copies. The Create
 * functions accept just stored objects without a parent, keep handles to them and add up a memory
 * estimate once. Instantiate and Open deep-copy from those handles and leave the stored originals
 * as they were, so one asset can be used repeatedly. Destroying the asset also destroys the stored
 * roots behind its handles.
 */
#include "engine/assets/ObjectTemplate.h"

#include "engine/app/Logger.h"
#include "engine/runtime/Runtime.h"

namespace engine {

// Walks the tree depth first and charges fixed allowances plus name lengths, so the result is an
// estimate and not a measurement. A component with a 6-character name adds 128 + 6 = 134 bytes. A
// null root counts as 0.
int64_t EstimateHierarchyMemory(SceneObject* root) {
    if (!root) {
        return 0;
    }
    int64_t bytes = static_cast<int64_t>(sizeof(SceneObject) + root->name().size() + 64);
    for (Component* c : root->components()) {
        bytes += 128 + static_cast<int64_t>(c->name().size());
    }
    for (SceneObject* child : root->children()) {
        bytes += EstimateHierarchyMemory(child);
    }
    return bytes;
}

ObjectTemplate* ObjectTemplate::Create(std::string name, SceneObject* storedRoot) {
    if (!storedRoot || !storedRoot->isStored() || storedRoot->parent()) {
        Logger::LogError("ObjectTemplate.Create: \"" + name + "\" needs a stored root object");
        return nullptr;
    }
    auto* t = NewObject<ObjectTemplate>();
    if (t) {
        t->SetName(std::move(name));
        t->root_ = Handle<SceneObject>(storedRoot);
        // Measured once here; memorySize() returns this number without walking the tree again.
        t->memory_ = EstimateHierarchyMemory(storedRoot);
    }
    return t;
}

SceneObject* ObjectTemplate::Instantiate(SceneObject* parent) const {
    SceneObject* r = root_.Get();
    if (!r) {
        Logger::LogError("ObjectTemplate.Instantiate: \"" + name() + "\" is empty");
        return nullptr;
    }
    SceneObject* copy = SceneObject::Instantiate(r, parent);
    if (copy) {
        // The copy takes the asset's name, which may differ from the name of the stored root.
        copy->SetName(name());
    }
    return copy;
}

// Reports the root alone, not its children or components. An empty template reports nothing.
void ObjectTemplate::ForEachDependency(const std::function<void(Object*)>& fn) const {
    if (SceneObject* r = root_.Get()) {
        fn(r);
    }
}

// The stored hierarchy goes first, while the handle can still be followed, and then the base class
// finishes the asset itself.
void ObjectTemplate::DestroyNow() {
    if (SceneObject* r = root_.Get()) {
        Object::DestroyImmediate(r);
    }
    Asset::DestroyNow();
}

SceneAsset* SceneAsset::Create(std::string name, std::vector<SceneObject*> storedRoots) {
    // All roots are checked before the asset is made, so one bad root means no asset at all. An
    // empty list passes and gives a scene without roots.
    for (SceneObject* r : storedRoots) {
        if (!r || !r->isStored() || r->parent()) {
            Logger::LogError("SceneAsset.Create: \"" + name + "\" needs stored root objects");
            return nullptr;
        }
    }
    auto* s = NewObject<SceneAsset>();
    if (s) {
        s->SetName(std::move(name));
        for (SceneObject* r : storedRoots) {
            s->roots_.emplace_back(r);
            s->memory_ += EstimateHierarchyMemory(r);
        }
    }
    return s;
}

std::vector<SceneObject*> SceneAsset::Open(bool additive) {
    std::vector<SceneObject*> made;
    Runtime* rt = Runtime::Current();
    if (!rt) {
        return made;
    }
    if (!additive) {
        // Must come before the copies are made, so that the new roots are instantiated after the
        // scene switch and not before it.
        rt->LoadScene(name());
    }
    for (const auto& h : roots_) {
        // A root that is gone or fails to copy is skipped, so the result can be shorter than
        // roots().
        if (SceneObject* r = h.Get()) {
            if (SceneObject* copy = SceneObject::Instantiate(r)) {
                made.push_back(copy);
            }
        }
    }
    return made;
}

void SceneAsset::ForEachDependency(const std::function<void(Object*)>& fn) const {
    for (const auto& h : roots_) {
        if (SceneObject* r = h.Get()) {
            fn(r);
        }
    }
}

void SceneAsset::DestroyNow() {
    for (const auto& h : roots_) {
        if (SceneObject* r = h.Get()) {
            Object::DestroyImmediate(r);
        }
    }
    Asset::DestroyNow();
}

void DataAsset::ForEachDependency(const std::function<void(Object*)>& fn) const {
    (void)fn;  // its references are declared fields, which the unloading walks itself
}

}  // namespace engine
