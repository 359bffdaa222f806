#include "engine/native/NotificationPlugin.h"

#include "engine/runtime/ResetRegistry.h"

namespace engine {

namespace {
// A new runtime starts from a fresh plugin.
[[maybe_unused]] const bool kResetRegistered =
    ResetRegistry::Add([] { NotificationPlugin::Default().Reset(); });
}  // namespace

NativeBridge& NotificationPlugin::Default() {
    static NativeBridge plugin("notification");
    return plugin;
}

}  // namespace engine
