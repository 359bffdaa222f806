#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/object/Object.h"

namespace engine {

class Asset;
class Bundle;

// The asset system's process services: built-in resources, unloading, memory counters and
// the low-memory notice. Main thread, except NotifyLowMemory.
class Assets {
public:
    // Makes every engine asset type findable by name (templates and bundles name types).
    static void RegisterTypes();

    // Built-in resources by path ("DefaultRes/loading"): objects the host registered, then
    // the mounted built-in bundle, whose entries match by their path with or without the
    // extension. Found objects are kept for the Runtime's life. Null when there is none of
    // that type.
    static Object* LoadBuiltin(std::string_view path, const TypeInfo& type);
    template <class T>
    static T* LoadBuiltin(std::string_view path) {
        return static_cast<T*>(LoadBuiltin(path, T::StaticType()));
    }
    static void RegisterBuiltin(std::string path, Object* object);
    // The bundle that holds the built-in resources (null unmounts). Its assets are never
    // unloaded as unused.
    static void MountBuiltinBundle(Bundle* bundle);
    static Bundle* builtinBundle();

    // Destroys every asset that nothing references (see Asset). Returns how many went.
    static int UnloadUnusedAssets();
    // Destroys one asset at once (a later load from its bundle makes a new one). Templates,
    // scenes and objects that are no assets are refused with a log line.
    static bool UnloadAsset(Object* asset);

    // Bytes held by live assets and open bundles.
    static int64_t GetTotalAllocatedMemory();
    // Allocated, plus what background loads hold for their completion.
    static int64_t GetTotalReservedMemory();
    // The run-time memory size of one object (an asset's memorySize, a bundle's index).
    static int64_t GetRuntimeMemorySize(const Object* object);
    static size_t liveAssetCount();

    // The low-memory notice: raised from any thread, delivered on the main thread in the
    // main-thread queue phase, to the listeners in order of addition.
    static int AddLowMemoryListener(std::function<void()> listener);
    static void RemoveLowMemoryListener(int id);
    static void NotifyLowMemory();

    // Bytes decoded on workers and not yet handed to the main thread.
    static void AddInFlight(int64_t bytes);

private:
    friend class Asset;
    static void Register(Asset* asset);
    static void Unregister(Asset* asset);
};

}  // namespace engine
