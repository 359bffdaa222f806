#pragma once

#include "resources/ReleaseOnDestroy.h"

namespace qov {

// The holder on an ordinary scene object: one reference per loader, all given back once,
// in the order they came, when the object is destroyed.
class CacheNoClear : public ReleaseOnDestroy {
    ENGINE_CREATABLE_TYPE(CacheNoClear, ReleaseOnDestroy, "QOV.CacheNoClear")

public:
    void Register(const LoaderPtr& loader) override;
    void Clear() override;
};

}  // namespace qov
