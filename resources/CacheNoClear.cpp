#include "resources/CacheNoClear.h"

namespace qov {

void CacheNoClear::Register(const LoaderPtr& loader) {
    if (!loader) {
        return;
    }
    // A holder whose object is on its way out would never give the reference back.
    if (IsDestroyPending() || (sceneObject() && sceneObject()->IsDestroyPending())) {
        loader->Release();
        return;
    }
    Keep(_loaders, loader);
}

void CacheNoClear::Clear() {
    ReleaseInOrder(_loaders);
}

}  // namespace qov
