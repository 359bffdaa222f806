#pragma once

#include "engine/object/Behaviour.h"

namespace qov {

// Base of the components that survive scene loads: creation marks the object, then runs
// the creation hook.
class DontDestroyOnLoad : public engine::Behaviour {
protected:
    void OnCreate() override;
    virtual void OnCreateHook() {}
};

}  // namespace qov
