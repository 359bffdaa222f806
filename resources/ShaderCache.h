#pragma once

namespace qov {

// Index of the shader bundles named by the configuration.
class ShaderCache {
public:
    static void Initialize();
    static void Clear();
};

}  // namespace qov
