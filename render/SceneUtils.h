#pragma once

namespace qov {

// The scripts' scene services.
class SceneUtils {
public:
    static void Reset();
};

}  // namespace qov
