#pragma once

#include "engine/object/Color.h"
#include "engine/runtime/ResetRegistry.h"

namespace engine {

enum class AmbientMode { Skybox = 0, Trilight = 1, Flat = 3, Custom = 4 };

// Scene lighting settings: fog and the ambient light. Main thread.
class RenderSettings {
public:
    static inline bool fog = false;
    static inline AmbientMode ambientMode = AmbientMode::Skybox;
    static inline Color ambientLight{0.2f, 0.2f, 0.2f, 1.0f};

    static void ResetToDefaults() {
        fog = false;
        ambientMode = AmbientMode::Skybox;
        ambientLight = Color{0.2f, 0.2f, 0.2f, 1.0f};
    }
};

namespace detail {
// A new runtime starts from the defaults.
[[maybe_unused]] inline const bool kRenderSettingsReset =
    ResetRegistry::Add(&RenderSettings::ResetToDefaults);
}  // namespace detail

}  // namespace engine
