#pragma once

namespace qov {

// The resource system's stored component types, registered by name so that templates and
// the bundle build find them. Call once at start-up; repeating it is harmless.
class ResourcesTypes {
public:
    static void Register();
};

}  // namespace qov
