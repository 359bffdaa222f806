#pragma once

#include "engine/assets/Asset.h"
#include "engine/object/SceneObject.h"

namespace engine {

// A stored hierarchy loaded as an asset. Its objects are stored (no callbacks, no scene);
// instantiating makes a live deep copy named as the template, with the references inside
// it remapped to the copies (SceneObject::Instantiate).
class ObjectTemplate : public Asset {
    ENGINE_CREATABLE_TYPE(ObjectTemplate, Asset, "Engine.ObjectTemplate")

public:
    ObjectTemplate() = default;
    // Takes a stored root (null and a log line when it is missing or live).
    static ObjectTemplate* Create(std::string name, SceneObject* storedRoot);

    SceneObject* root() const { return root_.Get(); }
    // Null (and a log line) when the template is empty.
    SceneObject* Instantiate(SceneObject* parent = nullptr) const;
    template <class T>
    T* GetComponent() const {
        return root_ ? root_->GetComponent<T>() : nullptr;
    }

    int64_t memorySize() const override { return memory_; }
    void ForEachDependency(const std::function<void(Object*)>& fn) const override;

protected:
    void DestroyNow() override;

private:
    Handle<SceneObject> root_;
    int64_t memory_ = 0;
};

// A stored scene: its root hierarchies. Opening instantiates them into the Runtime's scene.
class SceneAsset : public Asset {
    ENGINE_CREATABLE_TYPE(SceneAsset, Asset, "Engine.SceneAsset")

public:
    SceneAsset() = default;
    static SceneAsset* Create(std::string name, std::vector<SceneObject*> storedRoots);

    const std::vector<Handle<SceneObject>>& roots() const { return roots_; }
    // Single mode first loads the scene by name (the roots not marked to survive go at the
    // end of the frame); additive mode keeps them. Returns the new roots.
    std::vector<SceneObject*> Open(bool additive);

    int64_t memorySize() const override { return memory_; }
    void ForEachDependency(const std::function<void(Object*)>& fn) const override;

protected:
    void DestroyNow() override;

private:
    std::vector<Handle<SceneObject>> roots_;
    int64_t memory_ = 0;
};

// Base of stored data assets: a class derived from it declares its fields (Fields.h) and
// is registered creatable; bundles store its fields as JSON.
class DataAsset : public Asset {
    ENGINE_TYPE(DataAsset, Asset, "Engine.DataAsset")

public:
    int64_t memorySize() const override { return memory_; }
    void ForEachDependency(const std::function<void(Object*)>& fn) const override;

private:
    friend class AssetDecoder;
    int64_t memory_ = 256;
};

// Rough bytes of a stored hierarchy: objects, components and their strings.
int64_t EstimateHierarchyMemory(SceneObject* root);

}  // namespace engine
