#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <utility>

namespace engine {
class TypeInfo;
}

namespace qov {

class AbstractLoader;

// A loader's record of another loader it loads first (an asset's bundle, a bundle's
// dependency bundles).
struct Dependency {
    std::type_index Type = typeid(void);  // the dependency's loader class
    std::string Url;
    const engine::TypeInfo* Type2 = nullptr;  // its asset type
    bool IsSuccess = false;
    // The loader this record holds one reference on, from the moment it asked for it; the
    // reference is given back when the holder is disposed, whether the dependency finished
    // well or not.
    std::shared_ptr<AbstractLoader> Loader;

    Dependency(std::type_index type, std::string url, const engine::TypeInfo* type2, bool isSuccess)
        : Type(type), Url(std::move(url)), Type2(type2), IsSuccess(isSuccess) {}
};

}  // namespace qov
