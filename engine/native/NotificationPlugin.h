#pragma once

#include "engine/native/NativeBridge.h"

namespace engine {

// Stand-in for the local-notification plugin: static calls on its class by method name with
// typed arguments. It records, fails on request and echoes ("notification: <call>") like the
// platform SDK's stand-in, whose machinery it shares.
class NotificationPlugin {
public:
    static NativeBridge& Default();
};

}  // namespace engine
