#pragma once

#include "engine/assets/Texture.h"
#include "engine/object/Color.h"
#include "engine/object/Handle.h"
#include "engine/runtime/ResetRegistry.h"

namespace engine {

enum class AmbientMode { Skybox = 0, Trilight = 1, Flat = 3, Custom = 4 };
enum class DefaultReflectionMode { Skybox = 0, Custom = 1 };

// Scene lighting settings: fog, the ambient light and the default reflection. Main thread.
class RenderSettings {
public:
    static inline bool fog = false;
    static inline AmbientMode ambientMode = AmbientMode::Skybox;
    static inline Color ambientLight{0.2f, 0.2f, 0.2f, 1.0f};
    static inline DefaultReflectionMode defaultReflectionMode = DefaultReflectionMode::Skybox;
    // Read when the mode is custom (a cube map).
    static inline Handle<Texture> customReflection;

    static void ResetToDefaults() {
        fog = false;
        ambientMode = AmbientMode::Skybox;
        ambientLight = Color{0.2f, 0.2f, 0.2f, 1.0f};
        defaultReflectionMode = DefaultReflectionMode::Skybox;
        customReflection = {};
    }
};

namespace detail {
// A new runtime starts from the defaults.
[[maybe_unused]] inline const bool kRenderSettingsReset =
    ResetRegistry::Add(&RenderSettings::ResetToDefaults);
}  // namespace detail

}  // namespace engine
