/*
 * Keeps the process-wide list of live assets and, beside it, state tied to one Runtime: built-in
 * resources and low-memory listeners. Unloading is a mark and sweep over that list: references are
 * followed from scene roots, held or pinned assets and built-ins, and whatever stays unmarked is
 * destroyed. The memory counters walk the same list and the open bundles afresh on each call, and
 * add the bytes still in flight from background loads for the reserved figure.
 */
#include "engine/assets/Assets.h"

#include <atomic>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/app/Logger.h"
#include "engine/assets/Asset.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture2D.h"
#include "engine/runtime/Runtime.h"

namespace engine {

namespace {

// State that belongs to one Runtime: a new Runtime starts it afresh.
struct World {
    uint64_t serial = 0;
    std::map<std::string, Handle<Object>, std::less<>> builtins;
    Handle<Bundle> builtinBundle;
    std::vector<std::pair<int, std::function<void()>>> lowMemory;
    int nextListener = 1;
};

// Compares serials on each access, so the first call under a new Runtime drops the old built-ins,
// bundle and listeners. With no Runtime the serial is 0. The static object itself stays in place,
// but its contents can be replaced by a later call.
World& W() {
    static World world;
    const Runtime* rt = Runtime::Current();
    const uint64_t serial = rt ? rt->serial() : 0;
    if (world.serial != serial) {
        world = World();
        world.serial = serial;
    }
    return world;
}

// Allocated once and not freed, so the list still exists if an asset is destroyed during static
// teardown. It is not reset with the Runtime.
std::vector<Asset*>& Registry() {
    static auto* live = new std::vector<Asset*>();
    return *live;
}

// Relaxed ordering is enough because the number guards no other data.
std::atomic<int64_t> g_inFlight{0};

}  // namespace

void Assets::RegisterTypes() {
    (void)Asset::StaticType();
    (void)TextAsset::StaticType();
    (void)Texture::StaticType();
    (void)Texture2D::StaticType();
    (void)Sprite::StaticType();
    (void)AudioClip::StaticType();
    (void)Mesh::StaticType();
    (void)Shader::StaticType();
    (void)Material::StaticType();
    (void)ObjectTemplate::StaticType();
    (void)SceneAsset::StaticType();
    (void)DataAsset::StaticType();
    (void)BundleManifest::StaticType();
    (void)Bundle::StaticType();
}

void Assets::Register(Asset* asset) {
    auto& r = Registry();
    asset->registryIndex_ = r.size();
    r.push_back(asset);
}

// Removes in constant time by moving the last asset into the gap: taking A out of [A, B, C] leaves
// [C, B], with C's index now 0. When the asset is itself the last, its index is written twice, so
// SIZE_MAX must be stored at the end. That value makes a second call return early.
void Assets::Unregister(Asset* asset) {
    auto& r = Registry();
    const size_t i = asset->registryIndex_;
    if (i >= r.size() || r[i] != asset) {
        return;
    }
    r[i] = r.back();
    r[i]->registryIndex_ = i;
    r.pop_back();
    asset->registryIndex_ = SIZE_MAX;
}

size_t Assets::liveAssetCount() {
    return Registry().size();
}

void Assets::RegisterBuiltin(std::string path, Object* object) {
    if (auto* a = dynamic_cast<Asset*>(object)) {
        a->dontUnload = true;
    }
    W().builtins[std::move(path)] = Handle<Object>(object);
}

void Assets::MountBuiltinBundle(Bundle* bundle) {
    W().builtinBundle = Handle<Bundle>(bundle);
}

Bundle* Assets::builtinBundle() {
    return W().builtinBundle.Get();
}

// A registered object that is gone or of the wrong type does not end the search; the mounted
// bundle is asked next. What the bundle yields is pinned here, at load, whereas host objects are
// pinned on registration.
Object* Assets::LoadBuiltin(std::string_view path, const TypeInfo& type) {
    World& w = W();
    if (auto it = w.builtins.find(path); it != w.builtins.end()) {
        Object* o = it->second.Get();
        if (o && o->GetType().IsAssignableTo(type)) {
            return o;
        }
    }
    Bundle* b = w.builtinBundle.Get();
    if (!b) {
        return nullptr;
    }
    Object* o = b->LoadAssetAtPath(path, type);
    if (auto* a = dynamic_cast<Asset*>(o)) {
        a->dontUnload = true;
    }
    return o;
}

int Assets::UnloadUnusedAssets() {
    Runtime* rt = Runtime::Current();
    if (!rt) {
        return 0;
    }
    // An explicit stack replaces recursion, so deep hierarchies cannot exhaust the call stack.
    // Each object is queued only on its first insertion into the set, which also ends reference
    // cycles.
    std::unordered_set<const Object*> marked;
    std::vector<Object*> todo;
    auto push = [&](Object* o) {
        if (o && !o->IsDestroyed() && marked.insert(o).second) {
            todo.push_back(o);
        }
    };
    auto fieldsOf = [&](Object* o) {
        ForEachFieldSet(o, [&](const FieldSet& set, void* owner) {
            for (const FieldInfo& f : set.fields()) {
                ForEachRef(*f.type, f.address(owner),
                           [&](const FieldType& t, void* h) { push(t.getRef(h)); });
            }
        });
    };
    // Stored hierarchies belong to the template or scene asset that holds their root.
    std::unordered_map<const SceneObject*, Asset*> storedOwner;
    // This map must be complete before marking starts, since a field may lead into a stored
    // hierarchy before its owning asset has been reached.
    for (Asset* a : Registry()) {
        a->ForEachDependency([&](Object* o) {
            if (auto* so = dynamic_cast<SceneObject*>(o); so && so->isStored()) {
                storedOwner[so] = a;
            }
        });
    }
    for (SceneObject* root : rt->rootObjects()) {
        push(root);
    }
    for (Asset* a : Registry()) {
        if (a->holds_ > 0 || a->dontUnload) {
            push(a);
        }
    }
    for (const auto& [path, h] : W().builtins) {
        push(h.Get());
    }
    while (!todo.empty()) {
        Object* o = todo.back();
        todo.pop_back();
        if (auto* so = dynamic_cast<SceneObject*>(o)) {
            for (Component* c : so->components()) {
                fieldsOf(c);
            }
            for (SceneObject* child : so->children()) {
                push(child);
            }
            if (so->isStored()) {
                // A reference to any part of a stored hierarchy keeps the whole asset. For
                // example, a field pointing at a template's grandchild climbs to the root, finds
                // the template and marks it, and the template's dependencies then mark the rest.
                if (auto it = storedOwner.find(so->root()); it != storedOwner.end()) {
                    push(it->second);
                }
            }
        } else if (auto* c = dynamic_cast<Component*>(o)) {
            push(c->sceneObject());
        } else if (auto* a = dynamic_cast<Asset*>(o)) {
            fieldsOf(a);
            a->ForEachDependency(push);
        }
    }
    // Handles are gathered first because destroying assets can change the registry during a walk.
    // An asset that went along with an earlier one resolves to null and is not counted.
    std::vector<Handle<Asset>> doomed;
    for (Asset* a : Registry()) {
        if (!marked.count(a)) {
            doomed.emplace_back(a);
        }
    }
    int count = 0;
    for (const auto& h : doomed) {
        if (Asset* a = h.Get()) {
            Object::DestroyImmediate(a);
            ++count;
        }
    }
    return count;
}

// Unlike the sweep, this consults neither holds_ nor dontUnload, so the caller must know that the
// asset is no longer needed.
bool Assets::UnloadAsset(Object* object) {
    auto* a = dynamic_cast<Asset*>(object);
    if (!a || dynamic_cast<ObjectTemplate*>(a) || dynamic_cast<SceneAsset*>(a)) {
        Logger::LogError("UnloadAsset: " +
                         (object ? "\"" + object->name() + "\" (" + object->GetType().fullName() +
                                       ") cannot be unloaded on its own; unload unused assets "
                                       "or its bundle instead"
                                 : std::string("no object")));
        return false;
    }
    Object::DestroyImmediate(a);
    return true;
}

int64_t Assets::GetTotalAllocatedMemory() {
    int64_t bytes = 0;
    for (const Asset* a : Registry()) {
        bytes += a->memorySize();
    }
    for (const Bundle* b : Bundle::GetAllLoadedBundles()) {
        bytes += b->memorySize();
    }
    return bytes;
}

int64_t Assets::GetTotalReservedMemory() {
    return GetTotalAllocatedMemory() + g_inFlight.load(std::memory_order_relaxed);
}

// The amount is signed: a load's bytes leave the counter when the same number is added as a
// negative.
void Assets::AddInFlight(int64_t bytes) {
    g_inFlight.fetch_add(bytes, std::memory_order_relaxed);
}

int64_t Assets::GetRuntimeMemorySize(const Object* object) {
    if (!object || object->IsDestroyed()) {
        return 0;
    }
    if (const auto* a = dynamic_cast<const Asset*>(object)) {
        return a->memorySize();
    }
    if (const auto* b = dynamic_cast<const Bundle*>(object)) {
        return b->memorySize();
    }
    // Scene objects and the fallback below are rough estimates, not measurements: a plain object
    // with a six-character name counts as 134 bytes.
    if (const auto* so = dynamic_cast<const SceneObject*>(object)) {
        return static_cast<int64_t>(sizeof(SceneObject) + so->name().size() +
                                    so->components().size() * 128);
    }
    return static_cast<int64_t>(128 + object->name().size());
}

int Assets::AddLowMemoryListener(std::function<void()> listener) {
    World& w = W();
    const int id = w.nextListener++;
    w.lowMemory.emplace_back(id, std::move(listener));
    return id;
}

void Assets::RemoveLowMemoryListener(int id) {
    auto& list = W().lowMemory;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first == id) {
            list.erase(it);
            return;
        }
    }
}

void Assets::NotifyLowMemory() {
    Runtime* rt = Runtime::Current();
    if (!rt) {
        return;
    }
    const uint64_t serial = rt->serial();
    // The serial is captured when the notice is raised and compared on delivery, when W() may
    // already belong to another Runtime.
    rt->Post([serial] {
        World& w = W();
        if (w.serial != serial) {
            return;  // raised for a Runtime that is gone
        }
        // Because this is a copy, a listener removed during the round is still called in it, and
        // one added waits for the next notice.
        const auto listeners = w.lowMemory;  // a listener may remove itself
        for (const auto& [id, fn] : listeners) {
            if (fn) {
                fn();
            }
        }
    });
}

}  // namespace engine
