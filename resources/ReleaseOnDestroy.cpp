/*
 * Stores loader references for scene objects and widgets and releases them when the owner goes.
 * Keep admits a loader once per list, and ReleaseInOrder empties a list before releasing from it,
 * so a repeated clear finds nothing left. Widget lists sit in a static map by instance id, while
 * other owners use a component's own list.
 */
#include "resources/ReleaseOnDestroy.h"

#include <algorithm>

#include "engine/runtime/ResetRegistry.h"

namespace qov {

namespace {
// A new runtime starts with an empty registry.
[[maybe_unused]] const bool kResetRegistered =
    engine::ResetRegistry::Add(&ReleaseOnDestroy::ClearAll);
}  // namespace

void ReleaseOnDestroy::DestroyNow() {
    Behaviour::DestroyNow();
    // If OnDestroy has already cleared a CacheNoClear holder, its list is empty and this second
    // call releases nothing.
    Clear();
}

bool ReleaseOnDestroy::Keep(LoaderList& list, const LoaderPtr& loader) {
    const uint32_t uid = loader->UID;
    const bool held = std::any_of(list.begin(), list.end(),
                                  [uid](const auto& entry) { return entry.first == uid; });
    // The caller's extra reference is dropped because the list will release only once for this
    // loader: three registrations leave one entry and cause two releases here.
    if (held) {
        loader->Release();
        return false;
    }
    list.emplace_back(uid, loader);
    return true;
}

void ReleaseOnDestroy::ReleaseInOrder(LoaderList& list) {
    // Releasing may reach back into a holder (a handler's callback, a disposal), so the
    // list is taken out before the first release.
    LoaderList taken;
    taken.swap(list);
    for (auto& [uid, loader] : taken) {
        if (loader) {
            loader->Release();
        }
    }
}

bool ReleaseOnDestroy::TryRegisterUIWidget(engine::SceneObject* sceneObject,
                                           const LoaderPtr& loader) {
    engine::UIWidget* widget =
        sceneObject ? sceneObject->GetComponent<engine::UIWidget>() : nullptr;
    if (!widget) {
        return false;
    }
    RegisterUIWidget(widget, loader);
    return true;
}

void ReleaseOnDestroy::RegisterUIWidget(engine::UIWidget* ui, const LoaderPtr& loader) {
    if (!loader) {
        return;
    }
    // No destroy hook would follow for such a widget, so storing the loader would strand its
    // reference.
    if (IsGoing(ui)) {
        loader->Release();
        return;
    }
    Keep(_uiLoaders[ui->GetInstanceID()], loader);
}

void ReleaseOnDestroy::OnDestroyUIWidget(engine::UIWidget* ui) {
    if (!ui) {
        return;
    }
    auto it = _uiLoaders.find(ui->GetInstanceID());
    if (it == _uiLoaders.end()) {
        return;
    }
    // The entry is moved out and erased before releasing, because a release may register or remove
    // widgets and so invalidate the iterator.
    LoaderList list = std::move(it->second);
    _uiLoaders.erase(it);
    ReleaseInOrder(list);
}

void ReleaseOnDestroy::ClearAll() {
    _uiLoaders.clear();
}

void ReleaseOnDestroy::UnCache(const LoaderPtr& loader) {
    if (loader) {
        loader->Release();
    }
}

size_t ReleaseOnDestroy::UILoaderCount(const engine::UIWidget* ui) {
    if (!ui) {
        return 0;
    }
    auto it = _uiLoaders.find(ui->GetInstanceID());
    return it == _uiLoaders.end() ? 0 : it->second.size();
}

}  // namespace qov
