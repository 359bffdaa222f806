#pragma once

#include <string>

#include "engine/object/Handle.h"
#include "engine/object/SceneObject.h"

namespace qov {

class QOVApp;

// Builds the first scene in code.
class BootScene {
public:
    static constexpr const char* kAppObjectName = "QOVApp";
    static constexpr const char* kSDKObjectName = "QOVSDK";
    static constexpr const char* kUIRootName = "BootUIRoot";
    static constexpr const char* kUIRootTag = "BootUIRoot";
    static constexpr const char* kUICameraName = "UICamera";
    static constexpr const char* kFPSName = "FPSCounter";

    // Creates the objects in the current runtime's scene; returns the application object.
    static engine::Handle<QOVApp> Build();
};

}  // namespace qov
