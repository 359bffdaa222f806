#pragma once

#include "engine/object/Behaviour.h"

namespace engine {

// The root of a UI hierarchy; the widgets below it are laid out against its size.
class UIRoot : public Behaviour {
    ENGINE_TYPE(UIRoot, Behaviour, "Engine.UIRoot")

public:
    // When set, a change of the root's scale does not re-anchor the widgets below it.
    bool ignoreScaleResize = false;
};

}  // namespace engine
