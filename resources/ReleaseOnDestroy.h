#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/ui/UIWidget.h"
#include "resources/AbstractLoader.h"

namespace qov {

// Keeps loader references for the life of a scene object and gives each back once when
// the object goes. UI widgets keep theirs in a static registry that the toolkit's
// widget-destroyed hook empties; other objects carry a holder component (CacheNoClear).
// A holder keeps at most one reference per loader. Main thread only.
class ReleaseOnDestroy : public engine::Behaviour {
    ENGINE_CREATABLE_TYPE(ReleaseOnDestroy, Behaviour, "QOV.ReleaseOnDestroy")

public:
    using LoaderPtr = std::shared_ptr<AbstractLoader>;
    // Loader UID and loader, in the order they were kept (released in that order).
    using LoaderList = std::vector<std::pair<uint32_t, LoaderPtr>>;

    virtual void Register(const LoaderPtr& loader) { (void)loader; }
    virtual void Clear() {}

    // The object's widget registry entry when it has a UI widget, else its holder T (added
    // when missing). An object that is gone or being destroyed gives the reference back at
    // once: no destroy callback would ever return it.
    template <class T>
    static void Register(engine::SceneObject* sceneObject, const LoaderPtr& loader);
    template <class T>
    static void Register(engine::Component* component, const LoaderPtr& loader) {
        Register<T>(component ? component->sceneObject() : nullptr, loader);
    }
    template <class T>
    static void Register(engine::Transform* transform, const LoaderPtr& loader) {
        Register<T>(transform ? transform->sceneObject() : nullptr, loader);
    }

    // RegisterUIWidget on the object's first widget, and true; false without one.
    static bool TryRegisterUIWidget(engine::SceneObject* sceneObject, const LoaderPtr& loader);
    // A second reference to a loader the widget holds is given back at once, as is one for a
    // widget that is gone or being destroyed.
    static void RegisterUIWidget(engine::UIWidget* ui, const LoaderPtr& loader);
    // The toolkit's widget-destroyed hook: every loader the widget holds is released once,
    // in the order it was registered, and the widget's entry goes.
    static void OnDestroyUIWidget(engine::UIWidget* ui);
    // Soft restart: the registry is forgotten without releasing (the loaders are all
    // disposed right after).
    static void ClearAll();
    // For components that manage a reference by hand: give one back, or keep it.
    static void UnCache(const LoaderPtr& loader);
    static void Cache(const LoaderPtr& loader) { (void)loader; }

    // Widgets with an entry, and the loaders one widget holds (for diagnostics and tests).
    static size_t UIWidgetCount() { return _uiLoaders.size(); }
    static size_t UILoaderCount(const engine::UIWidget* ui);
    size_t LoaderCount() const { return _loaders.size(); }

protected:
    void OnDestroy() override { Clear(); }
    // Also when the object never became active (no destroy callback then).
    void DestroyNow() override;

    // True when `loader` was kept; a duplicate is given back.
    static bool Keep(LoaderList& list, const LoaderPtr& loader);
    static void ReleaseInOrder(LoaderList& list);

    LoaderList _loaders;

private:
    static bool IsGoing(const engine::Object* o) { return !o || o->IsDestroyPending(); }
    static bool IsGoing(const engine::Component* c) {
        return !c || c->IsDestroyPending() || IsGoing(c->sceneObject());
    }

    // By the widget's instance id: ids are never reused, addresses are.
    static inline std::unordered_map<int, LoaderList> _uiLoaders;
};

template <class T>
void ReleaseOnDestroy::Register(engine::SceneObject* sceneObject, const LoaderPtr& loader) {
    if (!loader) {
        return;
    }
    if (IsGoing(sceneObject)) {
        loader->Release();
        return;
    }
    if (auto* widget = sceneObject->GetComponent<engine::UIWidget>()) {
        RegisterUIWidget(widget, loader);
        return;
    }
    T* holder = sceneObject->GetComponent<T>();
    if (!holder) {
        holder = sceneObject->AddComponent<T>();
    }
    if (!holder) {
        loader->Release();
        return;
    }
    holder->Register(loader);
}

}  // namespace qov
